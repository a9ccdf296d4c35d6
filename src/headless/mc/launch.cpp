// The game process: its command line, its start and the readers of its two output pipes.
#include "headless/mc/launch.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include "headless/auth/accounts.hpp"
#include "headless/constants.hpp"
#include "headless/log.hpp"
#include "headless/paths.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"

namespace vexmor::mc {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

constexpr std::size_t READ_BUFFER = 8192;
// How long a wait for an exit lasts where the system gives no notice of it.
constexpr auto EXIT_POLL_PERIOD = std::chrono::milliseconds(100);
// Readers that were let go end at once; this only keeps a fault from holding the exit.
constexpr auto READERS_END_LIMIT = std::chrono::seconds(1);

// Hands one read's lines over to wherever the output goes, in one turn of the readers, so that
// the log file, the sink and the list see the lines of both streams in one order.
void deliver(GameOutput& output, std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::lock_guard turn(output.delivery_lock);
    if (output.stopped)
        return;
    if (output.to_log_file)
        for (const auto& line : lines)
            log::write_game_line(line);
    if (output.sink)
        output.sink(lines);
    if (output.kept_lines == 0)
        return;
    std::lock_guard guard(output.lock);
    for (auto& line : lines) {
        output.lines.push_back(std::move(line));
        if (output.lines.size() > output.kept_lines)
            output.lines.pop_front();
    }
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

// A game whose output this process still reads. Closing `let_go` (the write end of a pipe
// whose read end both readers watch) tells them to stop. `output_done` is the read end of a
// pipe whose write end only the two readers hold: it hangs up once both have ended. `exited`
// becomes readable when the game ends (none where the system gives no such notice).
struct RunningGame {
    pid_t pid;
    GameOutputHandle output;
    sys::Fd let_go;
    std::shared_ptr<const sys::Fd> output_done;
    std::shared_ptr<const sys::Fd> exited;
};

struct RunningGames {
    std::mutex lock;
    std::vector<RunningGame> games;
};

RunningGames& running_games()
{
    // Never destroyed: a reader may still look during static destruction.
    static RunningGames* games = new RunningGames;
    return *games;
}

// Blocks until one of `watched` is readable or hung up, or until `until` (without one, for
// ever). Descriptors of -1 are left out.
void wait_for_any(std::vector<pollfd>& watched, Deadline until)
{
    for (;;) {
        int timeout = -1;
        if (until) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - SteadyClock::now()).count();
            timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
        if (ready == 0 && until && SteadyClock::now() >= *until)
            return;
    }
}

// True when the descriptor is readable or hung up now.
bool is_ready(const sys::Fd& fd)
{
    pollfd watched { fd.get(), POLLIN, 0 };
    return ::poll(&watched, 1, 0) > 0;
}

Deadline earlier(Deadline a, Deadline b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

// Where the bytes end once a multi-byte sequence that a cut left unfinished is taken off.
std::size_t whole_sequences_end(std::string_view bytes)
{
    std::size_t continuation = 0;
    while (continuation < bytes.size() && continuation < 3
        && (static_cast<unsigned char>(bytes[bytes.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation == bytes.size())
        return bytes.size();
    auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - continuation]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > continuation + 1 ? bytes.size() - continuation - 1 : bytes.size();
}

} // namespace

std::vector<std::string> take_game_output(GameOutput& output)
{
    std::lock_guard guard(output.lock);
    std::vector<std::string> lines(std::make_move_iterator(output.lines.begin()), std::make_move_iterator(output.lines.end()));
    output.lines.clear();
    return lines;
}

bool game_output_ended(GameOutput& output)
{
    std::lock_guard guard(output.lock);
    return output.open_streams == 0;
}

void stop_game_output(GameOutput& output)
{
    std::lock_guard turn(output.delivery_lock);
    output.stopped = true;
}

GameWatch next_game_watch(const GameWatch& watch, const GameSeen& seen, SteadyClock::time_point now)
{
    if (watch.state == GameWatchState::Exited || watch.state == GameWatchState::Lost)
        return watch;
    switch (seen.wait) {
    case GameSeen::Wait::Running:
        return watch;
    case GameSeen::Wait::Failed:
        return { GameWatchState::Lost, watch.exit_seen_at };
    case GameSeen::Wait::Exited:
        break;
    }
    if (!watch.exit_seen_at)
        return { GameWatchState::Exiting, now };
    if (seen.output_ended || now - *watch.exit_seen_at >= EXIT_OUTPUT_GRACE)
        return { GameWatchState::Exited, watch.exit_seen_at };
    return { GameWatchState::Exiting, watch.exit_seen_at };
}

GameSeen look_at_game(GameProcess& game, bool output_ended)
{
    GameSeen seen;
    seen.output_ended = output_ended;
    if (game.exit_status) {
        seen.wait = GameSeen::Wait::Exited;
        return seen;
    }
    auto status = sys::process::try_wait(game.pid);
    if (!status.ok()) {
        seen.wait = GameSeen::Wait::Failed;
        seen.failure = status.error_text();
    } else if (status->has_value()) {
        game.exit_status = **status;
        seen.wait = GameSeen::Wait::Exited;
    }
    return seen;
}

void wait_for_game(pid_t pid, GameEvent event, Deadline until)
{
    std::shared_ptr<const sys::Fd> notice;
    {
        auto& games = running_games();
        std::lock_guard guard(games.lock);
        auto game = std::find_if(games.games.begin(), games.games.end(), [pid](const RunningGame& g) { return g.pid == pid; });
        if (game == games.games.end())
            return;
        notice = event == GameEvent::Exit ? game->exited : game->output_done;
    }
    if (!notice)
        until = earlier(until, SteadyClock::now() + EXIT_POLL_PERIOD);
    std::vector<pollfd> watched { { notice ? notice->get() : -1, POLLIN, 0 } };
    wait_for_any(watched, until);
}

std::string cut_line(std::string_view start, std::uint64_t left_out)
{
    const std::size_t end = whole_sequences_end(start);
    left_out += start.size() - end;
    return fmt::format("{}\u2026 [{} more bytes of this line left out]", start.substr(0, end), left_out);
}

void GameLineSplitter::add_to_line(std::string_view bytes)
{
    if (bytes.empty())
        return;
    m_ends_in_cr = bytes.back() == '\r';
    auto room = GAME_LINE_SHOWN_BYTES - std::min(GAME_LINE_SHOWN_BYTES, m_start.size());
    auto kept = std::min(room, bytes.size());
    m_start.append(bytes.substr(0, kept));
    m_left_out += bytes.size() - kept;
}

std::optional<std::string> GameLineSplitter::take_line(Ending ending)
{
    std::string start = std::exchange(m_start, std::string());
    std::uint64_t left_out = std::exchange(m_left_out, 0);
    // A carriage return belongs to the line end only right before a line feed; it is the kept
    // start's last byte, or the last one left out of a long line.
    if (std::exchange(m_ends_in_cr, false) && ending == Ending::LineFeed) {
        if (left_out > 0)
            --left_out;
        else
            start.pop_back();
    }
    if (left_out == 0) {
        if (!sys::is_valid_utf8(start))
            return std::nullopt;
        return start;
    }
    // The cut may split a sequence; that alone does not make the line other than text.
    if (!sys::is_valid_utf8(std::string_view(start).substr(0, whole_sequences_end(start))))
        return std::nullopt;
    return cut_line(start, left_out);
}

bool GameLineSplitter::add(std::string_view bytes, std::vector<std::string>& lines)
{
    if (m_not_text)
        return false;
    for (auto end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
        add_to_line(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        auto line = take_line(Ending::LineFeed);
        if (!line) {
            m_not_text = true;
            return false;
        }
        lines.push_back(std::move(*line));
    }
    add_to_line(bytes);
    return true;
}

std::optional<std::string> GameLineSplitter::finish()
{
    if (m_not_text || (m_start.empty() && m_left_out == 0))
        return std::nullopt;
    return take_line(Ending::EndOfStream);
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

Result<GameProcess> launch_game(const auth::Account& account, const fs::path& executable, const GameOutputHandle& output,
    const GameStarted& started)
{
    // The game gets absolute paths whatever the data directory was given as, so that its own
    // working directory does not change what they mean.
    std::error_code code;
    const fs::path data = fs::absolute(paths::data_dir(), code);
    const fs::path program = fs::absolute(executable, code);
    // A missing data directory makes the start itself fail, with its own text.
    ignore_failure(sys::create_dirs(data), "the start then fails with its own text");

    auto let_go = sys::process::make_pipe();
    if (!let_go.ok())
        return error("couldn't start {} ({})", program.string(), let_go.error_text());
    auto output_done = sys::process::make_pipe();
    if (!output_done.ok())
        return error("couldn't start {} ({})", program.string(), output_done.error_text());
    // The game outlives this process and its readers, whatever becomes of them: a write into
    // an output nobody reads any more fails for the game and what it starts, and ends neither.
    auto child = sys::process::spawn({ program, game_arguments(data, account), data, sys::process::BrokenPipe::Fails });
    if (!child.ok())
        return error("couldn't start {} ({})", program.string(), child.error_text());
    // Without a notice of the exit, waits for it only last a bounded time (wait_for_game).
    auto exit_notice = sys::process::exit_notice(child->pid);

    // Nothing of the game's output is read before this: whatever `started` records comes first.
    if (started)
        started(child->pid);
    auto watched = std::make_shared<const sys::Fd>(std::move(let_go->read));
    // Held by the two readers alone: the read end hangs up when the last of them has ended.
    auto done = std::make_shared<const sys::Fd>(std::move(output_done->write));
    {
        std::lock_guard guard(output->lock);
        output->open_streams += 2;
    }
    {
        auto& games = running_games();
        std::lock_guard guard(games.lock);
        games.games.push_back({ child->pid, output, std::move(let_go->write),
            std::make_shared<const sys::Fd>(std::move(output_done->read)),
            exit_notice.ok() ? std::make_shared<const sys::Fd>(exit_notice.release_value()) : nullptr });
    }
    sys::start_detached([pipe = std::move(child->standard_output), output, watched, done]() mutable {
        read_game_output(std::move(pipe), output, watched);
    });
    sys::start_detached([pipe = std::move(child->standard_error), output, watched, done = std::move(done)]() mutable {
        read_game_output(std::move(pipe), output, watched);
    });
    return GameProcess { std::nullopt, child->pid };
}

void read_game_output(sys::process::Fd pipe, GameOutputHandle output, std::shared_ptr<const sys::Fd> let_go)
{
    StreamEnd end_of_stream { *output };
    GameLineSplitter splitter;
    std::vector<std::string> lines;
    // Once a line is not text, the rest of the stream is only drained: closing the pipe
    // instead would end the game by SIGPIPE at its next write.
    bool draining = false;
    char buffer[READ_BUFFER];
    pollfd watched[2] = { { pipe.get(), POLLIN, 0 }, { let_go ? let_go->get() : -1, POLLIN, 0 } };
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents != 0)
            return; // let go: what is still in the pipe is nobody's to show
        ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        if (draining)
            continue;
        lines.clear();
        draining = !splitter.add(std::string_view(buffer, static_cast<std::size_t>(n)), lines);
        deliver(*output, lines);
    }
    // Text after the last line feed is a last line of its own.
    if (auto last = splitter.finish()) {
        lines.clear();
        lines.push_back(std::move(*last));
        deliver(*output, lines);
    }
}

void let_go_of_game(pid_t pid)
{
    auto& games = running_games();
    std::lock_guard guard(games.lock);
    // Dropping the write end wakes both readers of that game.
    std::erase_if(games.games, [pid](const RunningGame& game) { return game.pid == pid; });
}

void wait_for_running_games()
{
    struct Waiting {
        GameProcess game;
        std::shared_ptr<const sys::Fd> output_done;
        std::shared_ptr<const sys::Fd> exited;
        GameWatch watch;
    };
    std::vector<Waiting> waiting;
    std::vector<GameOutputHandle> outputs;
    {
        auto& games = running_games();
        std::lock_guard guard(games.lock);
        for (const auto& game : games.games) {
            waiting.push_back({ GameProcess { std::nullopt, game.pid }, game.output_done, game.exited, {} });
            outputs.push_back(game.output);
        }
    }
    std::vector<std::shared_ptr<const sys::Fd>> let_go;
    while (!waiting.empty()) {
        const auto now = SteadyClock::now();
        // Nobody shows these lines any more; where the output goes to the log file they are
        // there already.
        for (const auto& output : outputs)
            (void)take_game_output(*output);
        for (std::size_t i = 0; i < waiting.size();) {
            auto& game = waiting[i];
            GameSeen seen = look_at_game(game.game, is_ready(*game.output_done));
            if (seen.wait == GameSeen::Wait::Failed)
                seen.wait = GameSeen::Wait::Exited;
            game.watch = next_game_watch(game.watch, seen, now);
            // Only the lines are left to care for: a game whose output has ended is done, also
            // while it runs on.
            if (seen.output_ended || game.watch.state == GameWatchState::Exited) {
                let_go_of_game(game.game.pid);
                let_go.push_back(std::move(game.output_done));
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
        // Until the next thing that can settle a game: an output's end, an exit, a grace's end.
        std::vector<pollfd> watched;
        Deadline until;
        for (const auto& game : waiting) {
            watched.push_back({ game.output_done->get(), POLLIN, 0 });
            if (game.watch.state == GameWatchState::Exiting) {
                until = earlier(until, *game.watch.exit_seen_at + EXIT_OUTPUT_GRACE);
            } else if (game.exited) {
                watched.push_back({ game.exited->get(), POLLIN, 0 });
            } else {
                until = earlier(until, SteadyClock::now() + EXIT_POLL_PERIOD);
            }
        }
        if (!waiting.empty())
            wait_for_any(watched, until);
    }
    // The readers that were let go finish their last line in the log file before the process ends.
    const auto limit = SteadyClock::now() + READERS_END_LIMIT;
    for (const auto& done : let_go) {
        std::vector<pollfd> watched { { done->get(), POLLIN, 0 } };
        wait_for_any(watched, limit);
    }
}

} // namespace vexmor::mc
