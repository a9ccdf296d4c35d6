// The game process: its command line, its start and the readers of its two output pipes.
#include "mc.hpp"

#include <cerrno>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "auth.hpp"
#include "constants.hpp"
#include "paths.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/text.hpp"

namespace vexmor::mc {

namespace {

constexpr std::size_t READ_BUFFER = 8192;

void append_line(GameOutput& output, std::string line)
{
    std::lock_guard guard(output.lock);
    output.lines.push_back(std::move(line));
}

// Counts one reader's stream out of its GameOutput however the reader ends.
struct StreamEnd {
    GameOutput& output;
    ~StreamEnd()
    {
        std::lock_guard guard(output.lock);
        if (output.open_streams > 0)
            --output.open_streams;
    }
};

} // namespace

std::vector<std::string> take_game_output(GameOutput& output)
{
    std::lock_guard guard(output.lock);
    std::vector<std::string> lines;
    lines.swap(output.lines);
    return lines;
}

bool game_output_ended(GameOutput& output)
{
    std::lock_guard guard(output.lock);
    return output.open_streams == 0;
}

std::vector<std::string> game_arguments(const fs::path& data, const auth::Account& account)
{
    return {
        "--gameDir", data.string(),
        "--assetsDir", (data / "assets").string(),
        "--assetIndex", std::string(ASSET_INDEX_ID),
        "--version", std::string(MINECRAFT_VERSION),
        "--username", account.name,
        "--uuid", account.uuid,
        "--accessToken", account.token,
        "--userType", "msa",
    };
}

Result<GameProcess> launch_game(const auth::Account& account, const fs::path& executable, const GameOutputHandle& output)
{
    // The game gets absolute paths whatever the data directory was given as, so that its own
    // working directory does not change what they mean.
    std::error_code code;
    const fs::path data = fs::absolute(paths::data_dir(), code);
    const fs::path program = fs::absolute(executable, code);
    // A missing data directory makes the start itself fail, with its own text.
    (void)sys::create_dirs(data);

    auto child = sys::process::spawn({ program, game_arguments(data, account), data });
    if (!child.ok())
        return error("couldn't start {} ({})", program.string(), child.error_text());

    {
        std::lock_guard guard(output->lock);
        output->open_streams += 2;
    }
    try {
        std::thread(read_game_output, std::move(child->standard_output), output).detach();
        std::thread(read_game_output, std::move(child->standard_error), output).detach();
    } catch (const std::system_error&) {
        sys::fatal("failed to spawn thread");
    }
    return GameProcess { std::nullopt, child->pid };
}

void read_game_output(sys::process::Fd pipe, GameOutputHandle output)
{
    StreamEnd end_of_stream { *output };
    std::string pending;
    // Once a line is not text, the rest of the stream is only drained: closing the pipe
    // instead would end the game by SIGPIPE at its next write.
    bool draining = false;
    char buffer[READ_BUFFER];
    for (;;) {
        ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (draining)
            continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!sys::is_valid_utf8(line)) {
                draining = true;
                break;
            }
            append_line(*output, std::string(line));
            start = end + 1;
        }
        if (draining)
            pending = std::string();
        else
            pending.erase(0, start);
    }
    // Text after the last line feed is a last line of its own.
    if (!draining && !pending.empty() && sys::is_valid_utf8(pending))
        append_line(*output, std::move(pending));
}

} // namespace vexmor::mc
