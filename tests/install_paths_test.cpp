/*
 * Checks the install module's path helpers: where the bundle and desktop go for a given HOME, when
 * two names count as one file on disk, how a path becomes a text key, and how created paths are
 * written to the install record.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "headless/install.hpp"
#include "support/environment.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

TEST(InstallPaths, FollowHomeOrFallBackToRelativeFolders)
{
    {
        // The inner braces end each ScopedEnv before the next block sets HOME differently.
        test::ScopedEnv home("HOME", "/Users/ada");
        EXPECT_EQ(install::installed_app_path(), fs::path("/Users/ada/Applications/Vexmor.app"));
        EXPECT_EQ(install::desktop_dir(), fs::path("/Users/ada/Desktop"));
    }
    {
        // With HOME unset, both paths fall back to being relative to the working folder.
        test::ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(install::installed_app_path(), fs::path("Applications/Vexmor.app"));
        EXPECT_EQ(install::desktop_dir(), fs::path("Desktop"));
    }
    EXPECT_EQ(install::bundle_executable("/a/Vexmor.app"), fs::path("/a/Vexmor.app/Contents/MacOS/vexmor-launcher"));
}

// Names lead to one file when the file system says so: links and detours resolve, and on a file
// system that tells letter case apart, as this one does, case makes two files.
TEST(InstallPaths, SameFileIsOneFileOnDisk)
{
    test::TempDir dir;
    test::write_file(dir / "Bundle/Contents/MacOS/vexmor-launcher", "exe");
    // This differs from the line above only by one letter's case; on this case-sensitive disk it
    // is a second file, which the letter-case cases below rely on.
    test::write_file(dir / "bundle/Contents/MacOS/vexmor-launcher", "exe");
    test::write_file(dir / "other", "exe");
    fs::create_directory_symlink(dir / "Bundle", dir / "link");
    fs::create_hard_link(dir / "other", dir / "second-name");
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
        { "a second hard link", dir / "second-name", dir / "other", true },
        { "two files differing only in letter case", dir / "bundle/Contents/MacOS/vexmor-launcher", exe, false },
        { "a file and a missing name differing in case", dir / "Bundle/Contents/MacOS/Vexmor-Launcher", exe, false },
        { "another file", dir / "other", exe, false },
        { "missing paths, equal", "/nowhere/Vexmor.app", "/nowhere/Vexmor.app", true },
        { "missing paths differing in case", "/nowhere/Vexmor.APP", "/nowhere/vexmor.app", false },
        { "missing and different", "/nowhere/a", "/nowhere/b", false },
    };
    // Where neither path exists, same_file compares the names exactly, letter case included.
    for (const auto& c : cases)
        EXPECT_EQ(install::same_file(c.a, c.b), c.same) << c.name;
}

TEST(InstallPaths, PathKeyKeepsLetterCaseAndReplacesInvalidUtf8)
{
    // The capital A stays, and the lone 0xFF byte, which is not valid UTF-8, becomes a three-byte
    // replacement.
    EXPECT_EQ(install::path_key("/nowhere/A\xFF"), "/nowhere/A\xEF\xBF\xBD");
}

TEST(InstallRecord, OneLinePerCreatedPath)
{
    // An empty list gives an empty record, not a lone newline; each path, the last included, ends
    // with a newline.
    EXPECT_EQ(install::install_record_text({}), "");
    EXPECT_EQ(install::install_record_text({ "/Users/ada/Desktop/Vexmor", "/x y" }), "/Users/ada/Desktop/Vexmor\n/x y\n");
}
