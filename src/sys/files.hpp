#pragma once
// Files and folders with the launcher's error texts (system error text on failure).
// Every function is safe to call from any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.hpp"

namespace vexmor::sys {

namespace fs = std::filesystem;

// The sibling of a file used while it is written or moved aside: the text after the last '.'
// of the name is replaced by the extension (a leading '.' does not count); a name without one
// gets '.' and the extension. "vexmor-launcher-0.2.0" + "part" -> "vexmor-launcher-0.2.part".
[[nodiscard]] fs::path with_replaced_extension(const fs::path& path, std::string_view extension);

// Reads a whole file. A missing file fails like any other (callers that treat it as "nothing
// there" check `is_not_found`).
[[nodiscard]] Result<std::string> read_file(const fs::path& path);
[[nodiscard]] bool is_not_found(const fs::path& path);

// Creates or truncates the file and writes the bytes (mode 0666 before the process mask).
[[nodiscard]] Result<void> write_file(const fs::path& path, std::string_view bytes);

// Writes all of the bytes to an open file descriptor, retrying after interruptions.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);

// Creates a folder with its parents (0777 before the process mask); an existing one is fine.
[[nodiscard]] Result<void> create_dirs(const fs::path& path);

// Renames, replacing the destination.
[[nodiscard]] Result<void> rename_file(const fs::path& from, const fs::path& to);

// Sets the permission bits; failures are returned, most callers ignore them.
Result<void> set_mode(const fs::path& path, unsigned mode);

// The running executable as the system reports it (not canonicalised further).
[[nodiscard]] Result<fs::path> executable_path();

// The running process's arguments after the program name, as the system reports them, each
// as text (invalid UTF-8 replaced). Empty when they cannot be read.
[[nodiscard]] std::vector<std::string> process_arguments();

// Copies `from` into `to`, created or truncated with the permission bits `mode` (before the
// process mask), and flushes it to the disk before returning, so that a rename of `to` that
// follows can only ever publish the whole file. A failure leaves `to` in an unknown state.
[[nodiscard]] Result<void> copy_file_synced(const fs::path& from, const fs::path& to, unsigned mode);

// Best-effort removals: every failure is ignored.
void remove_quietly(const fs::path& path);
void remove_all_quietly(const fs::path& path);

} // namespace vexmor::sys
