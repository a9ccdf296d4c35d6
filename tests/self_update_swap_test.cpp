// The self-update swap in real child processes: a copy of the launcher in an app bundle
// updates itself through the update window (headless, Confirm clicked) and through
// "--self-update". strace stops the child with SIGKILL at each system call of the download and
// the swap, or makes one call fail, and the test then looks at what is on disk: the bundle's
// executable must always be a complete launcher that answers --version, and a second run must
// finish the update from whatever the first one left. While the swap copies, the window's
// run loop goes on turning.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "headless/paths.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/release_fixture.hpp"
#include "support/virtual_screen.hpp"
#include "sys/crypto.hpp"
#include "sys/files.hpp"

using namespace vexmor;
using namespace vexmor::test;
namespace fs = std::filesystem;

namespace {

std::string program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

// How the child is asked to update itself.
struct Road {
    const char* name;
    std::vector<std::string> arguments;
    const char* started_line; // what the new build prints when the swap starts it
};

const Road ROADS[] = {
    { "update window", { "--test-update-window", "--portable" }, "new launcher --test-update-window --portable\n" },
    { "--self-update", { "--self-update" }, "Vexmor Launcher 0.2.0\n" },
};

class SelfUpdateSwap : public ReleaseFixture {
public:
    fs::path executable() const { return bin / "Vexmor.app/Contents/MacOS/vexmor-launcher"; }
    fs::path aside() const { return bin / "Vexmor.app/Contents/MacOS/vexmor-launcher.old"; }
    fs::path staged() const { return bin / "Vexmor.app/Contents/MacOS/vexmor-launcher.vexmor-staging"; }
    fs::path part() const { return paths::updates_dir() / "vexmor-launcher-0.2.part"; }

protected:
    SelfUpdateSwap()
    {
        fs::create_directories(executable().parent_path());
        fs::copy_file(test_program("launcher_under_test"), executable());
        old_build = read_file(executable());
        // A shell script that answers --version as a launcher does, big enough to be written
        // in several pieces.
        new_build = "#!/bin/sh\nif [ \"$1\" = --version ]; then echo \"Vexmor Launcher 0.2.0\"; "
                    "else echo \"new launcher $*\"; fi\nexit 0\n";
        while (new_build.size() < 300'000)
            new_build += "# padding of the new build, so that it takes more than one write to copy\n";
        server.put("launcher/vexmor-launcher", new_build);
        publish(new_build.size());
    }

    // The manifest offers 0.2.0 with the new build's checksum and the given size.
    void publish(std::size_t size)
    {
        server.put_signed("manifest.json",
            manifest_json(entry_json("0.2.0", "launcher/vexmor-launcher", sys::lower_hex(sys::sha256(new_build)),
                              static_cast<long long>(size)),
                ""),
            key);
    }

    // Another build at the manifest's file, published with its checksum and size.
    void publish_build(std::string build)
    {
        new_build = std::move(build);
        server.put("launcher/vexmor-launcher", new_build);
        publish(new_build.size());
    }

    CommandOutput run(const std::vector<std::string>& arguments) { return run_program(executable().string(), arguments); }
    // The child under strace, which acts on the calls of `syscalls` that touch `path`.
    CommandOutput run_traced(const fs::path& path, const std::string& syscalls, const std::string& action,
        const std::vector<std::string>& arguments)
    {
        // A leak check cannot run in a traced process, so the sanitizer build's traced children
        // go without one (the variable means nothing to other builds).
        std::vector<std::string> options = { "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
            path.string(), "-e", "trace=" + syscalls, "-e", "inject=" + syscalls + ":" + action, executable().string() };
        options.insert(options.end(), arguments.begin(), arguments.end());
        return run_program(strace, options);
    }
    // Which build a file holds, said in words rather than as its bytes.
    std::string build_in(const fs::path& path) const
    {
        std::error_code missing;
        if (!fs::exists(path, missing))
            return "nothing";
        auto bytes = read_file(path);
        if (bytes == old_build)
            return "the old build";
        if (bytes == new_build)
            return "the new build";
        return fmt::format("{} other bytes", bytes.size());
    }
    // The regular files beside the executable at a staging name of the launcher's.
    std::vector<std::string> staging_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(executable().parent_path())) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(staged().filename().string()) && entry.is_regular_file() && !entry.is_symlink())
                names.push_back(name);
        }
        return names;
    }
    // The executable answers --version with the version of the build it holds.
    void expect_runnable(const std::string& version, const std::string& context)
    {
        auto answer = run({ "--version" });
        EXPECT_EQ(answer.exit_status, 0) << context;
        EXPECT_EQ(answer.out, "Vexmor Launcher " + version + "\n") << context;
    }
    void expect_updated(const Road& road, const CommandOutput& output, const std::string& context)
    {
        EXPECT_EQ(output.exit_status, 0) << context << ": " << output.out;
        EXPECT_NE(output.out.find(road.started_line), std::string::npos) << context << ": " << output.out;
        EXPECT_EQ(build_in(executable()), "the new build") << context;
        EXPECT_EQ(build_in(aside()), "the old build") << context << ": the aside file";
        EXPECT_EQ(staging_files(), std::vector<std::string> {}) << context;
        struct stat info;
        ASSERT_EQ(::stat(executable().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u) << context;
        expect_runnable("0.2.0", context);
    }

    // The next case starts from the running build again, with nothing left beside it.
    void put_old_build_back()
    {
        for (const auto& path : { executable(), aside(), staged() })
            sys::remove_quietly(path);
        fs::copy_file(test_program("launcher_under_test"), executable());
        sys::remove_all_quietly(paths::updates_dir());
    }

    TempDir bin;
    ScopedEnv test_key { "VEXMOR_TEST_RELEASE_PUBLIC_KEY", key.public_hex() };
    std::string strace = program_on_path("strace");
    std::string old_build;
    std::string new_build;
};

} // namespace

TEST_F(SelfUpdateSwap, BothRoadsSwapTheBundleExecutableAndStartTheNewBuild)
{
    for (const auto& road : ROADS) {
        // A stale aside file from an earlier swap that was never cleaned up.
        write_file(aside(), "stale");
        auto output = run(road.arguments);
        expect_updated(road, output, road.name);
        EXPECT_TRUE(fs::exists(paths::updates_dir() / "vexmor-launcher-0.2.0")) << "kept until a main window opens";
        put_old_build_back();
    }
}

// A main window opened while an update downloads runs the start-up clean-up: it leaves what
// the running update holds, the update finishes, and the next clean-up does its work.
TEST_F(SelfUpdateSwap, AStartUpCleanUpDuringTheDownloadLeavesTheUpdateBe)
{
    for (const auto& road : ROADS) {
        server.hold_first_after("launcher/vexmor-launcher", 100'000);
        CommandOutput output;
        std::thread updating([&] { output = run(road.arguments); });
        ASSERT_TRUE(server.wait_until_held()) << road.name;
        EXPECT_EQ(run({ "--test-clean-up" }).exit_status, 0);
        EXPECT_TRUE(fs::exists(part())) << road.name << ": the download in progress is kept";
        server.let_go();
        updating.join();
        expect_updated(road, output, road.name);

        // The executable is the new build now (a script): another launcher's clean-up runs.
        EXPECT_EQ(run_program(test_program("launcher_under_test"), { "--test-clean-up" }).exit_status, 0);
        EXPECT_FALSE(fs::exists(paths::updates_dir())) << road.name;
        put_old_build_back();
    }
}

TEST_F(SelfUpdateSwap, ClosingTheWindowDuringTheDownloadStillHandsOver)
{
    ScopedEnv close_window("VEXMOR_TEST_CLOSE_WINDOW", "1");
    expect_updated(ROADS[0], run(ROADS[0].arguments), "window closed");
}

TEST_F(SelfUpdateSwap, KilledAtAnyPointTheBundleKeepsARunnableLauncher)
{
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    enum class Staged { Absent, Partial, Whole };
    struct Point {
        const char* name;
        fs::path (SelfUpdateSwap::*path)() const;
        const char* syscalls;
        int occurrence;
        bool aside_linked; // the aside file holds the old build when the kill comes
        Staged staged;
    };
    const Point points[] = {
        { "during the download", &SelfUpdateSwap::part, "write", 2, false, Staged::Absent },
        { "removing the stale aside file", &SelfUpdateSwap::aside, "unlink,unlinkat", 1, false, Staged::Absent },
        { "keeping the old build aside", &SelfUpdateSwap::aside, "link,linkat", 1, false, Staged::Absent },
        { "creating the staging file", &SelfUpdateSwap::staged, "open,openat,creat", 1, true, Staged::Absent },
        { "half-way through the copy", &SelfUpdateSwap::staged, "write", 2, true, Staged::Partial },
        { "flushing the copy", &SelfUpdateSwap::staged, "fsync,fdatasync", 1, true, Staged::Whole },
        { "renaming the new build into place", &SelfUpdateSwap::staged, "rename,renameat,renameat2", 1, true, Staged::Whole },
    };
    for (const auto& road : ROADS) {
        for (const auto& point : points) {
            auto context = fmt::format("{}, killed {}", road.name, point.name);
            write_file(aside(), "stale");
            sys::remove_all_quietly(paths::updates_dir());
            auto action = fmt::format("signal=KILL:when={}", point.occurrence);
            auto killed = run_traced((this->*point.path)(), point.syscalls, action, road.arguments);
            EXPECT_EQ(killed.out.find("new launcher"), std::string::npos) << context << ": " << killed.out;

            EXPECT_EQ(build_in(executable()), "the old build") << context;
            expect_runnable("0.1.1", context);
            if (point.aside_linked) {
                EXPECT_EQ(build_in(aside()), "the old build") << context;
            }
            std::error_code missing;
            auto staged_size = fs::file_size(staged(), missing);
            switch (point.staged) {
            case Staged::Absent:
                EXPECT_TRUE(missing) << context;
                break;
            case Staged::Partial:
                EXPECT_TRUE(!missing && staged_size > 0 && staged_size < new_build.size()) << context << ": " << staged_size;
                break;
            case Staged::Whole:
                EXPECT_EQ(staged_size, new_build.size()) << context;
                break;
            }

            // A second run finishes the update from whatever the first one left.
            expect_updated(road, run(road.arguments), context + ", then run again");
            put_old_build_back();
        }
    }
}

// The verified download is executable before it has its name in the updates folder: a kill
// at that rename finds the whole new build in the part file with its mode already set.
TEST_F(SelfUpdateSwap, TheDownloadCarriesItsModeBeforeItIsRenamedIntoPlace)
{
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    for (const auto& road : ROADS) {
        (void)run_traced(part(), "rename,renameat,renameat2", "signal=KILL:when=1", road.arguments);
        EXPECT_EQ(build_in(executable()), "the old build") << road.name;
        EXPECT_EQ(build_in(part()), "the new build") << road.name;
        struct stat info;
        ASSERT_EQ(::stat(part().c_str(), &info), 0) << road.name;
        EXPECT_EQ(info.st_mode & 0777, 0755u) << road.name;
        expect_updated(road, run(road.arguments), fmt::format("{}, then run again", road.name));
        put_old_build_back();
    }
}

TEST_F(SelfUpdateSwap, KilledWhileStartingTheNewBuildLeavesTheNewBuildInPlace)
{
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    for (const auto& road : ROADS) {
        // strace's own start of the child is not counted: the first execve is the new build's.
        auto output = run_traced(executable(), "execve", "signal=KILL:when=1", road.arguments);
        EXPECT_EQ(output.out.find(road.started_line), std::string::npos) << road.name << ": " << output.out;
        EXPECT_EQ(build_in(executable()), "the new build") << road.name;
        expect_runnable("0.2.0", road.name);
        put_old_build_back();
    }
}

TEST_F(SelfUpdateSwap, FailingSystemCallsLeaveTheRunningLauncherInPlace)
{
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    struct Case {
        const char* name;
        fs::path (SelfUpdateSwap::*path)() const;
        const char* syscalls;
        const char* error;
        std::string shown;
    };
    const Case cases[] = {
        { "a folder that refuses changes", &SelfUpdateSwap::aside, "link,linkat", "EACCES",
            "couldn't move the running launcher aside (Permission denied (os error 13)); is it in a protected folder?" },
        { "a full disk during the copy", &SelfUpdateSwap::staged, "write", "ENOSPC",
            "couldn't put the new launcher in place (No space left on device (os error 28))" },
        { "a failing rename", &SelfUpdateSwap::staged, "rename,renameat,renameat2", "EIO",
            "couldn't put the new launcher in place (Input/output error (os error 5))" },
    };
    for (const auto& road : ROADS) {
        for (const auto& c : cases) {
            auto context = fmt::format("{}, {}", road.name, c.name);
            auto output = run_traced((this->*c.path)(), c.syscalls, fmt::format("error={}", c.error), road.arguments);
            EXPECT_EQ(output.out, "update failed: " + c.shown + "\n") << context;
            EXPECT_EQ(build_in(executable()), "the old build") << context;
            EXPECT_FALSE(fs::exists(aside())) << context;
            EXPECT_FALSE(fs::exists(staged())) << context;
            expect_runnable("0.1.1", context);
        }
    }
}

TEST_F(SelfUpdateSwap, FailedDownloadsLeaveTheRunningLauncherInPlace)
{
    UnreachablePort mirror_gone;
    const std::string checksum_text = "the download didn't match the published checksum, so it was thrown away";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string shown;
    };
    const Case cases[] = {
        { "damaged download", [&] { server.put("launcher/vexmor-launcher", "damaged" + new_build.substr(7)); },
            checksum_text },
        { "wrong size", [&] { publish(new_build.size() + 1); }, checksum_text },
        { "every base failing",
            [&] {
                // A mirror that is not there, then the primary, which lacks the file.
                std::string list = "{\"servers\": [\"" + mirror_gone.base_url() + "\"]}";
                write_file(paths::servers_cache_path(), list);
                write_file(paths::launcher_dir() / "servers.json.sig", key.sign_hex(list));
                server.remove("launcher/vexmor-launcher");
            },
            "the file is not on " + server.base_url() },
    };
    for (const auto& road : ROADS) {
        for (const auto& c : cases) {
            auto context = fmt::format("{}, {}", road.name, c.name);
            c.arrange();
            auto output = run(road.arguments);
            EXPECT_EQ(output.out, "update failed: " + c.shown + "\n") << context;
            EXPECT_EQ(build_in(executable()), "the old build") << context;
            expect_runnable("0.1.1", context);
            EXPECT_FALSE(fs::exists(part())) << context;
            EXPECT_FALSE(fs::exists(paths::updates_dir() / "vexmor-launcher-0.2.0")) << context;
            EXPECT_FALSE(fs::exists(aside())) << context;
            // Back to a good publication for the next case.
            server.put("launcher/vexmor-launcher", new_build);
            publish(new_build.size());
            sys::remove_quietly(paths::servers_cache_path());
        }
    }
}

TEST_F(SelfUpdateSwap, WithoutHardLinksTheOldBuildIsMovedAside)
{
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    for (const auto& road : ROADS) {
        auto output = run_traced(aside(), "link,linkat", "error=EPERM", road.arguments);
        expect_updated(road, output, road.name);
        put_old_build_back();
    }
}

// The swap copies from a pipe that the test writes only once it has seen the window's loop
// turn: opening the pipe's writing end succeeds once the copy has opened it, and from then on
// the copy is held until the test writes the build and closes it.
TEST_F(SelfUpdateSwap, TheWindowKeepsTurningWhileTheSwapCopies)
{
    using Clock = std::chrono::steady_clock;
    auto source = bin / "delivered-build";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    auto output = bin / "output";
    Child child({ executable().string(), "--test-swap-from", source.string() }, {}, -1, output);
    ASSERT_TRUE(child.started());
    auto within = [](const std::function<bool()>& done) { return test::eventually(done, std::chrono::seconds(30)); };

    int writer = -1;
    ASSERT_TRUE(within([&] {
        writer = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0 || !child.running();
    }));
    ASSERT_GE(writer, 0) << "the child ended before it copied: " << read_file(output);
    auto held_since = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    auto turned_since_held = [&] {
        std::istringstream lines(read_file(output));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("turn ") && std::stoll(line.substr(5)) > held_since)
                return true;
        return false;
    };
    EXPECT_TRUE(within(turned_since_held)) << "no turn of the loop while the copy was held";

    ASSERT_EQ(::fcntl(writer, F_SETFL, 0), 0);
    EXPECT_TRUE(sys::write_all(writer, new_build).ok());
    ::close(writer);
    ASSERT_TRUE(within([&] { return !child.running(); }));
    EXPECT_EQ(child.exit_status(), 0) << read_file(output);
    // The new build prints its line on its own time, after the old process may have ended.
    EXPECT_TRUE(within([&] { return read_file(output).find("new launcher --test-swap-from") != std::string::npos; }))
        << read_file(output);
    EXPECT_EQ(build_in(executable()), "the new build");
    EXPECT_EQ(build_in(aside()), "the old build");
}

// Files and folders of the player's beside the executable, at the names a swap or the
// start-up clean-up once took for its own, are never touched, and none of them stops an
// update; what a swap cut short left at the launcher's own staging name goes at the next
// clean-up.
TEST_F(SelfUpdateSwap, ThePlayersFilesBesideTheExecutableAreNotTheSwaps)
{
    const fs::path folder = executable().parent_path();
    auto contents = [](const fs::path& path) { return fs::exists(path) ? read_file(path) : std::string("(gone)"); };
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::function<void(const std::string& context)> check;
    };
    const Case cases[] = {
        { "a file of the player's named like the executable with .tmp",
            [&] { write_file(folder / "vexmor-launcher.tmp", "the player's notes"); },
            [&](const std::string& context) {
                EXPECT_EQ(contents(folder / "vexmor-launcher.tmp"), "the player's notes") << context;
            } },
        { "a folder of the player's of that name",
            [&] { write_file(folder / "vexmor-launcher.tmp" / "kept.txt", "kept"); },
            [&](const std::string& context) {
                EXPECT_EQ(contents(folder / "vexmor-launcher.tmp" / "kept.txt"), "kept") << context;
            } },
        { "a folder at the launcher's own staging name",
            [&] { write_file(staged() / "kept.txt", "kept"); },
            [&](const std::string& context) { EXPECT_EQ(contents(staged() / "kept.txt"), "kept") << context; } },
        { "a link at the launcher's own staging name",
            [&] {
                write_file(bin / "elsewhere", "not the launcher's");
                fs::create_symlink(bin / "elsewhere", staged());
            },
            [&](const std::string& context) {
                EXPECT_TRUE(fs::is_symlink(staged())) << context;
                EXPECT_EQ(contents(bin / "elsewhere"), "not the launcher's") << context;
            } },
    };
    for (const auto& road : ROADS) {
        for (const auto& c : cases) {
            auto context = fmt::format("{}, {}", road.name, c.name);
            c.plant();
            // The clean-up of a main window's start, by the running build at its own path.
            EXPECT_EQ(run({ "--test-clean-up" }).exit_status, 0) << context;
            c.check(context + ", after the clean-up");
            expect_updated(road, run(road.arguments), context);
            c.check(context + ", after the update");
            for (const auto& planted : { folder / "vexmor-launcher.tmp", staged(), bin / "elsewhere" })
                sys::remove_all_quietly(planted);
            put_old_build_back();
        }
    }

    // A staging file that a swap cut short left is the launcher's, and goes.
    write_file(staged(), "half a build");
    EXPECT_EQ(run({ "--test-clean-up" }).exit_status, 0);
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(SelfUpdateSwap, ALauncherWhoseFileEndsInTmpUpdatesItself)
{
    const fs::path renamed = executable().parent_path() / "vexmor-launcher.tmp";
    fs::rename(executable(), renamed);
    auto output = run_program(renamed.string(), { "--self-update" });
    EXPECT_EQ(output.exit_status, 0) << output.out;
    EXPECT_NE(output.out.find("Vexmor Launcher 0.2.0\n"), std::string::npos) << output.out;
    EXPECT_EQ(build_in(renamed), "the new build");
    EXPECT_EQ(build_in(executable().parent_path() / "vexmor-launcher.old"), "the old build");
}

namespace {

// A sanitizer build's options name suppression files in the checkout, which another user may
// not be allowed to read (a checkout in a private folder): while they live, the programs this
// process starts read copies in `folder` instead.
class ReadableSanitizerOptions {
public:
    explicit ReadableSanitizerOptions(const fs::path& folder)
    {
        for (const char* name : { "TSAN_OPTIONS", "LSAN_OPTIONS" }) {
            const char* value = std::getenv(name);
            if (!value)
                continue;
            std::string options = value;
            const std::string key = "suppressions=";
            const auto start = options.find(key);
            if (start == std::string::npos)
                continue;
            const auto end = std::min(options.find(':', start), options.size());
            const fs::path original = options.substr(start + key.size(), end - start - key.size());
            const fs::path copy = folder / (std::string(name) + ".supp");
            fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
            ::chmod(copy.c_str(), 0644);
            options.replace(start + key.size(), end - start - key.size(), copy.string());
            m_changed.push_back(std::make_unique<ScopedEnv>(name, options));
        }
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_changed;
};

} // namespace

// An administrator's launcher: owned by root, in folders the player may read and run but not
// change. The player is an unprivileged user (root may write anywhere), and the data
// directory is the player's own.
TEST_F(SelfUpdateSwap, AFolderThePlayerMayNotWriteIsNamedAsProtected)
{
    const std::string setpriv = on_path("setpriv");
    constexpr uid_t PLAYER = 65534;
    for (fs::path path = executable().parent_path(); path != bin.path().parent_path(); path = path.parent_path())
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(::chmod(executable().c_str(), 0755), 0);
    fs::create_directories(paths::launcher_dir());
    ASSERT_EQ(::chown(home.path().c_str(), PLAYER, PLAYER), 0);
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), PLAYER, PLAYER), 0) << entry.path();
    const ReadableSanitizerOptions sanitizer_options(bin.path());

    for (const auto& road : ROADS) {
        std::vector<std::string> arguments = { "--reuid=65534", "--regid=65534", "--clear-groups", "--",
            executable().string() };
        arguments.insert(arguments.end(), road.arguments.begin(), road.arguments.end());
        auto output = run_program(setpriv, arguments);
        EXPECT_EQ(output.out,
            "update failed: couldn't move the running launcher aside (Permission denied (os error 13)); is it in a "
            "protected folder?\n")
            << road.name;
        EXPECT_EQ(build_in(executable()), "the old build") << road.name;
        EXPECT_FALSE(fs::exists(aside())) << road.name;
        EXPECT_FALSE(fs::exists(staged())) << road.name;
        expect_runnable("0.1.1", road.name);
    }
}

// A publication that verifies but cannot run here (a build for another machine, or damaged
// before it was signed): the old build goes back in its place.
TEST_F(SelfUpdateSwap, ANewBuildThatCannotStartLeavesTheOldOneRunning)
{
    std::string unrunnable = "not a program this machine can start\n";
    while (unrunnable.size() < 300'000)
        unrunnable += "padding of a build for another machine\n";
    publish_build(unrunnable);
    for (const auto& road : ROADS) {
        auto output = run(road.arguments);
        EXPECT_EQ(output.out, "update failed: the new launcher didn't start (Exec format error (os error 8))\n")
            << road.name;
        EXPECT_EQ(build_in(executable()), "the old build") << road.name;
        EXPECT_FALSE(fs::exists(aside())) << road.name;
        EXPECT_FALSE(fs::exists(staged())) << road.name;
        expect_runnable("0.1.1", road.name);
        put_old_build_back();
    }

    // Without hard links the old build was moved aside, and is moved back.
    ASSERT_FALSE(strace.empty()) << "strace is missing (scripts/setup installs it)";
    for (const auto& road : ROADS) {
        auto output = run_traced(aside(), "link,linkat", "error=EPERM", road.arguments);
        EXPECT_EQ(output.out, "update failed: the new launcher didn't start (Exec format error (os error 8))\n")
            << road.name;
        EXPECT_EQ(build_in(executable()), "the old build") << road.name;
        EXPECT_FALSE(fs::exists(aside())) << road.name;
        expect_runnable("0.1.1", road.name);
        put_old_build_back();
    }
}
