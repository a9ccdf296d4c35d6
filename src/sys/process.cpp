#include "sys/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <fmt/format.h>

#include "sys/errors.hpp"

extern char** environ;

namespace vexmor::sys::process {

Result<Pipe> make_pipe()
{
    int ends[2];
    // Close-on-exec on both ends: a child gets only the copies put on its descriptors 1 and 2.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Error { sys::last_os_error_text() };
    return Pipe { Fd(ends[0]), Fd(ends[1]) };
}

namespace {

// A posix_spawn settings object, destroyed with the call that made it.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSetting {
public:
    SpawnSetting() { m_ok = Init(&m_value) == 0; }
    ~SpawnSetting()
    {
        if (m_ok)
            Destroy(&m_value);
    }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;
    T* get() { return &m_value; }

private:
    T m_value;
    bool m_ok = false;
};

using SpawnActions = SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

std::string signal_name(int number)
{
    if (number < 1 || number > 31)
        return {};
#if defined(__APPLE__)
    if (number < NSIG && sys_signame[number]) {
        std::string name = sys_signame[number];
        for (char& c : name)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return "SIG" + name;
    }
#else
    if (const char* abbreviation = sigabbrev_np(number))
        return std::string("SIG") + abbreviation;
#endif
    return {};
}

} // namespace

namespace {

// The argument list of an exec: the program's path as its name, the arguments, the closing null.
class ArgumentVector {
public:
    ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments)
        : m_texts { program.string() }
    {
        m_texts.insert(m_texts.end(), arguments.begin(), arguments.end());
        for (auto& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    [[nodiscard]] const char* program() const { return m_texts.front().c_str(); }
    [[nodiscard]] char* const* get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

// Starts the program with every signal at its default and none blocked, whatever this process
// ignores or blocks for itself, and the environment passed on unchanged.
Result<pid_t> spawn_program(const std::filesystem::path& program_path, const std::vector<std::string>& arguments,
    const posix_spawn_file_actions_t* actions)
{
    SpawnAttributes attributes;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    ArgumentVector argv(program_path, arguments);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv.program(), actions, attributes.get(), argv.get(), environ);
    if (failed)
        return Error { sys::os_error_text(failed) };
    return pid;
}

// Puts `fd` on `target` for the program about to be executed, whose copy must survive the exec.
bool put_on(int fd, int target)
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// The forked child's part: the program's signals, standard streams and folder, then the exec.
// Only async-signal-safe calls: the parent's other threads may have held any lock at the fork.
// A failure is reported as its errno over `report`.
[[noreturn]] void become_program(const char* program, char* const* argv, int input, int output, int error,
    const char* folder, int report)
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        action.sa_handler = number == SIGPIPE ? SIG_IGN : SIG_DFL;
        ::sigaction(number, &action, nullptr); // fails only for signals that cannot be changed
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (put_on(input, STDIN_FILENO) && put_on(output, STDOUT_FILENO) && put_on(error, STDERR_FILENO)
        && (!folder || ::chdir(folder) == 0))
        ::execve(program, argv, environ);
    const int failed = errno;
    (void)!::write(report, &failed, sizeof failed);
    ::_exit(127);
}

// posix_spawn can only put a signal back to its default, and a program inherits an ignored
// signal only from the process that starts it: a program that starts with SIGPIPE ignored,
// while this process keeps its own as it is, is forked and ignores it itself before the exec.
// Everything the child needs is made before the fork. Its failure to start comes back over a
// close-on-exec pipe, which a successful exec closes empty.
Result<pid_t> fork_program(const std::filesystem::path& program_path, const std::vector<std::string>& arguments,
    const Pipe& out, const Pipe& err, const std::filesystem::path& working_dir)
{
    Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.is_open())
        return Error { sys::last_os_error_text() };
    Pipe report = TRY(make_pipe());
    ArgumentVector argv(program_path, arguments);
    const char* folder = working_dir.empty() ? nullptr : working_dir.c_str();

    pid_t pid = ::fork();
    if (pid < 0)
        return Error { sys::last_os_error_text() };
    if (pid == 0)
        become_program(argv.program(), argv.get(), input.get(), out.write.get(), err.write.get(), folder,
            report.write.get());
    report.write.reset();
    int failed = 0;
    ssize_t n;
    do {
        n = ::read(report.read.get(), &failed, sizeof failed);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof failed))
        return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error { sys::os_error_text(failed) };
}

} // namespace

Result<Child> spawn(const Command& command)
{
    Pipe out = TRY(make_pipe());
    Pipe err = TRY(make_pipe());
    if (command.broken_pipe == BrokenPipe::Fails) {
        pid_t pid = TRY(fork_program(command.program, command.arguments, out, err, command.working_dir));
        return Child { pid, std::move(out.read), std::move(err.read) };
    }

    SpawnActions actions;
    int failed = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!failed)
        failed = posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    if (!failed)
        failed = posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    if (!failed && !command.working_dir.empty())
        failed = posix_spawn_file_actions_addchdir_np(actions.get(), command.working_dir.c_str());
    if (failed)
        return Error { sys::os_error_text(failed) };

    pid_t pid = TRY(spawn_program(command.program, command.arguments, actions.get()));
    return Child { pid, std::move(out.read), std::move(err.read) };
}

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    TRY(spawn_program(program, arguments, nullptr));
    return ok();
}

Result<std::optional<int>> try_wait(pid_t pid)
{
    for (;;) {
        int status = 0;
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            return std::optional<int>();
        if (ended == pid)
            return std::optional<int>(status);
        if (errno != EINTR)
            return Error { sys::last_os_error_text() };
    }
}

Result<Fd> exit_notice(pid_t pid)
{
#if defined(__linux__)
    // Through syscall: the C library's own declaration of pidfd_open is not usable from C++ here.
    int notice = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (notice < 0)
        return Error { sys::last_os_error_text() };
    // A pidfd is not inherited by a program started later: O_CLOEXEC is its own default.
    return Fd(notice);
#else
    (void)pid;
    return Error { std::string("no exit notice for a process on this system") };
#endif
}

std::string exit_status_text(int raw_status)
{
    int number = raw_status & 0x7f;
    if (number == 0)
        return fmt::format("exit status: {}", (raw_status >> 8) & 0xff);
    std::string name = signal_name(number);
    std::string text = name.empty() ? fmt::format("signal: {}", number) : fmt::format("signal: {} ({})", number, name);
    if (raw_status & 0x80)
        text += " (core dumped)";
    return text;
}

} // namespace vexmor::sys::process
