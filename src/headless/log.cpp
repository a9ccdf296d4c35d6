#include "headless/log.hpp"

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include <fmt/format.h>

#include "headless/paths.hpp"
#include "sys/files.hpp"

namespace vexmor::log {

namespace {

// The process-wide log file: a descriptor (-1 when none is open) behind one lock that is held
// only for one write or for exchanging the descriptor.
struct LogFile {
    std::mutex lock;
    int fd = -1;
    std::uint64_t game_bytes = 0; // of game output lines in this file
    std::uint64_t game_limit = GAME_OUTPUT_LOG_LIMIT;
    bool game_cut = false; // the line saying the rest is left out has been written
};

LogFile& log_file()
{
    // Never destroyed, so that a line logged during static destruction still finds a lock.
    static LogFile* file = new LogFile;
    return *file;
}

} // namespace

std::string time_of_day(std::chrono::system_clock::time_point now)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < 0)
        seconds = 0;
    auto of_day = seconds % 86400;
    return fmt::format("{:02}:{:02}:{:02}", of_day / 3600, (of_day / 60) % 60, of_day % 60);
}

std::string format_line(std::chrono::system_clock::time_point now, std::string_view tag, std::string_view message)
{
    return fmt::format("[{}] [{}] {}", time_of_day(now), tag, message);
}

void open_log_file(std::uint64_t game_output_limit)
{
    auto folder = paths::logs_dir();
    ignore_failure(sys::create_dirs(folder), "without it the log file does not open and lines are dropped");
    auto current = folder / "launcher.log";
    ignore_failure(sys::rename_file(current, folder / "launcher-previous.log"), "without the rotation the new file replaces the old one");

    auto& file = log_file();
    std::lock_guard guard(file.lock);
    // The new file goes in by a rename: whatever is still at the name when the rotation could
    // not happen (a link to somewhere outside the data directory, say) is replaced, never
    // written through.
    auto opened = sys::replace_with_empty_file(current, O_APPEND);
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = opened.ok() ? opened.release_value().release() : -1;
    file.game_bytes = 0;
    file.game_limit = game_output_limit;
    file.game_cut = false;
}

namespace {

std::string with_line_end(std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes.push_back('\n');
    return bytes;
}

} // namespace

void write_log_line(std::string_view line)
{
    auto bytes = with_line_end(line);
    auto& file = log_file();
    std::lock_guard guard(file.lock);
    if (file.fd >= 0)
        ignore_failure(sys::write_all(file.fd, bytes), "the next line tries again");
}

void write_game_line(std::string_view text)
{
    const auto now = std::chrono::system_clock::now();
    auto bytes = with_line_end(format_line(now, "game", text));
    auto& file = log_file();
    std::lock_guard guard(file.lock);
    if (file.fd < 0 || file.game_cut)
        return;
    if (bytes.size() > file.game_limit - std::min(file.game_bytes, file.game_limit)) {
        file.game_cut = true;
        bytes = with_line_end(format_line(now, "game",
            fmt::format("The rest of the game's output is left out of this file, which keeps at most {} of it per run",
                file.game_limit % (1024 * 1024) == 0 ? fmt::format("{} MiB", file.game_limit / (1024 * 1024))
                                                     : fmt::format("{} bytes", file.game_limit))));
    } else {
        file.game_bytes += bytes.size();
    }
    ignore_failure(sys::write_all(file.fd, bytes), "the next line tries again");
}

} // namespace vexmor::log
