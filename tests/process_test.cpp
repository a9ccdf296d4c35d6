/*
 * Tests sys::process by starting fake_game or /bin/sh as children and checking what they receive
 * and how they end. Each test gives the child a TempDir as its working folder, and fake_game
 * writes what it received into files there. fake_game's behaviour is chosen through
 * VEXMOR_FAKE_GAME, set with ScopedEnv. Most start-up tests run once for each BrokenPipe mode.
 * Children are reaped with wait_for_end, and the status it returns is formatted by
 * exit_status_text and checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "sys/process.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

const fs::path FAKE_GAME = fs::path(VEXMOR_TEST_PROGRAM_DIR) / "fake_game";

// Returns the raw wait status that exit_status_text reads, so 0 means a normal exit with code 0.
int wait_for_end(pid_t pid) { return test::wait_for_exit(pid); }

// Reads until read returns 0 (end of file, once every writer has closed the pipe) or fails, so it
// returns only after the child is done writing.
std::string read_all(sys::process::Fd& fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// Whether a crashing child leaves a core file in its folder on this system (a core limit above
// 0 is allowed and cores are not handed to a crash-report program, which may drop them).
bool cores_are_written_here()
{
    rlimit limit {};
    // A hard limit of 0 blocks any core, since the child can raise its soft limit only up to the
    // hard one.
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0)
        return false;
    std::ifstream pattern("/proc/sys/kernel/core_pattern");
    std::string first;
    std::getline(pattern, first);
    // A pattern starting with '|' pipes cores to a program instead of the folder; an unreadable
    // file gives an empty line and also counts as no.
    return !first.empty() && first[0] != '|';
}

// Program, arguments and working folder; other Command fields keep their defaults.
sys::process::Command fake_game(const fs::path& cwd, std::vector<std::string> arguments = {})
{
    return sys::process::Command { FAKE_GAME, std::move(arguments), cwd };
}

} // namespace

// Both ways a child can be started: a write into a pipe nobody reads ends it, or only fails.
constexpr sys::process::BrokenPipe BROKEN_PIPES[] = { sys::process::BrokenPipe::Ends, sys::process::BrokenPipe::Fails };

const char* name_of(sys::process::BrokenPipe broken_pipe)
{
    return broken_pipe == sys::process::BrokenPipe::Ends ? "broken pipe ends it" : "broken pipe fails";
}

TEST(ChildProcess, ReceivesItsArgumentsFolderAndAnEmptyInput)
{
    // In "lines" mode the output must come through byte for byte, with the carriage return kept
    // and no final line end added.
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "lines");
    for (auto broken_pipe : BROKEN_PIPES) {
        test::TempDir dir;
        // The empty argument and the shell characters must come back verbatim, one per line, in
        // received.txt.
        auto command = fake_game(dir.path(), { "--one", "two words", "", "$(x) ;|*" });
        command.broken_pipe = broken_pipe;
        auto child = sys::process::spawn(command);
        ASSERT_TRUE(child.ok()) << name_of(broken_pipe) << ": " << child.error_text();
        EXPECT_EQ(read_all(child->standard_output), "a\r\nb\nc") << name_of(broken_pipe);
        EXPECT_EQ(read_all(child->standard_error), "") << name_of(broken_pipe);
        EXPECT_EQ(wait_for_end(child->pid), 0) << name_of(broken_pipe);
        // The folder is compared in canonical form because the child's getcwd reports the resolved
        // path; "stdin=empty" shows the child's input reads end of file at once.
        EXPECT_EQ(test::read_file(dir / "received.txt"),
            "--one\ntwo words\n\n$(x) ;|*\ncwd=" + fs::canonical(dir.path()).string()
                + "\nstdin=empty\nprogram=" + FAKE_GAME.string() + "\n")
            << name_of(broken_pipe);
    }
}

TEST(ChildProcess, AStartThatFailsGivesTheSystemText)
{
    test::TempDir dir;
    test::write_file(dir / "not-executable", "#!/bin/sh\n");
    struct Case {
        const char* name;
        sys::process::Command command;
        const char* expected;
    };
    // The text is the system's error message followed by "(os error N)"; a missing working folder
    // fails with the same error as a missing program.
    const Case cases[] = {
        { "missing program", { dir / "missing", {}, dir.path() }, "No such file or directory (os error 2)" },
        { "not executable", { dir / "not-executable", {}, dir.path() }, "Permission denied (os error 13)" },
        { "missing folder", { FAKE_GAME, {}, dir / "nowhere" }, "No such file or directory (os error 2)" },
    };
    for (auto broken_pipe : BROKEN_PIPES) {
        for (const auto& c : cases) {
            // Copied because the case table is const and broken_pipe must be set per run.
            auto command = c.command;
            command.broken_pipe = broken_pipe;
            auto child = sys::process::spawn(command);
            ASSERT_FALSE(child.ok()) << c.name << ", " << name_of(broken_pipe);
            EXPECT_EQ(child.error_text(), c.expected) << c.name << ", " << name_of(broken_pipe);
        }
    }
}

TEST(ChildProcess, ExitTextsNameCodesSignalsAndCores)
{
    test::TempDir dir;
    struct Case {
        const char* mode;
        const char* expected;
    };
    const Case cases[] = {
        { "exit:0", "exit status: 0" },
        { "exit:3", "exit status: 3" },
        { "exit:255", "exit status: 255" },
        { "signal:9", "signal: 9 (SIGKILL)" },
        { "signal:15", "signal: 15 (SIGTERM)" },
        { "core", "signal: 6 (SIGABRT) (core dumped)" },
    };
    for (const auto& c : cases) {
        test::ScopedEnv mode("VEXMOR_FAKE_GAME", c.mode);
        auto child = sys::process::spawn(fake_game(dir.path()));
        ASSERT_TRUE(child.ok()) << c.mode << ": " << child.error_text();
        const std::string text = sys::process::exit_status_text(wait_for_end(child->pid));
        // Where no core can be written, only the first 19 characters, exactly "signal: 6
        // (SIGABRT)", are checked.
        if (std::string(c.mode) == "core" && !cores_are_written_here()) {
            EXPECT_EQ(text.substr(0, 19), "signal: 6 (SIGABRT)") << text;
            continue;
        }
        EXPECT_EQ(text, c.expected) << c.mode;
    }
}

// The raw status uses the usual wait layout: 1 << 8 = 256 means exit code 1, and a low signal
// number ORed with 0x80 means that signal with a core, so SIGSEGV | 0x80 reads "signal: 11
// (SIGSEGV) (core dumped)".
TEST(ExitStatusText, ReadsTheRawWaitStatus)
{
    struct Case {
        int raw;
        const char* expected;
    };
    const Case cases[] = {
        { 0, "exit status: 0" },
        { 1 << 8, "exit status: 1" },
        { SIGSEGV, "signal: 11 (SIGSEGV)" },
        { SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)" },
        { SIGHUP, "signal: 1 (SIGHUP)" },
        { 40, "signal: 40" }, // no system name outside 1 to 31
        { 40 | 0x80, "signal: 40 (core dumped)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::process::exit_status_text(c.raw), c.expected) << c.raw;
}

TEST(ChildProcess, WaitingNeverBlocksAndForeignPidsFail)
{
    test::TempDir dir;
    test::ScopedEnv mode("VEXMOR_FAKE_GAME", "wait");
    auto child = sys::process::spawn(fake_game(dir.path()));
    ASSERT_TRUE(child.ok()) << child.error_text();
    auto running = sys::process::try_wait(child->pid);
    ASSERT_TRUE(running.ok());
    // While the child runs, try_wait succeeds with an empty optional instead of blocking.
    EXPECT_FALSE(running->has_value());
    ::kill(child->pid, SIGTERM);
    // Waiting after the kill reaps the child, so no finished process is left behind.
    EXPECT_EQ(sys::process::exit_status_text(wait_for_end(child->pid)), "signal: 15 (SIGTERM)");

    // The parent process is not a child of this one, so waiting for it fails with ECHILD, error
    // 10.
    auto foreign = sys::process::try_wait(::getppid());
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error_text(), "No child processes (os error 10)");
}

// What a child reads in its own /proc/self/status about ignored and blocked signals.
TEST(ChildProcess, EveryWayOfStartingResetsIgnoredAndBlockedSignals)
{
    test::TempDir dir;
    // The launcher may ignore or block signals for itself; neither may reach what it starts.
    struct sigaction ignore {}, previous_action {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &previous_action);
    sigset_t block, previous_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &block, &previous_mask);

    // With sh -c the argument after the script becomes $0, the report path; grep inherits sh's
    // signal state, and writing to a .tmp file then renaming makes the report appear whole.
    const std::string script = "grep -E '^Sig(Ign|Blk)' /proc/self/status > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    const fs::path spawned = dir / "spawned.txt";
    const fs::path outliving = dir / "outliving.txt";
    const fs::path detached = dir / "detached.txt";
    // All three starts happen while SIGUSR1 is ignored and SIGUSR2 is blocked, so each must reset
    // both in the child.
    auto child = sys::process::spawn({ "/bin/sh", { "-c", script, spawned.string() }, dir.path() });
    auto outliving_child = sys::process::spawn(
        { "/bin/sh", { "-c", script, outliving.string() }, dir.path(), sys::process::BrokenPipe::Fails });
    auto started = sys::process::spawn_detached("/bin/sh", { "-c", script, detached.string() });

    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGUSR1, &previous_action, nullptr);
    // The mask and SIGUSR1 handling are restored before any ASSERT can return from the test, so
    // later tests do not inherit them.
    ASSERT_TRUE(child.ok()) << child.error_text();
    ASSERT_TRUE(outliving_child.ok()) << outliving_child.error_text();
    ASSERT_TRUE(started.ok()) << started.error_text();
    EXPECT_EQ(wait_for_end(child->pid), 0);
    EXPECT_EQ(wait_for_end(outliving_child->pid), 0);
    // The detached one is not waited for: its file appears, whole, once it is done.
    (void)test::eventually([&] { return fs::exists(detached); }, std::chrono::seconds(10));
    // In /proc status masks, bit n - 1 stands for signal n.
    const unsigned long long ours = (1ull << (SIGUSR1 - 1)) | (1ull << (SIGUSR2 - 1));
    const unsigned long long broken_pipe = 1ull << (SIGPIPE - 1);
    struct Report {
        fs::path path;
        unsigned long long ignored; // of ours and SIGPIPE
    };
    // Only the child started with BrokenPipe::Fails may leave SIGPIPE ignored; the other two must
    // ignore none of these signals.
    for (const Report& report : { Report { spawned, 0 }, Report { outliving, broken_pipe }, Report { detached, 0 } }) {
        std::istringstream lines(test::read_file(report.path));
        std::string name, mask;
        int read = 0;
        while (lines >> name >> mask) {
            // No signal may be blocked, so the SigBlk line is always expected to be 0 for these
            // bits.
            const unsigned long long expected = name == "SigIgn:" ? report.ignored : 0;
            EXPECT_EQ(std::stoull(mask, nullptr, 16) & (ours | broken_pipe), expected) << report.path << " " << name << " " << mask;
            ++read;
        }
        // Each report must have exactly the two lines, SigIgn and SigBlk.
        EXPECT_EQ(read, 2) << report.path;
    }
}
