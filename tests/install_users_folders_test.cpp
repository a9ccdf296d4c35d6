// "--install" and "--uninstall --silent" of the real executable where they meet the user's own
// folders: a home without a Desktop folder, a data folder the player shares with other things,
// a folder that holds a copied install mark, paths that differ only in letter case, and the
// links of an earlier install that a re-install must not forget.

#include <gtest/gtest.h>

#include <set>

#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/users_files.hpp"

using namespace vexmor;
using test::entries_under;
using test::UsersFiles;
namespace fs = std::filesystem;

namespace {

// What the launcher and the game leave in a data directory.
const std::vector<std::pair<std::string, std::string>> LAUNCHERS_FILES = { { "launcher/accounts.json", "{\"tokens\":1}" },
    { "launcher/news.json", "[]" }, { "logs/launcher.log", "a log" }, { "versions/2.0/vexmor", "game" },
    { "assets/indexes/1.8.json", "{}" }, { "crash-reports/crash-1.txt", "crash" } };

class UsersFolders : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv home_env { "HOME", home.path().string() };
    test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() };
    const fs::path app = home / "Applications/Vexmor.app";
    const fs::path executable = app / "Contents/MacOS/vexmor-launcher";

    test::CommandOutput launcher(const std::vector<std::string>& arguments, const fs::path& program = VEXMOR_LAUNCHER_EXE)
    {
        return test::run_program(program.string(), arguments);
    }
    static std::string steps_and(const fs::path& installed)
    {
        return "Copying the launcher...\nCreating the app...\nFinishing...\ninstalled " + installed.string() + "\n";
    }
};

} // namespace

// The desktop folder is made with its parents when the link first needs it, whichever folder
// the link goes to; the uninstall takes the link and leaves the folder. What still fails there
// names the path.
TEST_F(UsersFolders, AHomeWithoutADesktopFolderGetsOneForTheLink)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        fs::path desktop;
    };
    const Case cases[] = {
        { "the default desktop", {}, home / "Desktop" },
        { "--desktop-dir two levels down", { "--desktop-dir", (home / "Bureau/links").string() }, home / "Bureau/links" },
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(fs::exists(home / "Desktop")) << c.name;
        std::vector<std::string> arguments = { "--install" };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(launcher(arguments).out, steps_and(executable)) << c.name;
        EXPECT_EQ(fs::read_symlink(c.desktop / "Vexmor"), app) << c.name;
        EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), (c.desktop / "Vexmor").string() + "\n") << c.name;

        EXPECT_EQ(launcher({ "--uninstall", "--silent" }).out, "removed\n") << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.desktop / "Vexmor"))) << c.name;
        EXPECT_TRUE(fs::is_directory(c.desktop)) << c.name;
        EXPECT_FALSE(fs::exists(app)) << c.name;
        fs::remove_all(home / "Desktop");
        fs::remove_all(home / "Bureau");
    }

    test::write_file(home / "Desktop", "a file of the user's where the folder would go");
    EXPECT_EQ(launcher({ "--install" }).out,
        "Copying the launcher...\nCreating the app...\ninstall failed: couldn't make the desktop folder "
            + (home / "Desktop").string() + " (Not a directory (os error 20))\n");
    EXPECT_EQ(test::read_file(home / "Desktop"), "a file of the user's where the folder would go");
}

// A data directory the player named may be a folder they keep other things in: only the
// launcher's entries go (the tokens first), and the folder stays with a line saying why. One
// that held nothing else goes, and the default data directory goes whole, the game's worlds
// with it.
TEST_F(UsersFolders, RemovingTheDataKeepsAFolderThePlayerNamedWithTheirFilesInIt)
{
    struct Case {
        const char* name;
        std::optional<fs::path> named; // VEXMOR_HOME; none for the default data directory
        std::vector<std::pair<std::string, std::string>> users;
        std::string kept; // the line after "removed"
    };
    const fs::path default_data = home / "Library/Application Support/vexmor";
    const Case cases[] = {
        { "Documents", home / "Documents", { { "thesis.txt", "my thesis" }, { "Other Program/settings.ini", "x=1" } },
            "kept " + (home / "Documents").string() + ": it also holds Other Program and 1 other entry, which the launcher "
                                                      "did not make\n" },
        { "the Applications folder with the bundle", home / "Applications", { { "Other.app/Contents/Info.plist", "plist" } },
            "kept " + (home / "Applications").string() + ": it also holds Other.app, which the launcher did not make\n" },
        { "a folder of its own", home / "Games/vexmor", {}, "" },
        { "the default folder", std::nullopt, {}, "" },
    };
    for (const Case& c : cases) {
        const fs::path data = c.named.value_or(default_data);
        test::ScopedEnv named("VEXMOR_HOME", c.named ? std::optional(c.named->string()) : std::nullopt);
        const UsersFiles users { data, c.users };
        users.write();
        for (const auto& [file, bytes] : LAUNCHERS_FILES)
            test::write_file(data / file, bytes);
        if (!c.named)
            test::write_file(data / "saves/World/level.dat", "the game's world");
        ASSERT_EQ(launcher({ "--install", "--no-desktop" }).out, steps_and(executable)) << c.name;

        EXPECT_EQ(launcher({ "--uninstall", "--silent", "--remove-data" }).out, "removed\n" + c.kept) << c.name;
        EXPECT_FALSE(fs::exists(app)) << c.name;
        users.check(c.name);
        if (c.kept.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(data))) << c.name;
        } else {
            std::set<std::string> left;
            for (const auto& entry : fs::directory_iterator(data))
                left.insert(entry.path().filename().string());
            std::set<std::string> expected;
            for (const auto& [file, bytes] : c.users)
                expected.insert(fs::path(file).begin()->string());
            EXPECT_EQ(left, expected) << c.name;
        }
        fs::remove_all(home / "Documents");
        fs::remove_all(home / "Applications");
        fs::remove_all(home / "Games");
        fs::remove_all(home / "Library");
    }
}

// A data folder reached through a symbolic link (moved to another disk, say): the launcher's own
// entries go from the folder the link leads to, the saved accounts with them, and that folder is
// then one the player named: it goes when nothing else is left in it, else it stays with the
// line saying why. The link goes either way; nothing else of the folder it leads to is touched.
TEST_F(UsersFolders, ADataFolderReachedThroughALinkLosesTheLaunchersEntriesWhereTheLinkLeads)
{
    struct Case {
        const char* name;
        std::optional<std::string> named; // VEXMOR_HOME; none for the default data directory
        fs::path link;                    // the data directory's own path, a link
        fs::path target;                  // where the link leads
        std::vector<std::pair<std::string, std::string>> users;
        std::string kept; // the line after "removed"
    };
    const fs::path disk = home / "Disk";
    const fs::path default_data = home / "Library/Application Support/vexmor";
    const Case cases[] = {
        { "named, holding only the launcher's", (home / "vexmor").string(), home / "vexmor", disk / "vexmor", {}, "" },
        { "named with a trailing slash", (home / "vexmor").string() + "/", home / "vexmor", disk / "vexmor", {}, "" },
        { "named, holding the player's files", (home / "vexmor").string(), home / "vexmor", disk / "vexmor",
            { { "notes.txt", "mine" }, { "saves/World/level.dat", "a world" } },
            "kept " + (disk / "vexmor").string() + ": it also holds notes.txt and 1 other entry, which the launcher did not make\n" },
        { "the default folder, moved", std::nullopt, default_data, disk / "moved", { { "saves/World/level.dat", "a world" } },
            "kept " + (disk / "moved").string() + ": it also holds saves, which the launcher did not make\n" },
        { "the default folder, moved and empty", std::nullopt, default_data, disk / "moved", {}, "" },
    };
    for (const Case& c : cases) {
        test::ScopedEnv named("VEXMOR_HOME", c.named);
        const UsersFiles users { c.target, c.users };
        users.write();
        for (const auto& [file, bytes] : LAUNCHERS_FILES)
            test::write_file(c.target / file, bytes);
        test::write_file(disk / "beside.txt", "beside the data folder");
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(c.target, c.link);
        ASSERT_EQ(launcher({ "--install", "--no-desktop" }).out, steps_and(executable)) << c.name;

        EXPECT_EQ(launcher({ "--uninstall", "--silent", "--remove-data" }).out, "removed\n" + c.kept) << c.name;
        EXPECT_FALSE(fs::exists(app)) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.link))) << c.name << ": the link stays";
        users.check(c.name);
        EXPECT_EQ(test::read_file(disk / "beside.txt"), "beside the data folder") << c.name;
        if (c.kept.empty()) {
            EXPECT_FALSE(fs::exists(c.target)) << c.name;
        } else {
            std::set<std::string> left;
            for (const auto& entry : fs::directory_iterator(c.target))
                left.insert(entry.path().filename().string());
            std::set<std::string> expected;
            for (const auto& [file, bytes] : c.users)
                expected.insert(fs::path(file).begin()->string());
            EXPECT_EQ(left, expected) << c.name << ": the tokens and the launcher's other entries stay";
        }
        fs::remove_all(disk);
        fs::remove_all(home / "Library");
        fs::remove(home / "vexmor");
    }

    // A link that leads nowhere is only removed.
    test::ScopedEnv named("VEXMOR_HOME", (home / "vexmor").string());
    fs::create_directory_symlink(home / "Gone", home / "vexmor");
    ASSERT_EQ(launcher({ "--install", "--no-desktop" }).out, steps_and(executable));
    EXPECT_EQ(launcher({ "--uninstall", "--silent", "--remove-data" }).out, "removed\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "vexmor")));
}

// A mark of an unfinished install makes a folder the launcher's only while nothing but what an
// install writes is in it: a folder of the user's that holds a copied or left-over mark is
// refused and left as it was. From an unfinished bundle the user has put files in since, the
// uninstall removes only what the install wrote.
TEST_F(UsersFolders, AStrayInstallMarkDoesNotMakeAFolderTheLaunchers)
{
    const fs::path projects = home / "Projects";
    const UsersFiles users { projects, { { "Contents/notes.txt", "my notes" }, { "thesis.txt", "my thesis" },
                                           { "vexmor-install-unfinished.txt", "" } } };
    users.write();
    EXPECT_EQ(launcher({ "--install", "--dir", projects.string(), "--no-desktop" }).out,
        "Copying the launcher...\ninstall failed: " + projects.string()
            + " already holds Contents and 2 other entries and is not a Vexmor install; the launcher installs only into an "
              "empty folder or over its own app, so nothing was touched\n");
    users.check("the refused install");
    EXPECT_EQ(entries_under(projects),
        std::set<std::string>({ "Contents", "Contents/notes.txt", "thesis.txt", "vexmor-install-unfinished.txt" }));

    // What an install cut short before its record leaves, and a file of the user's put in since.
    ASSERT_EQ(launcher({ "--install", "--no-desktop" }).out, steps_and(executable));
    fs::rename(app / "vexmor-install.txt", app / "vexmor-install-unfinished.txt");
    const UsersFiles later { app, { { "Contents/notes.txt", "my notes" } } };
    later.write();
    EXPECT_EQ(launcher({ "--install", "--no-desktop" }).out.find("installed"), std::string::npos)
        << "the folder holds the user's file now";
    EXPECT_EQ(launcher({ "--uninstall", "--silent" }).out, "removed\n");
    later.check("the uninstall");
    EXPECT_EQ(entries_under(app), std::set<std::string>({ "Contents", "Contents/notes.txt" }));
}

// Two paths that differ only in letter case name two files on this file system: a launcher run
// from one copies itself into the other. The installed copy started by its own path or through a
// link is still the installed one and does not copy itself.
TEST_F(UsersFolders, PathsThatDifferOnlyInLetterCaseAreTwoFiles)
{
    const fs::path lower = home / "apps/vexmor.app/Contents/MacOS/vexmor-launcher";
    fs::create_directories(lower.parent_path());
    fs::copy_file(VEXMOR_LAUNCHER_EXE, lower);
    const fs::path upper = home / "apps/Vexmor.app";
    EXPECT_EQ(launcher({ "--install", "--dir", upper.string(), "--no-desktop" }, lower).out,
        steps_and(upper / "Contents/MacOS/vexmor-launcher"));
    ASSERT_TRUE(fs::is_regular_file(upper / "Contents/MacOS/vexmor-launcher"));
    EXPECT_EQ(test::read_file(upper / "Contents/MacOS/vexmor-launcher"), test::read_file(lower));
    EXPECT_EQ(launcher({ "--version" }, upper / "Contents/MacOS/vexmor-launcher").out, "Vexmor Launcher 0.1.1\n");

    fs::create_directory_symlink(upper, home / "linked.app");
    for (const fs::path& self : { upper / "Contents/MacOS/vexmor-launcher", home / "linked.app/Contents/MacOS/vexmor-launcher" }) {
        fs::remove(upper / "Contents/MacOS/vexmor-launcher.old");
        EXPECT_EQ(launcher({ "--install", "--dir", upper.string(), "--no-desktop" }, self).out,
            steps_and(upper / "Contents/MacOS/vexmor-launcher"))
            << self;
        EXPECT_FALSE(fs::exists(upper / "Contents/MacOS/vexmor-launcher.old")) << self << " copied itself";
    }
}

// A re-install over a bundle of the launcher's keeps on its record the links the earlier record
// lists that still lead to this bundle, so that the uninstall removes them all; a link that the
// user has pointed elsewhere since is theirs and stays.
TEST_F(UsersFolders, AReinstallKeepsTheEarlierLinksOnItsRecord)
{
    fs::create_directories(home / "Desktop");
    const fs::path desktop_link = home / "Desktop/Vexmor";
    const fs::path other_link = home / "links/Vexmor";
    struct Case {
        const char* name;
        std::vector<std::string> second; // the options of the second install
        std::vector<fs::path> record;    // what it lists after it
    };
    const Case cases[] = {
        { "then --no-desktop", { "--no-desktop" }, { desktop_link } },
        { "then another --desktop-dir", { "--desktop-dir", (home / "links").string() }, { other_link, desktop_link } },
        { "then the same desktop again", {}, { desktop_link } },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(launcher({ "--install" }).out, steps_and(executable)) << c.name;
        std::vector<std::string> second = { "--install" };
        second.insert(second.end(), c.second.begin(), c.second.end());
        ASSERT_EQ(launcher(second).out, steps_and(executable)) << c.name;
        std::string record;
        for (const fs::path& link : c.record)
            record += link.string() + "\n";
        EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), record) << c.name;

        EXPECT_EQ(launcher({ "--uninstall", "--silent" }).out, "removed\n") << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(desktop_link))) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(other_link))) << c.name;
    }

    ASSERT_EQ(launcher({ "--install" }).out, steps_and(executable));
    fs::remove(desktop_link);
    fs::create_directory_symlink(home / "Documents", desktop_link);
    ASSERT_EQ(launcher({ "--install", "--no-desktop" }).out, steps_and(executable));
    EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), "");
    EXPECT_EQ(launcher({ "--uninstall", "--silent" }).out, "removed\n");
    EXPECT_EQ(fs::read_symlink(desktop_link), home / "Documents");
}
