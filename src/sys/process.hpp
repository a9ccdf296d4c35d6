#pragma once
// Child processes: started with a program path, arguments and a working directory, standard
// input read from the null device and standard output and error each on a pipe to us; their
// end is asked for without blocking. The environment is passed on unchanged. Thread-safe:
// every function works only on what it is given.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sys/result.hpp"

namespace vexmor::sys::process {

// One owned file descriptor, closed when the object goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset();

private:
    int m_fd = -1;
};

struct Command {
    std::filesystem::path program;
    std::vector<std::string> arguments; // without the program name, which is added as argv[0]
    std::filesystem::path working_dir;
};

struct Child {
    pid_t pid = -1;
    Fd standard_output; // read ends of the child's two pipes
    Fd standard_error;
};

// Starts the command. Failure: the system error text of whatever stopped the start (the program
// missing or not executable, the working directory missing, no pipes left).
[[nodiscard]] Result<Child> spawn(const Command& command);

// The raw wait status once the child has ended (and been reaped), nothing while it runs.
// Stopped and continued children are not reported. Failure: the system error text.
[[nodiscard]] Result<std::optional<int>> try_wait(pid_t pid);

// "exit status: <code>" for a child that ended by itself; "signal: <n> (<SIGNAME>)" for one a
// signal ended, with " (core dumped)" when it left a core. The name is the running system's own
// for that number and is left out for numbers it has no name for.
[[nodiscard]] std::string exit_status_text(int raw_status);

} // namespace vexmor::sys::process
