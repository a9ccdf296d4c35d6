/*
 * Wraps POSIX file calls so that each failure comes back as a Result carrying the system's error
 * text. Whole-file reads go through read_pieces, which feeds 64 KiB pieces to a callback:
 * read_file gathers them under a size limit, file_digest_hex hashes them and copy_synced writes
 * them on. Replacements write a new file under a temporary sibling name unique to this process and
 * thread, flush it, then rename it over the target, removing the temporary when a step fails.
 * FileLock and PartLock keep an owned Fd with a flock on it for as long as they live.
 */
#include "sys/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "sys/errors.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"

namespace vexmor::sys {

fs::path with_replaced_extension(const fs::path& path, std::string_view extension)
{
    std::string name = path.filename().string();
    // Only the file name is searched, so a dot in a parent folder's name never counts:
    // "archive.tar.gz" + "tmp" gives "archive.tar.tmp", and ".bashrc" (dot at 0) gives
    // ".bashrc.tmp".
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        name += '.';
    else
        name.erase(dot + 1);
    name += extension;
    return path.parent_path() / name;
}

namespace {

// Hands every piece of the open file to `take` until its end, retrying after interruptions.
template <typename Take>
Result<void> read_pieces(int fd, Take take)
{
    // Each piece points into this stack buffer, so `take` must copy what it keeps before it
    // returns.
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error { last_os_error_text() };
        }
        // End of file. A failure from `take` leaves through TRY instead and stops the reading.
        if (n == 0)
            return ok();
        TRY(take(std::string_view(buffer, static_cast<size_t>(n))));
    }
}

} // namespace

Result<std::string> read_file(const fs::path& path, std::size_t limit)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    std::string bytes;
    TRY(read_pieces(fd.get(), [&](std::string_view piece) -> Result<void> {
        // bytes.size() never exceeds limit, so the subtraction cannot wrap, and unlike adding
        // sizes it cannot overflow with the SIZE_MAX default. With limit 100 and 90 held, a piece
        // of 10 is accepted and one of 20 fails.
        if (piece.size() > limit - bytes.size())
            return error("the file is larger than {} bytes", limit);
        bytes.append(piece);
        return ok();
    }));
    return bytes;
}

Result<MappedFile> MappedFile::open(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return Error { last_os_error_text() };
    if (!S_ISREG(info.st_mode))
        return error("{} is not a file", path.string());
    // mmap refuses a length of zero, so an empty file gets no mapping and bytes() is an empty
    // view.
    if (info.st_size == 0)
        return MappedFile(nullptr, 0);
    // The mapping stays valid after fd closes when this function returns.
    void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED)
        return Error { last_os_error_text() };
    return MappedFile(data, static_cast<std::size_t>(info.st_size));
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

// The source is left null, so its destructor skips munmap and the mapping is unmapped only once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool is_not_found(const fs::path& path)
{
    struct stat info;
    // stat follows links, so a dangling link counts as not found; a failure other than ENOENT (no
    // permission, say) gives false.
    return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool is_regular_file(const fs::path& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_file_of_size(const fs::path& path, std::uint64_t size)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == size;
}

bool is_link_itself(const fs::path& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool exists_without_following(const fs::path& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

Result<void> write_new_file(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode)
{
    // O_EXCL with O_NOFOLLOW fails if anything, even a dangling link, is at the path.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode.value_or(0666)));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    // The creation mask can only take bits away; set them as asked.
    if (mode && ::fchmod(fd.get(), static_cast<mode_t>(*mode)) != 0)
        return Error { last_os_error_text() };
    // Write, fsync, then a checked close, in that order, so a late write error is reported before
    // a caller renames the file.
    TRY(write_all(fd.get(), bytes));
    if (::fsync(fd.get()) != 0)
        return Error { last_os_error_text() };
    if (!fd.close())
        return Error { last_os_error_text() };
    return ok();
}

namespace {

// A name beside `path` that no other writer uses: threads of one process may replace the same
// file at once, so each takes a name of its own. A crashed process with this one's number may
// have left the name behind; it is cleared.
fs::path fresh_temporary_sibling(const fs::path& path)
{
    static std::atomic<std::uint64_t> counter { 0 };
    // With process 4242 and counter 7, "config.json" gives "config.4242-7.tmp"; the atomic counter
    // keeps threads of this process apart.
    fs::path temporary = with_replaced_extension(path, fmt::format("{}-{}.tmp", ::getpid(), counter++));
    remove_quietly(temporary);
    return temporary;
}

// `write` makes a new file at the path it is given; that file then goes over `path` by rename.
template <typename Write>
Result<void> replace_through_temporary(const fs::path& path, Write write)
{
    fs::path temporary = fresh_temporary_sibling(path);
    Result<void> replaced = write(temporary);
    // The rename happens only after the new file was fully written and flushed; after it succeeds
    // the temporary name is gone, so it is removed only on failure.
    if (replaced.ok())
        replaced = rename_file(temporary, path);
    if (!replaced.ok())
        remove_quietly(temporary);
    return replaced;
}

} // namespace

Result<void> replace_file(const fs::path& path, std::string_view bytes)
{
    return replace_through_temporary(path, [&](const fs::path& temporary) { return write_new_file(temporary, bytes); });
}

Result<void> replace_file_with_copy(const fs::path& path, const fs::path& from, unsigned mode)
{
    return replace_through_temporary(path, [&](const fs::path& temporary) { return copy_file_synced(from, temporary, mode); });
}

Result<Fd> replace_with_empty_file(const fs::path& path, int flags)
{
    fs::path temporary = fresh_temporary_sibling(path);
    // Nothing is written yet, so no flush is needed; the returned descriptor keeps referring to
    // the same file once the rename puts it at `path`.
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, 0666));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    if (auto renamed = rename_file(temporary, path); !renamed.ok()) {
        // The descriptor is closed as `fd` goes out of scope.
        remove_quietly(temporary);
        return Error { renamed.error_text() };
    }
    return fd;
}

Result<std::optional<FileLock>> FileLock::try_exclusive(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    // EWOULDBLOCK means another holder has the lock and is no error; EINTR retries.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::optional<FileLock>();
        if (errno != EINTR)
            return Error { last_os_error_text() };
    }
    return std::optional<FileLock>(FileLock(std::move(fd)));
}

Result<FileLock> FileLock::exclusive(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Error { last_os_error_text() };
    }
    return FileLock(std::move(fd));
}

Result<PartLock> PartLock::acquire(const fs::path& part)
{
    bool waited = false;
    for (;;) {
        Fd fd(::open(part.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.is_open())
            return Error { last_os_error_text() };
        // A non-blocking try first, only to learn whether another holder was there; a retry of the
        // outer loop keeps `waited` true.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return Error { last_os_error_text() };
            waited = true;
            while (::flock(fd.get(), LOCK_EX) != 0) {
                if (errno != EINTR)
                    return Error { last_os_error_text() };
            }
        }
        // The lock is on the opened file, not the name: if the holder waited for renamed or
        // removed the part meanwhile, the inode or device differs or lstat fails, `fd` is closed
        // with its lock at the end of this pass and the loop opens the name afresh.
        struct stat held, named;
        if (::fstat(fd.get(), &held) == 0 && ::lstat(part.c_str(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
            return PartLock(std::move(fd), waited);
    }
}

Result<void> PartLock::set_mode(unsigned mode) const
{
    // fsync runs only when fchmod succeeded.
    if (::fchmod(m_fd.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(m_fd.get()) != 0)
        return Error { last_os_error_text() };
    return ok();
}

Result<std::string> file_digest_hex(const fs::path& path, Digest::Algorithm algorithm)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open())
        return Error { last_os_error_text() };
    Digest digest(algorithm);
    TRY(read_pieces(fd.get(), [&](std::string_view piece) -> Result<void> {
        digest.update(piece);
        return ok();
    }));
    return lower_hex(digest.finish());
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A write may take fewer bytes than offered; the rest is sent on the next pass.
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
    // AT_SYMLINK_NOFOLLOW makes the call act on a link itself instead of its target.
    if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) != 0)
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
    // A failed read gives an empty list rather than an error.
    auto bytes = read_file("/proc/self/cmdline");
    if (!bytes.ok())
        return arguments;
    std::string_view rest = bytes.value();
    // NUL-terminated entries; the first is the program name.
    bool first = true;
    // "prog\0-v\0file\0" yields "-v" and "file": after the last NUL the rest is empty and the loop
    // ends, so no empty entry is added; an empty argument between two NULs gives an empty string.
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

namespace {

// Copies what `in` reads into the new file `out`, gives it the mode and flushes it.
Result<void> copy_synced(const Fd& in, Fd out, unsigned mode)
{
    // The creation mask can only take bits away; the copy is flushed with them as asked.
    if (::fchmod(out.get(), static_cast<mode_t>(mode)) != 0)
        return Error { last_os_error_text() };
    // A write error stops the reading at once.
    TRY(read_pieces(in.get(), [&out](std::string_view piece) { return write_all(out.get(), piece); }));
    if (::fsync(out.get()) != 0)
        return Error { last_os_error_text() };
    // `out` was taken by value, so it is closed here with the outcome checked.
    if (!out.close())
        return Error { last_os_error_text() };
    return ok();
}

} // namespace

Result<void> copy_file_synced(const fs::path& from, const fs::path& to, unsigned mode)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open())
        return Error { last_os_error_text() };
    // The open mode goes through the process mask; copy_synced sets it exactly with fchmod.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!out.is_open())
        return Error { last_os_error_text() };
    return copy_synced(in, std::move(out), mode);
}

Result<void> copy_into_synced(const fs::path& from, Fd to, unsigned mode)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open())
        return Error { last_os_error_text() };
    return copy_synced(in, std::move(to), mode);
}

fs::path without_trailing_separators(const fs::path& path)
{
    std::string text = path.string();
    // "data//" becomes "data", while "/" and "///" keep one separator so the root stays the root.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

Result<void> remove_all_in_place(const fs::path& path)
{
    // The library looks at the entry itself (links are not followed, at any depth), but a
    // trailing separator would make the system resolve a link to its folder first.
    std::error_code code;
    fs::remove_all(without_trailing_separators(path), code);
    if (code)
        return Error { os_error_text(code) };
    return ok();
}

void remove_quietly(const fs::path& path)
{
    std::error_code ignored;
    // fs::remove fails on a folder that is not empty; that failure is ignored like any other.
    fs::remove(without_trailing_separators(path), ignored);
}

// The text is the reason given for letting a failed removal pass.
void remove_all_quietly(const fs::path& path) { ignore_failure(remove_all_in_place(path), "what cannot be removed stays, and nobody waits on it"); }

} // namespace vexmor::sys
