#pragma once
// Files and folders with the launcher's error texts (system error text on failure).
// Every function is safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/crypto.hpp"
#include "sys/fd.hpp"
#include "sys/result.hpp"

namespace vexmor::sys {

namespace fs = std::filesystem;

// The sibling of a file used while it is written or moved aside: the text after the last '.'
// of the name is replaced by the extension (a leading '.' does not count); a name without one
// gets '.' and the extension. "vexmor-launcher-0.2.0" + "part" -> "vexmor-launcher-0.2.part".
[[nodiscard]] fs::path with_replaced_extension(const fs::path& path, std::string_view extension);

// Reads a whole file. A missing file fails like any other (callers that treat it as "nothing
// there" check `is_not_found`). A file longer than `limit` bytes fails with "the file is
// larger than <limit> bytes" once that much has been read.
[[nodiscard]] Result<std::string> read_file(const fs::path& path, std::size_t limit = SIZE_MAX);
[[nodiscard]] bool is_not_found(const fs::path& path);

// A whole file's bytes mapped read-only into memory, for as long as the object lives: read
// where they are needed without a system call each time (fonts read glyph by glyph). The
// file must not be truncated while it is mapped. An empty file maps to no bytes.
class MappedFile {
public:
    [[nodiscard]] static Result<MappedFile> open(const fs::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] std::string_view bytes() const { return { static_cast<const char*>(m_data), m_size }; }

private:
    MappedFile(void* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

// What is at a path: links followed, or (`_itself`, `without_following`) the entry as it is.
[[nodiscard]] bool is_regular_file(const fs::path& path);
[[nodiscard]] bool is_file_of_size(const fs::path& path, std::uint64_t size);
[[nodiscard]] bool is_link_itself(const fs::path& path);
[[nodiscard]] bool exists_without_following(const fs::path& path);

// Creates a new file (never through a link, failing if anything is at the path), writes the
// bytes and flushes them to the disk before closing, so that a rename that follows never puts
// an empty or partial file in place. With `mode` the bits are set exactly, mask or not;
// without, they are 0666 before the process mask.
[[nodiscard]] Result<void> write_new_file(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);

// Replaces the file as one step: the bytes go to a temporary sibling of this process's own,
// which is then renamed over `path`. On failure the old file stays as it was and the
// temporary file is removed. Whatever was at `path` (a link included) is replaced, never
// written through.
[[nodiscard]] Result<void> replace_file(const fs::path& path, std::string_view bytes);
// The same with a copy of the file `from`, carrying exactly the permission bits `mode`.
[[nodiscard]] Result<void> replace_file_with_copy(const fs::path& path, const fs::path& from, unsigned mode);
// A new, empty file (0666 before the process mask) put in place of whatever is at `path` by a
// rename, and returned open for writing with the extra open flags (O_APPEND, say), for a file
// that is written on as it goes. A link at `path` is replaced, never written through.
[[nodiscard]] Result<Fd> replace_with_empty_file(const fs::path& path, int flags = 0);

// An advisory lock (flock) held on a lock file, itself created owner-only if missing, until
// the object goes. Serialises processes that take the same lock file; within one process
// each holder must open its own.
class FileLock {
public:
    [[nodiscard]] static Result<FileLock> exclusive(const fs::path& path);
    // The same without waiting: nothing when another holder has it.
    [[nodiscard]] static Result<std::optional<FileLock>> try_exclusive(const fs::path& path);

private:
    explicit FileLock(Fd fd)
        : m_fd(std::move(fd))
    {
    }
    Fd m_fd;
};

// The one writer of a part file: an exclusive advisory lock (flock) on the part file itself,
// taken before anything is written to it and held until the part has been renamed into place
// or removed. A second downloader of the same file, in this process or another, waits in
// `acquire` until the first is done. The part keeps its name and no lock file is left behind;
// because a lock goes with the file and not its name, `acquire` starts again when the holder
// it waited for renamed or removed the part meanwhile.
class PartLock {
public:
    // Creates the part file (never through a link; 0666 before the process mask) when missing.
    [[nodiscard]] static Result<PartLock> acquire(const fs::path& part);
    // True when another holder had it first: its result may already be in place.
    [[nodiscard]] bool waited() const { return m_waited; }
    // Sets the part's permission bits exactly (the process mask does not apply) and flushes
    // the change, so that a file which must be executable under its final name already is the
    // moment a rename puts it there.
    [[nodiscard]] Result<void> set_mode(unsigned mode) const;

private:
    PartLock(Fd fd, bool waited)
        : m_fd(std::move(fd))
        , m_waited(waited)
    {
    }
    Fd m_fd;
    bool m_waited = false;
};

// The lower-case hexadecimal digest of a file's content, read in pieces.
[[nodiscard]] Result<std::string> file_digest_hex(const fs::path& path, Digest::Algorithm algorithm);

// Writes all of the bytes to an open file descriptor, retrying after interruptions.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);

// Creates a folder with its parents (0777 before the process mask); an existing one is fine.
[[nodiscard]] Result<void> create_dirs(const fs::path& path);

// Renames, replacing the destination.
[[nodiscard]] Result<void> rename_file(const fs::path& from, const fs::path& to);

// Sets the permission bits of the file at the path itself, never of what a symbolic link
// there points to (a link fails); failures are returned, most callers ignore them.
Result<void> set_mode(const fs::path& path, unsigned mode);

// The running executable as the system reports it (not canonicalised further).
[[nodiscard]] Result<fs::path> executable_path();

// The running process's arguments after the program name, as the system reports them, each
// as text (invalid UTF-8 replaced). Empty when they cannot be read.
[[nodiscard]] std::vector<std::string> process_arguments();

// Copies `from` into `to`, a new file (never through a link, failing if anything is at the
// path) with exactly the permission bits `mode` (the process mask does not apply), and
// flushes it to the disk before returning, so that a rename of `to` that follows can only
// ever publish the whole file, with its mode. A failure leaves `to` in an unknown state.
[[nodiscard]] Result<void> copy_file_synced(const fs::path& from, const fs::path& to, unsigned mode);
// The same into a file the caller has just created itself and hands over open for writing
// (for a caller that chooses its name by what the creation answers).
[[nodiscard]] Result<void> copy_into_synced(const fs::path& from, Fd to, unsigned mode);

// The path without the separators that end it ("data/" -> "data"), so that a symbolic link
// named with a trailing slash is the link itself and not the folder it points to.
[[nodiscard]] fs::path without_trailing_separators(const fs::path& path);

// Removes a file, a link or a folder with everything in it, never following a symbolic link:
// a link (also one named with a trailing slash) goes itself, its target stays. Succeeds when
// nothing is there.
[[nodiscard]] Result<void> remove_all_in_place(const fs::path& path);

// Best-effort removals: every failure is ignored. Links are removed, never followed.
void remove_quietly(const fs::path& path);
void remove_all_quietly(const fs::path& path);

} // namespace vexmor::sys
