// Stands in for the game build in tests: writes what it received into "received.txt" in its
// working directory (one argument per line, then "cwd=<folder>", "stdin=<state>" and
// "program=<argv[0]>") and, into "environment.txt", "<name>=<value>" (or "<name> unset") for
// the variables the launcher sets for itself alone while its windows start, then
// behaves as the VEXMOR_FAKE_GAME environment variable asks:
//   lines        prints "a\r\nb\nc" on standard output (no final line end) and exits with 0
//   cr-last      prints "x\ry\r" on standard output (a carriage return, no line feed, at the end)
//                and exits with 0
//   bad-utf8     standard error: a line and an invalid UTF-8 line, then after a pause another
//                line; standard output: two lines after that pause; exits with 0
//   flood        prints "line 1" to "line 20000" on standard output in one write and exits with 0
//   late:<ms>    prints "first", leaves a process behind that holds standard output open and
//                prints "late" <ms> milliseconds later, and exits with 0 at once; the process
//                left behind writes its pid into "left-behind.txt" first
//   steady       prints "tick 1" to "tick 30" on standard output, one every 100 ms, then writes
//                "steady-done.txt" and exits with 0
//   spam:<mb>    prints <mb> MB of numbered 100-byte lines on standard output and exits with 0
//   long:<mb>    prints one line of <mb> MB on standard output and exits with 0
//   exit:<n>     exits with <n>
//   signal:<n>   ends by signal <n> without a core
//   core         ends by SIGABRT and leaves a core where the system allows one
//   wait         runs until a signal ends it
//   outlive      starts a helper process; both write their pid into "<who>-pid.txt" ("game",
//                "helper"), wait until a file "go" appears in the working directory (at most
//                60 s), then write a line to standard output and one to standard error, and
//                only then say in "<who>-wrote.txt" what became of the writes; both then exit
//                with 0
//   leave-helper the same helper, but the game itself prints "first" and exits with 0 at once
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

std::string standard_input_state()
{
    pollfd input { STDIN_FILENO, POLLIN, 0 };
    if (::poll(&input, 1, 200) <= 0)
        return "open";
    char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    return n == 0 ? "empty" : n > 0 ? "data" : "error";
}

void write_out(int fd, const char* text) { (void)!::write(fd, text, std::strlen(text)); }

// Until the reader at the other end of the pipe `fd` has taken everything written to it (at
// most 10 s): a pause alone leaves the order of two pipes' lines to the scheduler.
void wait_until_read(int fd)
{
    for (int i = 0; i < 10000; ++i) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Writes a whole file under its name: a reader never sees a part of it.
void write_whole(const std::string& name, const std::string& text)
{
    std::ofstream(name + ".part") << text;
    std::rename((name + ".part").c_str(), name.c_str());
}

// The "outlive" part of one process: once "go" appears, writes to both outputs, whoever reads
// them (or nobody), and records what the writes answered.
void write_after_go(const std::string& who)
{
    write_whole(who + "-pid.txt", std::to_string(::getpid()) + "\n");
    for (int i = 0; i < 6000 && ::access("go", F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string answers;
    for (int fd : { STDOUT_FILENO, STDERR_FILENO }) {
        const std::string line = who + " writes on\n";
        answers += ::write(fd, line.data(), line.size()) < 0 ? std::string(std::strerror(errno)) + "\n" : "written\n";
    }
    write_whole(who + "-wrote.txt", answers);
}

void start_helper()
{
    if (::fork() == 0) {
        write_after_go("helper");
        std::_Exit(0);
    }
}

[[noreturn]] void die_by(int number, bool core)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = core ? limit.rlim_max : 0;
    ::setrlimit(RLIMIT_CORE, &limit);
    std::signal(number, SIG_DFL);
    ::raise(number);
    std::_Exit(99);
}

} // namespace

int main(int argc, char** argv)
{
    {
        std::ofstream report("received.txt");
        for (int i = 1; i < argc; ++i)
            report << argv[i] << "\n";
        char cwd[4096] = {};
        report << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        report << "stdin=" << standard_input_state() << "\n";
        report << "program=" << argv[0] << "\n";
    }
    {
        std::ofstream environment("environment.txt");
        for (const char* name : { "XCOMPOSEFILE", "DBUS_SESSION_BUS_ADDRESS" }) {
            if (const char* value = std::getenv(name))
                environment << name << "=" << value << "\n";
            else
                environment << name << " unset\n";
        }
    }

    const char* mode_text = std::getenv("VEXMOR_FAKE_GAME");
    std::string mode = mode_text ? mode_text : "lines";
    if (mode == "lines") {
        write_out(STDOUT_FILENO, "a\r\nb\nc");
        return 0;
    }
    if (mode == "cr-last") {
        write_out(STDOUT_FILENO, "x\ry\r");
        return 0;
    }
    if (mode == "bad-utf8") {
        write_out(STDERR_FILENO, "err 1\n\xff\xfe broken\n");
        wait_until_read(STDERR_FILENO);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        write_out(STDERR_FILENO, "err 2\n");
        write_out(STDOUT_FILENO, "out 1\n");
        write_out(STDOUT_FILENO, "out 2\n");
        return 0;
    }
    if (mode == "flood") {
        std::string lines;
        for (int i = 1; i <= 20000; ++i)
            lines += "line " + std::to_string(i) + "\n";
        write_out(STDOUT_FILENO, lines.c_str());
        return 0;
    }
    if (mode.rfind("late:", 0) == 0) {
        write_out(STDOUT_FILENO, "first\n");
        if (::fork() == 0) {
            std::ofstream("left-behind.txt") << ::getpid() << "\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(mode.c_str() + 5)));
            write_out(STDOUT_FILENO, "late\n");
            std::_Exit(0);
        }
        return 0;
    }
    if (mode == "steady") {
        for (int i = 1; i <= 30; ++i) {
            write_out(STDOUT_FILENO, ("tick " + std::to_string(i) + "\n").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::ofstream("steady-done.txt") << "done\n";
        return 0;
    }
    if (mode.rfind("spam:", 0) == 0) {
        const long lines = std::atol(mode.c_str() + 5) * 10'000;
        std::string batch;
        for (long i = 1; i <= lines; ++i) {
            std::string line = "line " + std::to_string(i) + " ";
            line.resize(99, 'x');
            batch += line + "\n";
            if (batch.size() >= 64 * 1024 || i == lines) {
                write_out(STDOUT_FILENO, batch.c_str());
                batch.clear();
            }
        }
        return 0;
    }
    if (mode.rfind("long:", 0) == 0) {
        const std::string chunk(1'000'000, 'y');
        for (long i = std::atol(mode.c_str() + 5); i > 0; --i)
            write_out(STDOUT_FILENO, chunk.c_str());
        write_out(STDOUT_FILENO, "\n");
        return 0;
    }
    if (mode.rfind("exit:", 0) == 0)
        return std::atoi(mode.c_str() + 5);
    if (mode.rfind("signal:", 0) == 0)
        die_by(std::atoi(mode.c_str() + 7), false);
    if (mode == "core")
        die_by(SIGABRT, true);
    if (mode == "outlive") {
        start_helper();
        write_after_go("game");
        return 0;
    }
    if (mode == "leave-helper") {
        write_out(STDOUT_FILENO, "first\n");
        start_helper();
        return 0;
    }
    if (mode == "wait") {
        for (;;)
            ::pause();
    }
    return 98;
}
