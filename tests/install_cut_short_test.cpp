// "--install" and "--uninstall --silent" in real child processes where they stop part way or
// meet what is not theirs: strace kills the child at each system call that touches the bundle,
// or makes one call fail, and the test looks at what is on disk and runs the same command again.
// An install the launcher began is completed by the next one, the installed executable's path
// never lacks a runnable launcher, a rerun leaves no stray copies, and a folder of the user's
// (the working directory as data directory, a folder without an install record) keeps its files.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <fmt/format.h>

#include "headless/install.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/users_files.hpp"

using namespace vexmor;
using test::entries_under;
using test::UsersFiles;
namespace fs = std::filesystem;

namespace {

const std::string INSTALLED_VERSION_LINE = "Vexmor Launcher 0.1.1\n";

const std::set<std::string> WHOLE_BUNDLE = { "Contents", "Contents/Info.plist", "Contents/MacOS",
    "Contents/MacOS/vexmor-launcher", "Contents/Resources", "Contents/Resources/icon.icns", "vexmor-install.txt" };

class CutShort : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv home_env { "HOME", home.path().string() };
    test::ScopedEnv data_env { "VEXMOR_HOME", (home / "data").string() };
    const fs::path app = home / "Applications/Vexmor.app";
    const fs::path executable = app / "Contents/MacOS/vexmor-launcher";
    const fs::path link = home / "Desktop/Vexmor";
    const std::string strace = test::on_path("strace");
    void SetUp() override { fs::create_directories(home / "Desktop"); }

    test::CommandOutput launcher(const std::vector<std::string>& arguments, const test::ProgramOptions& options = {})
    {
        return test::run_program(VEXMOR_LAUNCHER_EXE, arguments, options);
    }
    // The launcher under strace, which acts on the calls of `syscalls` that touch one of `paths`
    // (every call of them when none is given).
    test::CommandOutput traced(const std::vector<fs::path>& paths, const std::string& syscalls, const std::string& action,
        const std::vector<std::string>& arguments)
    {
        // A leak check cannot run in a traced process (the variable means nothing to other builds).
        std::vector<std::string> options = { "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0" };
        for (const auto& path : paths) {
            options.push_back("-P");
            options.push_back(path.string());
        }
        options.insert(options.end(), { "-e", "trace=" + syscalls, "-e", "inject=" + syscalls + ":" + action, VEXMOR_LAUNCHER_EXE });
        options.insert(options.end(), arguments.begin(), arguments.end());
        return test::run_program(strace, options);
    }
    // A system call of a run of the launcher: its name and which call of that name it is.
    struct Call {
        std::string name;
        int occurrence = 0;
        std::string line; // as strace shows it
    };
    // The calls of `syscalls` in a run of the launcher that name a path beginning with one of
    // `paths`, in order. A run with the same state on disk makes the same calls (one thread).
    std::vector<Call> calls_made(const std::vector<fs::path>& paths, const std::string& syscalls,
        const std::vector<std::string>& arguments)
    {
        const fs::path log = home / "calls.log";
        std::vector<std::string> options = { "-f", "-qq", "-o", log.string(), "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
            "trace=" + syscalls, VEXMOR_LAUNCHER_EXE };
        options.insert(options.end(), arguments.begin(), arguments.end());
        (void)test::run_program(strace, options);
        std::vector<Call> calls;
        // strace counts the calls of each thread on its own (a sanitizer's helper thread
        // does not shift the launcher's own count).
        std::map<std::pair<std::string, std::string>, int> seen;
        std::istringstream lines(test::read_file(log));
        for (std::string line; std::getline(lines, line);) {
            // "<thread id> name(arguments) = result"
            auto start = line.find_first_not_of("0123456789 ");
            auto open = line.find('(', start);
            if (start == std::string::npos || open == std::string::npos)
                continue;
            const std::string thread = line.substr(0, line.find(' '));
            std::string name = line.substr(start, open - start);
            const int occurrence = ++seen[{ thread, name }];
            if (std::any_of(paths.begin(), paths.end(), [&](const fs::path& path) { return line.find("\"" + path.string()) != std::string::npos; }))
                calls.push_back({ std::move(name), occurrence, line.substr(start) });
        }
        fs::remove(log);
        return calls;
    }
    // The launcher killed right before the call (which is not made).
    test::CommandOutput killed_before(const Call& call, const std::vector<std::string>& arguments)
    {
        return traced({}, call.name, fmt::format("error=EIO:signal=KILL:when={}", call.occurrence), arguments);
    }
    // The launcher in another working directory, with VEXMOR_HOME as given.
    test::CommandOutput launcher_in(const fs::path& folder, const std::string& data, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = { "-C", folder.string(), VEXMOR_LAUNCHER_EXE };
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test::run_program(test::on_path("env"), all, { {}, { "VEXMOR_HOME=" + data } });
    }
    std::string installed_line() const { return "installed " + executable.string() + "\n"; }
    enum class Road { IntoANewFolder, OverAnInstalledBundle };
    void kill_at_every_call(Road road);
    // The installed executable answers as a launcher.
    bool runnable() const
    {
        struct stat info;
        if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0777) != 0755)
            return false;
        return test::run_program(executable.string(), { "--version" }).out == INSTALLED_VERSION_LINE;
    }
};

} // namespace

// A failure after "Creating the app" leaves a bundle without its record; once the cause is
// gone, the same install completes it.
TEST_F(CutShort, AFailedInstallIsCompletedByRunningItAgain)
{
    struct Case {
        const char* name;
        void (*block)(const fs::path& home);
        void (*unblock)(const fs::path& home);
        std::string failure;
    };
    const Case cases[] = {
        { "a folder named Vexmor on the desktop",
            [](const fs::path& home) { test::write_file(home / "Desktop/Vexmor/mine.txt", "mine"); },
            [](const fs::path& home) { fs::rename(home / "Desktop/Vexmor", home / "Desktop/Mine"); },
            "couldn't make the desktop link " + link.string() + " (File exists (os error 17))" },
        { "a file where the Desktop folder goes",
            [](const fs::path& home) {
                fs::remove_all(home / "Desktop");
                test::write_file(home / "Desktop", "mine");
            },
            [](const fs::path& home) {
                fs::remove(home / "Desktop");
                fs::create_directories(home / "Desktop");
            },
            "couldn't make the desktop folder " + (home / "Desktop").string() + " (Not a directory (os error 20))" },
    };
    for (const Case& c : cases) {
        c.block(home.path());
        auto failed = launcher({ "--install" });
        ASSERT_EQ(failed.out, "Copying the launcher...\nCreating the app...\ninstall failed: " + c.failure + "\n") << c.name;
        c.unblock(home.path());

        auto again = launcher({ "--install" });
        EXPECT_EQ(again.out, "Copying the launcher...\nCreating the app...\nFinishing...\n" + installed_line()) << c.name;
        EXPECT_EQ(test::read_file(app / "vexmor-install.txt"), link.string() + "\n") << c.name;
        std::set<std::string> expected = WHOLE_BUNDLE;
        expected.insert("Contents/MacOS/vexmor-launcher.old");
        EXPECT_EQ(entries_under(app), expected) << c.name;
        EXPECT_TRUE(runnable()) << c.name;

        ASSERT_EQ(launcher({ "--uninstall", "--silent" }).out, "removed\n") << c.name;
        fs::remove_all(home / "Desktop/Mine");
    }
}

// An install is killed right before each system call that names a path in the bundle or the
// desktop link (the call is not made): the installed executable's path holds either nothing (a
// fresh install that got no further) or a runnable launcher, and the same install run again
// completes the bundle with nothing left over.
void CutShort::kill_at_every_call(Road road)
{
    const std::string syscalls
        = "mkdir,mkdirat,openat,unlink,unlinkat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,chmod,fchmodat";
    // The same state on disk before each run, so that each run makes the same calls.
    const auto start = [&] {
        fs::remove_all(app);
        fs::remove(link);
        fs::create_directories(app.parent_path());
        if (road == Road::OverAnInstalledBundle) {
            ASSERT_TRUE(launcher({ "--install" }).out.ends_with(installed_line()));
        }
    };
    start();
    const std::vector<Call> calls = calls_made({ app, link }, syscalls, { "--install" });
    ASSERT_GT(calls.size(), 10u);
    for (const Call& call : calls) {
        const std::string context = "killed before " + call.line;
        start();
        auto killed = killed_before(call, { "--install" });
        EXPECT_EQ(killed.out.find("installed "), std::string::npos) << context << ": " << killed.out;
        EXPECT_TRUE(road == Road::OverAnInstalledBundle ? runnable() : !fs::exists(fs::symlink_status(executable)) || runnable())
            << context;

        auto again = launcher({ "--install" });
        EXPECT_EQ(again.out, "Copying the launcher...\nCreating the app...\nFinishing...\n" + installed_line()) << context;
        EXPECT_TRUE(runnable()) << context << ", then run again";
        std::set<std::string> left = entries_under(app);
        left.erase("Contents/MacOS/vexmor-launcher.old");
        EXPECT_EQ(left, WHOLE_BUNDLE) << context << ", then run again";
        std::error_code missing;
        EXPECT_EQ(fs::read_symlink(link, missing), app) << context;
        EXPECT_TRUE(fs::exists(app / "vexmor-install.txt") && test::read_file(app / "vexmor-install.txt") == link.string() + "\n")
            << context;
    }
}

TEST_F(CutShort, AFreshInstallKilledAtAnyPointIsCompletedByRunningItAgain) { kill_at_every_call(Road::IntoANewFolder); }

TEST_F(CutShort, AReinstallKilledAtAnyPointKeepsARunnableLauncherAndLeavesNoStrayCopy)
{
    kill_at_every_call(Road::OverAnInstalledBundle);
}

// The old launcher is kept as vexmor-launcher.old by a second name, or by a copy where the file
// system has no hard links; when neither can be made, the installed launcher stays as it was.
TEST_F(CutShort, AReinstallKeepsTheOldLauncherAsideOrLeavesItInPlace)
{
    const fs::path aside = app / "Contents/MacOS/vexmor-launcher.old";
    struct Case {
        const char* name;
        const char* syscalls;
        const char* error;
        std::string out; // empty: installed
    };
    const Case cases[] = {
        { "a file system without hard links", "linkat", "EPERM", "" },
        { "a folder that refuses changes", "linkat,openat", "EACCES",
            "Copying the launcher...\ninstall failed: the installed launcher is in use (Permission denied (os error 13)); close "
            "it and try again\n" },
    };
    for (const Case& c : cases) {
        fs::remove_all(app);
        ASSERT_TRUE(launcher({ "--install", "--no-desktop" }).out.ends_with(installed_line())) << c.name;
        // What the earlier install put there, told apart from the new copy by one byte more.
        const std::string previous = test::read_file(executable) + "x";
        test::write_file(executable, previous);

        auto run = traced({ executable }, c.syscalls, fmt::format("error={}", c.error), { "--install", "--no-desktop" });
        if (c.out.empty()) {
            EXPECT_TRUE(run.out.ends_with(installed_line())) << c.name << ": " << run.out;
            EXPECT_EQ(test::read_file(aside), previous) << c.name;
            EXPECT_TRUE(runnable()) << c.name;
        } else {
            EXPECT_EQ(run.out, c.out) << c.name;
            EXPECT_EQ(test::read_file(executable), previous) << c.name;
            EXPECT_FALSE(fs::exists(aside)) << c.name;
            // The mark of the install that stopped stays until an install gets through.
            EXPECT_TRUE(fs::exists(app / "vexmor-install-unfinished.txt")) << c.name;
            fs::remove(app / "vexmor-install-unfinished.txt");
        }
        std::set<std::string> left = entries_under(app);
        left.erase("Contents/MacOS/vexmor-launcher.old");
        EXPECT_EQ(left, WHOLE_BUNDLE) << c.name;
    }
}

TEST_F(CutShort, AnEmptyOrUnreadableInstallFolderIsRefusedAndKept)
{
    // An unset variable of a script: the working directory is not taken for the app's folder.
    const UsersFiles work { home / "work", { { "Contents/report.txt", "my report" }, { "notes.txt", "mine" } } };
    work.write();
    auto empty = launcher_in(work.folder, (home / "data").string(), { "--install", "--dir", "" });
    EXPECT_EQ(empty.out,
        "Copying the launcher...\ninstall failed: no folder to install into was given (the path is empty), so nothing was "
        "touched\n");
    work.check("--dir \"\"");
    EXPECT_EQ(entries_under(work.folder), std::set<std::string>({ "Contents", "Contents/report.txt", "notes.txt" }));

    const UsersFiles tools { home / "Tools", { { "notes.txt", "mine" } } };
    tools.write();
    struct Case {
        const char* name;
        const char* syscalls;
        const char* error;
        const char* text;
    };
    const Case cases[] = {
        { "a folder that cannot be opened", "openat", "EACCES", "Permission denied (os error 13)" },
        { "a folder whose listing fails", "getdents64", "EIO", "Input/output error (os error 5)" },
    };
    for (const Case& c : cases) {
        auto refused = traced({ tools.folder }, c.syscalls, fmt::format("error={}", c.error), { "--install", "--dir", tools.folder.string() });
        EXPECT_EQ(refused.out,
            fmt::format("Copying the launcher...\ninstall failed: the entries of {} cannot be read ({}); the launcher "
                        "installs only into an empty folder or over its own app, so nothing was touched\n",
                tools.folder.string(), c.text))
            << c.name;
        tools.check(c.name);
        EXPECT_EQ(entries_under(tools.folder), std::set<std::string>({ "notes.txt" })) << c.name;
    }
}

// With the working directory (or the home folder) as the data directory, "--remove-data" takes
// what the launcher placed there, the saved tokens first, and leaves the user's other files.
TEST_F(CutShort, RemovingTheDataLeavesTheUsersOwnFilesWhereverTheDataDirectoryIs)
{
    const std::vector<std::pair<std::string, std::string>> launchers_files = { { "launcher/accounts.json", "{\"tokens\":1}" },
        { "launcher/news.json", "[]" }, { "logs/launcher.log", "a log" }, { "versions/2.0/vexmor", "game" },
        { "versions/1.8.9/1.8.9.jar", "jar" }, { "assets/indexes/1.8.json", "{}" }, { "assets/vexmor-built", "" },
        { "crash-reports/crash-1.txt", "crash" } };
    struct Case {
        const char* name;
        fs::path working; // the launcher's working directory
        std::string data;  // VEXMOR_HOME
        fs::path holds;   // where the data directory is
        std::string others; // what the line on the kept folder names
    };
    const Case cases[] = {
        { "VEXMOR_HOME=.", home / "work", ".", home / "work", "Documents and 1 other entry" },
        { "VEXMOR_HOME empty", home / "work", "", home / "work", "Documents and 1 other entry" },
        { "VEXMOR_HOME the home folder", home / "elsewhere", home.path().string(), home.path(),
            "Applications and 4 other entries" },
    };
    for (const Case& c : cases) {
        fs::create_directories(c.working);
        const UsersFiles users { c.holds, { { "notes.txt", "mine" }, { "Documents/essay.txt", "my essay" } } };
        users.write();
        for (const auto& [name, bytes] : launchers_files)
            test::write_file(c.holds / name, bytes);
        ASSERT_TRUE(launcher({ "--install", "--no-desktop" }).out.ends_with(installed_line())) << c.name;

        auto removed = launcher_in(c.working, c.data, { "--uninstall", "--silent", "--remove-data" });
        EXPECT_EQ(removed.out,
            "removed\nkept " + c.holds.string() + ": it also holds " + c.others + ", which the launcher did not make\n")
            << c.name;
        EXPECT_FALSE(fs::exists(app)) << c.name;
        users.check(c.name);
        for (const char* entry : { "launcher", "logs", "versions", "assets", "crash-reports" })
            EXPECT_FALSE(fs::exists(fs::symlink_status(c.holds / entry))) << c.name << ": " << entry;
        fs::remove_all(c.working);
        fs::remove_all(home / "Documents");
        fs::remove(home / "notes.txt");
    }
}

// Tokens that cannot be removed are not reported as removed.
TEST_F(CutShort, SavedAccountsThatCannotBeRemovedAreReported)
{
    ASSERT_EQ(launcher({ "--install", "--no-desktop" }).exit_status, 0);
    const fs::path accounts = home / "data/launcher/accounts.json";
    test::write_file(accounts, "{\"tokens\":1}");
    // The saved accounts' folder cannot be listed, so nothing in it can be removed.
    auto refused = traced({ accounts.parent_path() }, "openat", "error=EACCES", { "--uninstall", "--silent", "--remove-data" });
    EXPECT_EQ(refused.out,
        "uninstall failed: the app was removed, but not the saved accounts in " + (home / "data/launcher").string()
            + " (Permission denied (os error 13))\n");
    EXPECT_TRUE(fs::exists(accounts));
    EXPECT_FALSE(fs::exists(app));

    // The same through a data directory that is a link: the link stays, so that a second run
    // still finds the tokens it must remove.
    fs::remove_all(home / "data");
    const fs::path moved = home / "Disk/vexmor";
    test::write_file(moved / "launcher/accounts.json", "{\"tokens\":1}");
    fs::create_directory_symlink(moved, home / "data");
    ASSERT_EQ(launcher({ "--install", "--no-desktop" }).exit_status, 0);
    auto linked = traced({ moved / "launcher" }, "openat", "error=EACCES", { "--uninstall", "--silent", "--remove-data" });
    EXPECT_EQ(linked.out,
        "uninstall failed: the app was removed, but not the saved accounts in " + (moved / "launcher").string()
            + " (Permission denied (os error 13))\n");
    EXPECT_TRUE(fs::exists(moved / "launcher/accounts.json"));
    EXPECT_TRUE(fs::is_symlink(home / "data"));
    EXPECT_EQ(launcher({ "--uninstall", "--silent", "--remove-data" }).out, "removed\n");
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "data")));
}

// An uninstall cut short after the bundle went: run again with "--remove-data", the data goes.
TEST_F(CutShort, RemovingTheDataIsNotStoppedByABundleAlreadyGone)
{
    ASSERT_EQ(launcher({ "--install" }).exit_status, 0);
    test::write_file(home / "data/launcher/accounts.json", "{\"tokens\":1}");
    // What the first run left: the link and the bundle gone, the data still there.
    fs::remove(link);
    fs::remove_all(app);

    EXPECT_EQ(launcher({ "--uninstall", "--silent" }).out, "uninstall failed: No such file or directory (os error 2)\n");
    EXPECT_TRUE(fs::exists(home / "data/launcher/accounts.json"));
    EXPECT_EQ(launcher({ "--uninstall", "--silent", "--remove-data" }).out, "removed\n");
    EXPECT_FALSE(fs::exists(home / "data"));
}

// The uninstall removes only a bundle the launcher made: one with its record, or with the mark
// of an install cut short (then also the desktop link that install made); a folder of the
// user's at the bundle's path stays, and the data with it.
TEST_F(CutShort, UninstallRemovesOnlyABundleTheLauncherMade)
{
    const UsersFiles users { app, { { "Contents/report.txt", "my report" }, { "notes.txt", "mine" } } };
    users.write();
    test::write_file(home / "data/launcher/accounts.json", "{\"tokens\":1}");
    for (const bool remove_data : { false, true }) {
        std::vector<std::string> arguments = { "--uninstall", "--silent" };
        if (remove_data)
            arguments.push_back("--remove-data");
        EXPECT_EQ(launcher(arguments).out,
            "uninstall failed: " + app.string()
                + " holds no Vexmor install record, so it is not an app the launcher installed; nothing was touched\n")
            << remove_data;
        users.check(remove_data ? "with --remove-data" : "without");
        EXPECT_EQ(entries_under(app), std::set<std::string>({ "Contents", "Contents/report.txt", "notes.txt" }));
        EXPECT_TRUE(fs::exists(home / "data/launcher/accounts.json"));
    }
    fs::remove_all(app);

    // Killed as it was about to write its record: the link is made, the record is not.
    const auto calls = calls_made({ app / "vexmor-install.txt" }, "rename", { "--install" });
    ASSERT_EQ(calls.size(), 1u);
    fs::remove_all(app);
    fs::remove(link);
    (void)killed_before(calls[0], { "--install" });
    ASSERT_FALSE(fs::exists(app / "vexmor-install.txt"));
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(launcher({ "--uninstall", "--silent" }).out, "removed\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(app)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}
