#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "install.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "sys/files.hpp"
#include "sys/png.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

struct Installed {
    Result<fs::path> result;
    std::vector<std::string> steps;
};

Installed run_install(const install::InstallOptions& options)
{
    std::vector<std::string> steps;
    auto result = install::install_app(options, [&](std::string_view step) { steps.emplace_back(step); });
    return { std::move(result), std::move(steps) };
}

unsigned mode_of(const fs::path& path)
{
    struct stat info;
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

const std::vector<std::string> ALL_STEPS = { "Copying the launcher", "Creating the app", "Finishing" };

class InstallHome : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv home_env { "HOME", home.path().string() };
    test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() };
    fs::path app = install::installed_app_path();
    void SetUp() override { fs::create_directories(home / "Desktop"); }
};

} // namespace

TEST_F(InstallHome, FreshInstallWritesTheWholeBundleAndTheDesktopLink)
{
    auto installed = run_install({ app, std::nullopt, std::nullopt, true, true });
    ASSERT_TRUE(installed.result.ok()) << installed.result.error_text();
    EXPECT_EQ(*installed.result, app / "Contents/MacOS/vexmor-launcher");
    EXPECT_EQ(installed.steps, ALL_STEPS);

    const fs::path running = *sys::executable_path();
    EXPECT_EQ(fs::file_size(*installed.result), fs::file_size(running));
    EXPECT_EQ(test::read_file(*installed.result), test::read_file(running));
    EXPECT_EQ(mode_of(*installed.result), 0755u);
    EXPECT_FALSE(fs::exists(app / "Contents/MacOS/vexmor-launcher.old"));

    const fs::path link = home / "Desktop" / "Vexmor";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), app);
    EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), link.string() + "\n");
}

TEST_F(InstallHome, InfoPlistIsTheFourteenLinePropertyList)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    const std::string plist = test::read_file(app / "Contents/Info.plist");
    EXPECT_EQ(plist,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleName</key><string>Vexmor</string>\n"
        "<key>CFBundleDisplayName</key><string>Vexmor Launcher</string>\n"
        "<key>CFBundleIdentifier</key><string>net.vexmor.launcher</string>\n"
        "<key>CFBundleExecutable</key><string>vexmor-launcher</string>\n"
        "<key>CFBundleIconFile</key><string>icon</string>\n"
        "<key>CFBundlePackageType</key><string>APPL</string>\n"
        "<key>CFBundleShortVersionString</key><string>0.1.1</string>\n"
        "<key>CFBundleVersion</key><string>0.1.1</string>\n"
        "<key>LSMinimumSystemVersion</key><string>11.0</string>\n"
        "<key>NSHighResolutionCapable</key><true/>\n"
        "</dict></plist>\n");

    // A real property-list reader takes it: to the binary form and back.
    const std::string plistutil = test::on_path("plistutil");
    const fs::path binary = home / "Info.bin";
    ASSERT_EQ(test::run_program(plistutil, { "-i", (app / "Contents/Info.plist").string(), "-f", "bin", "-o", binary.string() })
                  .exit_status,
        0);
    auto xml = test::run_program(plistutil, { "-i", binary.string(), "-f", "xml" });
    ASSERT_EQ(xml.exit_status, 0);
    for (const char* pair : {
             "<key>CFBundleName</key>\n\t<string>Vexmor</string>",
             "<key>CFBundleDisplayName</key>\n\t<string>Vexmor Launcher</string>",
             "<key>CFBundleIdentifier</key>\n\t<string>net.vexmor.launcher</string>",
             "<key>CFBundleExecutable</key>\n\t<string>vexmor-launcher</string>",
             "<key>CFBundleIconFile</key>\n\t<string>icon</string>",
             "<key>CFBundlePackageType</key>\n\t<string>APPL</string>",
             "<key>CFBundleShortVersionString</key>\n\t<string>0.1.1</string>",
             "<key>CFBundleVersion</key>\n\t<string>0.1.1</string>",
             "<key>LSMinimumSystemVersion</key>\n\t<string>11.0</string>",
             "<key>NSHighResolutionCapable</key>\n\t<true/>",
         })
        EXPECT_NE(xml.out.find(pair), std::string::npos) << pair << "\n" << xml.out;
}

TEST_F(InstallHome, IconIsOneIc08ElementHoldingTheBuiltInPng)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    const std::string icns = test::read_file(app / "Contents/Resources/icon.icns");
    const std::string_view png = install::app_icon_png();
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(icns[at])) << 24) | (std::uint32_t(std::uint8_t(icns[at + 1])) << 16)
            | (std::uint32_t(std::uint8_t(icns[at + 2])) << 8) | std::uint32_t(std::uint8_t(icns[at + 3]));
    };
    ASSERT_EQ(icns.size(), 16 + png.size());
    EXPECT_EQ(icns.substr(0, 4), "icns");
    EXPECT_EQ(be32(4), 16 + png.size());
    EXPECT_EQ(icns.substr(8, 4), "ic08");
    EXPECT_EQ(be32(12), 8 + png.size());
    EXPECT_EQ(icns.substr(16), png);

    auto icon = sys::png::decode(png);
    ASSERT_TRUE(icon.ok()) << icon.error_text();
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    EXPECT_EQ(icon->pixel(0, 0)[3], 0);       // transparent corner
    EXPECT_EQ(icon->pixel(128, 30)[3], 255); // opaque tile

    // The system's icon reader finds the 256 x 256 image and extracts the same pixels.
    const fs::path out = home / "extracted";
    fs::create_directories(out);
    auto extracted = test::run_program(test::on_path("icns2png"),
        { "-x", "-o", out.string(), (app / "Contents/Resources/icon.icns").string() });
    ASSERT_EQ(extracted.exit_status, 0) << extracted.out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << extracted.out;
    EXPECT_NE(files[0].filename().string().find("256x256"), std::string::npos) << files[0];
    auto image = sys::png::decode(test::read_file(files[0]));
    ASSERT_TRUE(image.ok()) << image.error_text();
    EXPECT_EQ(*image, *icon);
}

TEST_F(InstallHome, WithoutDesktopLinkTheRecordIsEmpty)
{
    auto installed = run_install({ app, std::nullopt, std::nullopt, true, false });
    ASSERT_TRUE(installed.result.ok()) << installed.result.error_text();
    EXPECT_EQ(installed.steps, ALL_STEPS);
    EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop" / "Vexmor")));
}

TEST_F(InstallHome, InstallingAgainMovesTheOldExecutableAsideAndReplacesTheLink)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, true }).result.ok());
    test::write_file(app / "Contents/MacOS/vexmor-launcher", "the previous launcher");
    // The link of an earlier install pointing somewhere else is ours to replace.
    fs::remove(home / "Desktop" / "Vexmor");
    fs::create_directory_symlink(home / "older.app", home / "Desktop" / "Vexmor");

    auto again = run_install({ app, std::nullopt, std::nullopt, true, true });
    ASSERT_TRUE(again.result.ok()) << again.result.error_text();
    EXPECT_EQ(test::read_file(app / "Contents/MacOS/vexmor-launcher.old"), "the previous launcher");
    EXPECT_EQ(fs::file_size(app / "Contents/MacOS/vexmor-launcher"), fs::file_size(*sys::executable_path()));
    EXPECT_EQ(fs::read_symlink(home / "Desktop" / "Vexmor"), app);
}

TEST_F(InstallHome, AUsersOwnVexmorOnTheDesktopFailsTheLinkAndStays)
{
    test::write_file(home / "Desktop" / "Vexmor" / "notes.txt", "mine");
    auto installed = run_install({ app, std::nullopt, std::nullopt, true, true });
    ASSERT_FALSE(installed.result.ok());
    EXPECT_EQ(installed.result.error_text(), "File exists (os error 17)");
    EXPECT_EQ(installed.steps, std::vector<std::string>({ "Copying the launcher", "Creating the app" }));
    EXPECT_EQ(test::read_file(home / "Desktop" / "Vexmor" / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(app / "vexmor-install.txt"));
}

TEST_F(InstallHome, UnwritableTargetsNameWhatFailed)
{
    // A file where Contents must be a folder.
    test::write_file(home / "Blocked.app" / "Contents", "file");
    auto blocked = run_install({ home / "Blocked.app", std::nullopt, std::nullopt, true, false });
    ASSERT_FALSE(blocked.result.ok());
    const std::string prefix = "couldn't make " + (home / "Blocked.app/Contents/MacOS").string() + " (";
    EXPECT_EQ(blocked.result.error_text().substr(0, prefix.size()), prefix) << blocked.result.error_text();
    EXPECT_EQ(blocked.steps, std::vector<std::string>({ "Copying the launcher" }));
}

TEST_F(InstallHome, UninstallRemovesTheBundleAndOnlyTheLinksItRecorded)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, true }).result.ok());
    test::write_file(home / "Desktop" / "user-file", "kept");
    fs::create_directory_symlink(home / "somewhere", home / "Desktop" / "old-link");
    test::write_file(app / "vexmor-install.txt",
        (home / "Desktop" / "Vexmor").string() + "\r\n" + (home / "Desktop" / "user-file").string() + "\n\n"
            + (home / "Desktop" / "old-link").string());
    test::write_file(home / "data" / "accounts.json", "{}");

    // The test program is not inside a bundle, so the default bundle goes.
    ASSERT_TRUE(install::uninstall_app(install::RemoveData::No).ok());
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop" / "Vexmor")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop" / "old-link")));
    EXPECT_EQ(test::read_file(home / "Desktop" / "user-file"), "kept");
    EXPECT_TRUE(fs::exists(home / "data" / "accounts.json"));

    auto nothing_left = install::uninstall_app(install::RemoveData::No);
    ASSERT_FALSE(nothing_left.ok());
    EXPECT_EQ(nothing_left.error_text(), "No such file or directory (os error 2)");
}

TEST_F(InstallHome, UninstallWithDataRemovesTheDataDirectory)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    test::write_file(home / "data" / "launcher" / "accounts.json", "{}");
    ASSERT_TRUE(install::uninstall_app(install::RemoveData::Yes).ok());
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(home / "data"));
    EXPECT_TRUE(fs::exists(home.path()));
}
