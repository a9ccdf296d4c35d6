/*
 * Runs install::install_app and install::uninstall_app inside a temporary home, with HOME and the
 * data-folder variable pointing into it, then inspects the bundle, the desktop link and the data
 * folder they leave behind. install_app reports progress through a callback, collected as a list
 * of step names, so a failing install shows how far it got. The fixture makes Desktop before each
 * test and resolves the bundle path only after the environment is set, since both depend on HOME.
 * Several tests plant links and user files in and around the bundle to check that install and
 * uninstall replace or remove only entries of their own and report anything else with an error
 * text naming it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "headless/install.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "sys/files.hpp"
#include "sys/png.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

// Pairs install_app's result with the step names it announced, in order.
struct Installed {
    Result<fs::path> result;
    std::vector<std::string> steps;
};

Installed run_install(const install::InstallOptions& options)
{
    std::vector<std::string> steps;
    // Each step is copied into a string, since the string_view cannot be relied on after the
    // callback returns.
    auto result = install::install_app(options, [&](std::string_view step) { steps.emplace_back(step); });
    return { std::move(result), std::move(steps) };
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a plain executable reads as 0755.
unsigned mode_of(const fs::path& path)
{
    struct stat info;
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The steps of a complete install in the order install_app reports them; failing installs report a
// prefix of this list.
const std::vector<std::string> ALL_STEPS = { "Copying the launcher", "Creating the app", "Finishing" };

class InstallHome : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv home_env { "HOME", home.path().string() };
    test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() };
    // Initialized after the two ScopedEnv members, in declaration order, so the bundle path is
    // resolved under the temporary home.
    fs::path app = install::installed_app_path();
    void SetUp() override { fs::create_directories(home / "Desktop"); }
};

} // namespace

TEST_F(InstallHome, FreshInstallWritesTheWholeBundleAndTheDesktopLink)
{
    // The options are filled positionally; tests here vary only the bundle path and the last flag,
    // which makes the desktop link when true.
    auto installed = run_install({ app, std::nullopt, std::nullopt, true, true });
    ASSERT_TRUE(installed.result.ok()) << installed.result.error_text();
    EXPECT_EQ(*installed.result, app / "Contents/MacOS/vexmor-launcher");
    EXPECT_EQ(installed.steps, ALL_STEPS);

    const fs::path running = *sys::executable_path();
    // Size and bytes both match the running test program, so the installed launcher is a copy of
    // the current executable.
    EXPECT_EQ(fs::file_size(*installed.result), fs::file_size(running));
    EXPECT_EQ(test::read_file(*installed.result), test::read_file(running));
    EXPECT_EQ(mode_of(*installed.result), 0755u);
    EXPECT_FALSE(fs::exists(app / "Contents/MacOS/vexmor-launcher.old"));

    const fs::path link = home / "Desktop" / "Vexmor";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), app);
    // The record in the bundle lists each link made, one per line; uninstall later removes only
    // links it names.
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
    // Converting to binary and back to XML with an external property-list tool shows the text
    // parses; the tool's output puts a newline and a tab before each value, which the pairs below
    // expect.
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
    // Reads four bytes from position at as a big-endian 32-bit number, casting each char to
    // uint8_t first so a negative char does not sign-extend into the upper bits.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(icns[at])) << 24) | (std::uint32_t(std::uint8_t(icns[at + 1])) << 16)
            | (std::uint32_t(std::uint8_t(icns[at + 2])) << 8) | std::uint32_t(std::uint8_t(icns[at + 3]));
    };
    // The file is a 16-byte header plus the PNG: magic and total length, then the element type and
    // the element length, which counts its own 8 bytes. For a 1000-byte PNG the total is 1016 and
    // the element length 1008.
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
    // A single extracted file shows the icon holds one image, and its name carries the 256x256
    // size.
    for (const auto& entry : fs::directory_iterator(out))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << extracted.out;
    EXPECT_NE(files[0].filename().string().find("256x256"), std::string::npos) << files[0];
    auto image = sys::png::decode(test::read_file(files[0]));
    ASSERT_TRUE(image.ok()) << image.error_text();
    // Pixels equal to the built-in PNG's show the element wraps the image without altering it.
    EXPECT_EQ(*image, *icon);
}

TEST_F(InstallHome, WithoutDesktopLinkTheRecordIsEmpty)
{
    auto installed = run_install({ app, std::nullopt, std::nullopt, true, false });
    ASSERT_TRUE(installed.result.ok()) << installed.result.error_text();
    EXPECT_EQ(installed.steps, ALL_STEPS);
    // Without a link the record is still written, just empty, so uninstall finds a bundle of its
    // own with nothing to unlink.
    EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop" / "Vexmor")));
}

TEST_F(InstallHome, InstallingAgainMovesTheOldExecutableAsideAndReplacesTheLink)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, true }).result.ok());
    // Overwriting the launcher marks which file was the previous one, so the .old copy can be told
    // apart from the new launcher.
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
    // A real folder at the link's name holding a user file; making the link must fail rather than
    // replace it.
    test::write_file(home / "Desktop" / "Vexmor" / "notes.txt", "mine");
    auto installed = run_install({ app, std::nullopt, std::nullopt, true, true });
    ASSERT_FALSE(installed.result.ok());
    EXPECT_EQ(installed.result.error_text(),
        "couldn't make the desktop link " + (home / "Desktop" / "Vexmor").string() + " (File exists (os error 17))");
    // The steps stop after Creating the app and no record is written, which places the failure at
    // the link step.
    EXPECT_EQ(installed.steps, std::vector<std::string>({ "Copying the launcher", "Creating the app" }));
    EXPECT_EQ(test::read_file(home / "Desktop" / "Vexmor" / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(app / "vexmor-install.txt"));
}

TEST_F(InstallHome, UnwritableTargetsNameWhatFailed)
{
    // A file where Contents must be a folder, in a bundle of ours (it holds the record).
    test::write_file(home / "Blocked.app" / "Contents", "file");
    // The empty record marks the folder as a bundle of the launcher's, so install goes on and
    // fails making Contents/MacOS under the file.
    test::write_file(home / "Blocked.app" / "vexmor-install.txt", "");
    auto blocked = run_install({ home / "Blocked.app", std::nullopt, std::nullopt, true, false });
    ASSERT_FALSE(blocked.result.ok());
    const std::string prefix = "couldn't make " + (home / "Blocked.app/Contents/MacOS").string() + " (";
    EXPECT_EQ(blocked.result.error_text().substr(0, prefix.size()), prefix) << blocked.result.error_text();
    // Only the first step was announced: making Contents/MacOS belongs to copying the launcher,
    // before the app is created.
    EXPECT_EQ(blocked.steps, std::vector<std::string>({ "Copying the launcher" }));
}

TEST_F(InstallHome, UninstallRemovesTheBundleAndOnlyTheLinksItRecorded)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, true }).result.ok());
    test::write_file(home / "Desktop" / "user-file", "kept");
    fs::create_directory_symlink(home / "somewhere", home / "Desktop" / "old-link");
    // The record mixes a CRLF line end, an empty line and a last line without a newline, and all
    // three named links must be read. user-file is named too, yet it is a regular file and is
    // kept.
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

    // A second uninstall finds no bundle and fails with the system's not-found text.
    auto nothing_left = install::uninstall_app(install::RemoveData::No);
    ASSERT_FALSE(nothing_left.ok());
    EXPECT_EQ(nothing_left.error_text(), "No such file or directory (os error 2)");
}

TEST_F(InstallHome, UninstallWithDataRemovesTheDataDirectory)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    test::write_file(home / "data" / "launcher" / "accounts.json", "{}");
    // RemoveData::Yes takes the whole data folder but not the home that contains it.
    ASSERT_TRUE(install::uninstall_app(install::RemoveData::Yes).ok());
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(home / "data"));
    EXPECT_TRUE(fs::exists(home.path()));
}

namespace {

// A folder of the user's with one file in it, and what it held when the test made it.
struct UsersFolder {
    fs::path path;
    // Expects exactly notes.txt with its original content, so any added, removed or changed entry
    // fails the check.
    void check_untouched() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>({ "notes.txt" })) << path;
        EXPECT_EQ(test::read_file(path / "notes.txt"), "the user's own") << path;
    }
};

UsersFolder make_users_folder(const fs::path& path)
{
    test::write_file(path / "notes.txt", "the user's own");
    return { path };
}

} // namespace

TEST_F(InstallHome, RefusesABundlePathThatIsALinkOrAFolderOfTheUsers)
{
    const UsersFolder projects = make_users_folder(home / "Projects");
    fs::create_directories(app.parent_path());
    // The default bundle path becomes a link to the user's folder, so install has to refuse
    // instead of writing through it.
    fs::create_directory_symlink(projects.path, app);
    const UsersFolder tools = make_users_folder(home / "Tools");
    struct Case {
        const char* what;
        fs::path app;
        std::string text;
    };
    const std::string link_text = app.string() + " is a symbolic link to " + projects.path.string()
        + ", not a folder of its own; the launcher installs only into a folder it makes, so nothing was touched";
    // The trailing slash case checks that the path is still judged as a link when written like a
    // folder path.
    const Case cases[] = {
        { "the default bundle linked to a folder", app, link_text },
        { "the same link named with a trailing slash", app.string() + "/", link_text },
        { "an existing folder with a file", tools.path,
            tools.path.string() + " already holds notes.txt and is not a Vexmor install; the launcher installs only into "
                                  "an empty folder or over its own app, so nothing was touched" },
    };
    for (const Case& c : cases) {
        auto installed = run_install({ c.app, std::nullopt, std::nullopt, true, true });
        ASSERT_FALSE(installed.result.ok()) << c.what;
        EXPECT_EQ(installed.result.error_text(), c.text) << c.what;
        // A refused install leaves no desktop link either.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop" / "Vexmor"))) << c.what;
    }
    projects.check_untouched();
    tools.check_untouched();

    // A folder with more in it names the first entry and counts the others.
    test::write_file(tools.path / "more/a", "");
    test::write_file(tools.path / "zz", "");
    auto many = run_install({ tools.path, std::nullopt, std::nullopt, true, false });
    ASSERT_FALSE(many.result.ok());
    EXPECT_NE(many.result.error_text().find(" already holds more and 2 other entries and "), std::string::npos)
        << many.result.error_text();

    // An empty folder is as good as none.
    fs::create_directories(home / "Empty.app");
    EXPECT_TRUE(run_install({ home / "Empty.app", std::nullopt, std::nullopt, true, false }).result.ok());
}

TEST_F(InstallHome, InstallingAgainReplacesLinksInTheBundleAndLeavesTheirTargets)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    test::write_file(home / "Documents/essay.txt", "my essay");
    test::write_file(home / ".bashrc", "export PATH");
    test::write_file(home / "record-target", "mine");
    test::write_file(home / "tool", "a program of mine");
    const UsersFolder resources = make_users_folder(home / "Pictures");
    struct Link {
        const char* entry;
        fs::path target;
    };
    const Link links[] = {
        { "Contents/Info.plist", home / "Documents/essay.txt" },
        { "vexmor-install.txt", home / "record-target" },
        { "Contents/MacOS/vexmor-launcher", home / "tool" },
    };
    for (const Link& link : links) {
        // Each bundle entry is replaced by a link to a user file; installing again must replace
        // the link itself, not write through it to the target.
        fs::remove(app / link.entry);
        fs::create_symlink(link.target, app / link.entry);
    }
    fs::remove_all(app / "Contents/Resources");
    fs::create_directory_symlink(resources.path, app / "Contents/Resources");

    auto again = run_install({ app, std::nullopt, std::nullopt, true, false });
    ASSERT_TRUE(again.result.ok()) << again.result.error_text();
    EXPECT_EQ(test::read_file(home / "Documents/essay.txt"), "my essay");
    EXPECT_EQ(test::read_file(home / ".bashrc"), "export PATH");
    EXPECT_EQ(test::read_file(home / "record-target"), "mine");
    EXPECT_EQ(test::read_file(home / "tool"), "a program of mine");
    // The target also gained no execute bits, as setting the launcher's mode through the link
    // would have given it.
    EXPECT_EQ(mode_of(home / "tool") & 0111, 0u);
    resources.check_untouched();
    for (const char* entry : { "Contents/Info.plist", "vexmor-install.txt", "Contents/MacOS/vexmor-launcher",
             "Contents/Resources/icon.icns" })
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / entry))) << entry;
    // Resources is a real directory again, not the link to the user's Pictures.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(app / "Contents/Resources")));
    EXPECT_EQ(test::read_file(app / "Contents/Info.plist"), install::info_plist_text());
    EXPECT_EQ(test::read_file(app / "Contents/Resources/icon.icns"), install::icon_icns());
    EXPECT_EQ(test::read_file(app / "Contents/MacOS/vexmor-launcher"), test::read_file(*sys::executable_path()));
}

TEST_F(InstallHome, UninstallRemovesOnlyTheBundlesOwnEntries)
{
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    // What the user put in the bundle since, and a link inside it to a folder of theirs.
    test::write_file(app / "notes.txt", "the user's own");
    const UsersFolder pictures = make_users_folder(home / "Pictures");
    // A link inside the bundle to a user folder; uninstall must remove the bundle's own entries
    // without following it into Pictures.
    fs::create_directory_symlink(pictures.path, app / "Contents/Pictures");

    ASSERT_TRUE(install::uninstall_app(install::RemoveData::No).ok());
    // Uninstall leaves the bundle folder itself, holding only the user's notes.txt.
    UsersFolder { app }.check_untouched();
    pictures.check_untouched();

    // What is left is the user's folder now; once it is empty it is ours to install into,
    // and the next uninstall takes the folder too.
    ASSERT_FALSE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    fs::remove(app / "notes.txt");
    ASSERT_TRUE(run_install({ app, std::nullopt, std::nullopt, true, false }).result.ok());
    ASSERT_TRUE(install::uninstall_app(install::RemoveData::No).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(app)));
}

TEST_F(InstallHome, UninstallLeavesALinkedBundleAndWhatItPointsTo)
{
    const UsersFolder projects = make_users_folder(home / "Projects");
    // What an earlier install wrote through the link.
    test::write_file(projects.path / "Contents/Info.plist", "plist");
    test::write_file(projects.path / "vexmor-install.txt", "");
    fs::create_directories(app.parent_path());
    fs::create_directory_symlink(projects.path, app);

    // Uninstall refuses a bundle path that is a symbolic link, even though its target holds what
    // looks like an earlier install.
    auto removed = install::uninstall_app(install::RemoveData::No);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error_text(),
        app.string() + " is a symbolic link, not the folder the launcher installed, so nothing was touched");
    EXPECT_TRUE(fs::is_symlink(app));
    EXPECT_EQ(test::read_file(projects.path / "notes.txt"), "the user's own");
    EXPECT_EQ(test::read_file(projects.path / "Contents/Info.plist"), "plist");
}

TEST(UninstallData, ALinkedDataFolderLosesTheLinkNeverWhatItPointsTo)
{
    // Run once with and once without a trailing slash on the data path: both must remove the link
    // and leave the folder it points to.
    for (const char* ending : { "", "/" }) {
        test::TempDir home;
        test::ScopedEnv home_env { "HOME", home.path().string() };
        const UsersFolder target = make_users_folder(home / "elsewhere");
        fs::create_directory_symlink(target.path, home / "data");
        // Set after the link exists, so the data path names the link and not the folder behind it.
        test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() + ending };
        ASSERT_TRUE(run_install({ install::installed_app_path(), std::nullopt, std::nullopt, true, false }).result.ok());

        ASSERT_TRUE(install::uninstall_app(install::RemoveData::Yes).ok()) << "ending \"" << ending << "\"";
        target.check_untouched();
        EXPECT_FALSE(fs::exists(fs::symlink_status(home / "data"))) << "ending \"" << ending << "\"";
        EXPECT_FALSE(fs::exists(install::installed_app_path()));
    }
}
