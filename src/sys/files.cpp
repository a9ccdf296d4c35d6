#include "sys/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/errors.hpp"
#include "sys/text.hpp"

namespace vexmor::sys {

fs::path with_replaced_extension(const fs::path& path, std::string_view extension)
{
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        name += '.';
    else
        name.erase(dot + 1);
    name += extension;
    return path.parent_path() / name;
}

namespace {

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Hands every piece of the file to `take` until its end, retrying after interruptions.
template <typename Take>
Result<void> read_pieces(int fd, Take take)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { last_os_error_text() };
        }
        if (n == 0)
            return ok();
        TRY(take(std::string_view(buffer, static_cast<size_t>(n))));
    }
}

} // namespace

Result<std::string> read_file(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error { last_os_error_text() };
    FdCloser closer { fd };
    std::string bytes;
    TRY(read_pieces(fd, [&](std::string_view piece) -> Result<void> {
        bytes.append(piece);
        return ok();
    }));
    return bytes;
}

bool is_not_found(const fs::path& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

Result<void> write_file(const fs::path& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Error { last_os_error_text() };
    FdCloser closer { fd };
    return write_all(fd, bytes);
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { last_os_error_text() };
        }
        // A write that takes nothing would never finish; the device is as good as full.
        if (n == 0)
            return Error { os_error_text(ENOSPC) };
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

Result<void> create_dirs(const fs::path& path)
{
    std::error_code code;
    fs::create_directories(path, code);
    if (code)
        return Error { os_error_text(code) };
    return ok();
}

Result<void> rename_file(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Error { last_os_error_text() };
    return ok();
}

Result<void> set_mode(const fs::path& path, unsigned mode)
{
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
        return Error { last_os_error_text() };
    return ok();
}

Result<fs::path> executable_path()
{
    std::error_code code;
    fs::path path = fs::read_symlink("/proc/self/exe", code);
    if (code)
        return Error { os_error_text(code) };
    return path;
}

std::vector<std::string> process_arguments()
{
    std::vector<std::string> arguments;
    auto bytes = read_file("/proc/self/cmdline");
    if (!bytes.ok())
        return arguments;
    std::string_view rest = bytes.value();
    // NUL-terminated entries; the first is the program name.
    bool first = true;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        auto entry = rest.substr(0, end);
        if (!first)
            arguments.push_back(to_valid_utf8(entry));
        first = false;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return arguments;
}

Result<void> copy_file_synced(const fs::path& from, const fs::path& to, unsigned mode)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Error { last_os_error_text() };
    FdCloser in_closer { in };
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (out < 0)
        return Error { last_os_error_text() };
    FdCloser out_closer { out };
    TRY(read_pieces(in, [out](std::string_view piece) { return write_all(out, piece); }));
    if (::fsync(out) != 0)
        return Error { last_os_error_text() };
    out_closer.fd = -1;
    if (::close(out) != 0)
        return Error { last_os_error_text() };
    return ok();
}

void remove_quietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

void remove_all_quietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace vexmor::sys
