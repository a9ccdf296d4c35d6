#pragma once
// The launcher's log file: one process-wide file, logs/launcher.log in the data directory, with
// the previous run's file kept beside it as launcher-previous.log. Each event is one line
// "[hh:mm:ss] [tag] message", written at once without buffering so that a crash loses nothing.
// Logging never fails its caller: a file that cannot be opened or written is skipped silently.
// The window's own list of lines lives in the Launcher entity (launcher::Launcher::log_tab).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "build_settings.hpp"

namespace vexmor::log {

// How much of the game's output one run's launcher.log takes, so that a game that writes
// without pause for hours cannot fill the disk (the build setting VEXMOR_GAME_LOG_LIMIT_MIB).
inline constexpr std::uint64_t GAME_OUTPUT_LOG_LIMIT = std::uint64_t(VEXMOR_BUILD_GAME_LOG_LIMIT_MIB) * 1024 * 1024;

// "hh:mm:ss" of the UTC time of day of a wall-clock instant; 00:00:00 before 1970. Thread-safe.
[[nodiscard]] std::string time_of_day(std::chrono::system_clock::time_point now);

// "[{time of day}] [{tag}] {message}". Thread-safe.
[[nodiscard]] std::string format_line(std::chrono::system_clock::time_point now, std::string_view tag,
    std::string_view message);

// Rotates launcher.log to launcher-previous.log and opens a new, empty launcher.log, replacing
// the file open before, with room for `game_output_limit` bytes of game output lines. When it
// cannot be created, file logging stays off until the next call. Thread-safe (takes the
// log-file lock only to exchange the file).
void open_log_file(std::uint64_t game_output_limit = GAME_OUTPUT_LOG_LIMIT);

// Appends the line and "\n" to the open log file in one write; nothing when none is open.
// Thread-safe: lines of concurrent writers never interleave.
void write_log_line(std::string_view line);

// Writes one line of the game's output, stamped now under the tag "game", while the game's
// lines in this file stay within the limit of open_log_file; the first line that would go
// over it is replaced by one line saying that the rest is left out, and later ones are
// dropped. The launcher's own lines do not count and are never dropped. Thread-safe.
void write_game_line(std::string_view text);

} // namespace vexmor::log
