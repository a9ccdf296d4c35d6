/*
 * Test helpers for running code and finding programs. run_program spawns a child without a shell,
 * sends its standard output (and optionally standard error) through a pipe, and gives it a
 * filtered copy of this process's environment. wait_for_exit polls a child until it ends or a time
 * limit passes. run_cli runs the command line in this process and collects its output in a
 * temporary file, while on_path and test_program give program paths.
 */
#include "support/command.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "headless/cli/commands.hpp"
#include "support/eventually.hpp"
#include "sys/process.hpp"

extern char** environ;

namespace vexmor::test {

CommandOutput run_program(const std::string& program, const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end; with with_error, standard error
    // shares it, so both arrive interleaved in one string.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (options.with_error)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    // The child then holds only these duplicated descriptors, not the pipe's original ends.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    // argv needs mutable char pointers, so the strings are copied into storage, which must outlive
    // the spawn; argv[0] is the program path.
    std::vector<std::string> storage { program };
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Names from extra_env join the unset list, so an added entry replaces the inherited one
    // instead of appearing twice; each name is cut at the first '='.
    std::vector<std::string> left_out = options.unset_env;
    for (const auto& entry : options.extra_env)
        left_out.push_back(entry.substr(0, entry.find('=')));
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        bool unset = false;
        for (const auto& name : left_out)
            unset = unset || (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=');
        if (!unset)
            envp.push_back(*entry);
    }
    for (const auto& entry : options.extra_env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("couldn't start " + program);
    }
    CommandOutput output;
    char buffer[4096];
    ssize_t n;
    // Output is read to end of file before waitpid, so a child that writes more than the pipe
    // holds is not left blocked while the parent waits.
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.out.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    output.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

int wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    std::optional<int> status;
    // The lambda returns true once try_wait reports a status; a try_wait error becomes an
    // exception.
    const bool ended = eventually([&] {
        auto now = sys::process::try_wait(pid);
        if (!now.ok())
            throw std::runtime_error(now.error_text());
        status = *now;
        return status.has_value();
    }, limit);
    if (!ended)
        throw std::runtime_error("process " + std::to_string(pid) + " did not end in time");
    return *status;
}

std::string run_cli(const std::vector<std::string>& arguments, bool* recognised)
{
    // run_command_line writes to a FILE*, so a temporary file collects the output and is rewound
    // to read it back.
    std::FILE* out = std::tmpfile();
    if (!out)
        throw std::runtime_error("tmpfile failed");
    bool result = cli::run_command_line(arguments, out);
    if (recognised)
        *recognised = result;
    std::fflush(out);
    std::rewind(out);
    std::string printed;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        printed.append(buffer, n);
    std::fclose(out);
    return printed;
}

std::string on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // PATH is split on ':' and the first executable match wins; an empty segment yields just the
    // name, which is checked against the current directory.
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    throw std::runtime_error(name + " is not installed (scripts/setup installs it)");
}

std::string test_program(const std::string& name) { return std::string(VEXMOR_TEST_PROGRAM_DIR) + "/" + name; }

} // namespace vexmor::test
