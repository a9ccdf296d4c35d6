#pragma once
// Child processes: started with a program path, arguments and a working directory, standard
// input read from the null device and standard output and error each on a pipe to us; their
// end is asked for without blocking. The environment is passed on unchanged. Thread-safe:
// every function works only on what it is given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sys/fd.hpp"
#include "sys/result.hpp"

namespace vexmor::sys::process {

// The read ends of a child's pipes are owned like every descriptor of ours.
using sys::Fd;

// What writing into a pipe that nobody reads any more does to the started program. By default
// what it does to any program: SIGPIPE ends it. A program that must outlive the process reading
// its output (the game, when the launcher is killed or stops reading) starts with SIGPIPE
// ignored instead, which it and whatever it starts inherit: such a write then only fails.
enum class BrokenPipe : std::uint8_t {
    Ends,
    Fails,
};

struct Command {
    std::filesystem::path program;
    std::vector<std::string> arguments; // without the program name, which is added as argv[0]
    std::filesystem::path working_dir;
    BrokenPipe broken_pipe = BrokenPipe::Ends;
};

struct Child {
    pid_t pid = -1;
    Fd standard_output; // read ends of the child's two pipes
    Fd standard_error;
};

struct Pipe {
    Fd read;
    Fd write;
};

// A pipe whose two ends are closed in every program this process starts. Failure: the system
// error text.
[[nodiscard]] Result<Pipe> make_pipe();

// Starts the command with every signal at its default (SIGPIPE ignored where the command asks)
// and none blocked. Failure: the system error text of whatever stopped the start (the program
// missing or not executable, the working directory missing, no pipes left).
[[nodiscard]] Result<Child> spawn(const Command& command);

// Starts the program with this process's working directory and standard streams and does not
// keep it as a child to wait for: for a program that takes over from this one. Signals are
// reset as for `spawn`. Failure: the system error text.
[[nodiscard]] Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The raw wait status once the child has ended (and been reaped), nothing while it runs.
// Stopped and continued children are not reported. Failure: the system error text.
[[nodiscard]] Result<std::optional<int>> try_wait(pid_t pid);

// A descriptor that becomes readable once the child has ended, for waiting on that together with
// other descriptors; it does not reap the child (try_wait still does). Failure: the system error
// text (a system without such descriptors among the causes).
[[nodiscard]] Result<Fd> exit_notice(pid_t pid);

// "exit status: <code>" for a child that ended by itself; "signal: <n> (<SIGNAME>)" for one a
// signal ended, with " (core dumped)" when it left a core. The name is the running system's own
// for that number and is left out for numbers it has no name for.
[[nodiscard]] std::string exit_status_text(int raw_status);

} // namespace vexmor::sys::process
