#include <gtest/gtest.h>

#include <filesystem>

#include "headless/install.hpp"
#include "support/environment.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

TEST(InstallPaths, FollowHomeOrFallBackToRelativeFolders)
{
    {
        test::ScopedEnv home("HOME", "/Users/ada");
        EXPECT_EQ(install::installed_app_path(), fs::path("/Users/ada/Applications/Vexmor.app"));
        EXPECT_EQ(install::desktop_dir(), fs::path("/Users/ada/Desktop"));
    }
    {
        test::ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(install::installed_app_path(), fs::path("Applications/Vexmor.app"));
        EXPECT_EQ(install::desktop_dir(), fs::path("Desktop"));
    }
    EXPECT_EQ(install::bundle_executable("/a/Vexmor.app"), fs::path("/a/Vexmor.app/Contents/MacOS/vexmor-launcher"));
}

TEST(InstallPaths, SameFileResolvesLinksAndIgnoresLetterCase)
{
    test::TempDir dir;
    test::write_file(dir / "Bundle/Contents/MacOS/vexmor-launcher", "exe");
    test::write_file(dir / "other", "exe");
    fs::create_directory_symlink(dir / "Bundle", dir / "link");
    const fs::path exe = dir / "Bundle/Contents/MacOS/vexmor-launcher";

    struct Case {
        const char* name;
        fs::path a;
        fs::path b;
        bool same;
    };
    const Case cases[] = {
        { "identical paths", exe, exe, true },
        { "through a symbolic link", dir / "link/Contents/MacOS/vexmor-launcher", exe, true },
        { "with a dot-dot detour", dir / "Bundle/Contents/../Contents/MacOS/vexmor-launcher", exe, true },
        { "differing only in letter case", fs::canonical(dir.path()) / "BUNDLE/Contents/MacOS/Vexmor-Launcher", exe, true },
        { "another file", dir / "other", exe, false },
        { "missing paths differing in case", "/nowhere/Vexmor.APP", "/nowhere/vexmor.app", true },
        { "missing paths differing in non-ASCII case", "/nowhere/\xC3\x84pfel", "/nowhere/\xC3\xA4pfel", true },
        { "missing and different", "/nowhere/a", "/nowhere/b", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(install::same_file(c.a, c.b), c.same) << c.name;
}

TEST(InstallPaths, PathKeyReplacesInvalidUtf8)
{
    EXPECT_EQ(install::path_key("/nowhere/A\xFF"), "/nowhere/a\xEF\xBF\xBD");
}

TEST(InstallRecord, OneLinePerCreatedPath)
{
    EXPECT_EQ(install::install_record_text({}), "");
    EXPECT_EQ(install::install_record_text({ "/Users/ada/Desktop/Vexmor", "/x y" }), "/Users/ada/Desktop/Vexmor\n/x y\n");
}
