#pragma once
// Runs commands for tests: a program as a child process, or the command line in this process.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexmor::test {

struct CommandOutput {
    std::string out;
    int exit_status = -1; // -1 when a signal ended the program
};

struct ProgramOptions {
    std::vector<std::string> unset_env; // environment variables the program does not get
    std::vector<std::string> extra_env; // "NAME=value" entries added, replacing any of that name
    bool with_error = false;            // standard error goes into the output as well
};

// Runs the program with the arguments (no shell), reading its standard output until every
// writer has closed it, then waits for it.
CommandOutput run_program(const std::string& program, const std::vector<std::string>& arguments,
    const ProgramOptions& options = {});

// Waits until the child `pid` of this process has ended (at most `limit`) and gives its exit
// status as sys::process::try_wait reads it; throws when it has not ended by then, so that a
// test fails instead of hanging.
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs cli::run_command_line with the arguments (program name first) and returns what it printed;
// `recognised` receives its result.
std::string run_cli(const std::vector<std::string>& arguments, bool* recognised = nullptr);

// The path of a program on PATH (the system's own tools the tests use); throws when it is not
// installed, so a test that needs it fails rather than skips.
std::string on_path(const std::string& name);

// Path of a program built from tests/programs/<name>.cpp.
std::string test_program(const std::string& name);

} // namespace vexmor::test
