#pragma once
// The game's process: started with the account's identity in the data directory, its output
// read into lines by threads of its own, and followed to its end by one rule that the command
// line, the window and the time after the last window share.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/process.hpp"
#include "sys/result.hpp"

namespace vexmor::auth {
struct Account;
}

namespace vexmor::mc {

namespace fs = std::filesystem;

// What of the game's output is kept in memory: the lines the log tab can show, each with its
// shown part bounded.
inline constexpr std::size_t GAME_OUTPUT_KEPT_LINES = 3000;
inline constexpr std::size_t GAME_LINE_SHOWN_BYTES = 16 * 1024;
// How long the output of a game that has exited is still read: a process the game left behind
// may hold its pipes open for as long as it likes.
inline constexpr std::chrono::milliseconds EXIT_OUTPUT_GRACE { 2000 };

// Takes the lines that one read of a stream finished, in order, as they arrive.
using GameLinesSink = std::function<void(const std::vector<std::string>& lines)>;

// The lines the game writes to its standard output and error, in the order they arrived,
// without line ends. The readers hand over each read's lines at once: to launcher.log when
// to_log_file is set (so they are kept also when they come faster than anyone takes them, or
// after the window has gone), to the sink when there is one, and into the list, where only the
// newest kept_lines wait for whoever shows them (the window's log tab shows no more; the
// command line prints every line through its sink and keeps none). The readers take turns under
// delivery_lock, so the log file, the sink and the list all see one order, and hand over
// nothing once stopped is set (stop_game_output). A line longer than GAME_LINE_SHOWN_BYTES keeps
// its start and says how much was left out. open_streams counts the readers still running, so
// that a watcher can tell the game's last line has arrived (its exit alone does not say so: the
// readers may still be behind). to_log_file, kept_lines and sink are set before the first launch
// and never change afterwards.
struct GameOutput {
    std::mutex lock; // guards lines and open_streams
    std::deque<std::string> lines;
    unsigned open_streams = 0;
    bool to_log_file = false;
    std::size_t kept_lines = GAME_OUTPUT_KEPT_LINES;
    GameLinesSink sink;
    std::mutex delivery_lock; // guards stopped; held by a reader for one hand-over
    bool stopped = false;
};
using GameOutputHandle = std::shared_ptr<GameOutput>;
// Takes every line collected so far, leaving the list empty. Thread-safe.
[[nodiscard]] std::vector<std::string> take_game_output(GameOutput& output);
// True once every stream handed to a reader has reached its end (or failed). Thread-safe.
[[nodiscard]] bool game_output_ended(GameOutput& output);
// From its return on, no line of `output` goes anywhere any more; a hand-over under way is
// finished first, so this waits as long as the sink takes for one read's lines. The readers go
// on reading, and dropping what they read, until their streams end or they are let go.
// Thread-safe.
void stop_game_output(GameOutput& output);

// The start of a line that was too long to keep whole, cut between whole UTF-8 sequences, and
// the mark that says how many bytes were left out.
[[nodiscard]] std::string cut_line(std::string_view start, std::uint64_t left_out);

// Cuts one stream of the game's output into lines as its bytes arrive, in reads of any size.
// A line ends at a line feed, which goes together with one carriage return right before it;
// the text after the last line feed at the end of the stream is a last line as it is, a
// carriage return that ends it included. A line keeps its first GAME_LINE_SHOWN_BYTES (see
// cut_line); its line end never counts as left out. The first line that is not UTF-8 ends the
// lines of the stream. One per stream; not thread-safe.
class GameLineSplitter {
public:
    // Appends to `lines` each line that `bytes` finishes, in order. False from the first line
    // that is not text on: the rest of the stream is then nobody's to show.
    bool add(std::string_view bytes, std::vector<std::string>& lines);
    // At the end of the stream: the text after its last line feed, when there is any.
    [[nodiscard]] std::optional<std::string> finish();

private:
    enum class Ending { LineFeed, EndOfStream };
    void add_to_line(std::string_view bytes);
    [[nodiscard]] std::optional<std::string> take_line(Ending ending);

    std::string m_start;          // the line's first GAME_LINE_SHOWN_BYTES
    std::uint64_t m_left_out = 0; // and how many bytes came after them
    bool m_ends_in_cr = false;    // the line's last byte so far is a carriage return
    bool m_not_text = false;
};

// A started game. Its input is the null device and its outputs belong to the reader threads,
// so it holds no handles; exit_status caches the raw wait status once an exit has been seen.
struct GameProcess {
    std::optional<int> exit_status;
    pid_t pid = -1;
};

// Following a game to its end, the one rule for the command line, the window and the time
// after the last window: an exit is reported at a look after the one that first saw it, once
// the game's output has ended (its last lines are out) or EXIT_OUTPUT_GRACE after the exit was
// first seen, whichever comes first; a wait for the game that fails loses it at once. The look
// after the first gives a watcher that takes the lines before it looks at the exit the lines
// that arrived in between.

// What one look at a started game found.
struct GameSeen {
    enum class Wait : std::uint8_t {
        Running,
        Exited, // now, or at an earlier look
        Failed,
    };
    Wait wait = Wait::Running;
    bool output_ended = false; // every stream of it has ended, so its last line is out
    std::string failure;       // why the wait failed
};

enum class GameWatchState : std::uint8_t {
    Running,
    Exiting, // the exit is seen; its last lines may still be on their way
    Exited,  // report the exit now
    Lost,    // the game can no longer be waited for
};

// What a watcher keeps between looks.
struct GameWatch {
    GameWatchState state = GameWatchState::Running;
    std::optional<std::chrono::steady_clock::time_point> exit_seen_at;
};

// The watch after a look at `now`: pure. Exited and Lost are final.
[[nodiscard]] GameWatch next_game_watch(const GameWatch& watch, const GameSeen& seen,
    std::chrono::steady_clock::time_point now);

// Asks without blocking whether the game has exited (the status is cached in `game`, so a later
// look does not wait again) and pairs the answer with `output_ended`, which the caller knows.
[[nodiscard]] GameSeen look_at_game(GameProcess& game, bool output_ended);

// What a watcher waits for between two looks.
enum class GameEvent : std::uint8_t {
    Exit,      // the game's process has ended
    OutputEnd, // every stream of its output has ended
};

// Blocks until `event` has happened to the game `pid` (already happened: returns at once), or
// until `until` when one is given. Returns at once for a pid this process did not start or has
// let go of. Where the system cannot say when a process ends, a wait for Exit lasts at most
// 100 ms. Thread-safe.
void wait_for_game(pid_t pid, GameEvent event,
    std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

// The game's arguments after the program name, with `data` as the game and assets folders.
[[nodiscard]] std::vector<std::string> game_arguments(const fs::path& data, const auth::Account& account);

// Called with the pid of a game that has just started, before any line of it can arrive.
using GameStarted = std::function<void(pid_t pid)>;

// Starts the game build at `executable` with the account's identity, in the data directory
// (made absolute first), calls `started` (when given), then starts one detached reader thread
// per output pipe handing lines to `output`. The game counts as running for this process until
// let_go_of_game. Failure: "couldn't start <program> (<system error text>)". Blocking only for
// the start.
[[nodiscard]] Result<GameProcess> launch_game(const auth::Account& account, const fs::path& executable,
    const GameOutputHandle& output, const GameStarted& started = {});

// Reader-thread body: hands each line of the pipe to `output` until the end of the stream, a
// read error, or `let_go` (the read end of a pipe) reporting that its other end was closed.
// From the first line that is not UTF-8 on, the rest of the stream is read and dropped, so that
// the game never writes into a closed pipe. Closes the pipe and counts its stream out of
// `output.open_streams` (which the starter counted in) when it ends.
void read_game_output(sys::process::Fd pipe, GameOutputHandle output, std::shared_ptr<const sys::Fd> let_go);

// Lets go of the output pipes of a game this process started: its readers end, also when
// processes the game left behind still hold the pipes' other ends (they keep running; nobody
// reads what they write any more). Nothing for any other pid. Thread-safe.
void let_go_of_game(pid_t pid);

// For the time after the last window: blocks until every game this process started and has
// not let go of is done, that is, its output has ended, or the watch's rule reports its exit (a
// wait that fails counts as the exit here: a closed window's watch may have reaped the game);
// lets go of each and reaps it when it can. Lines still go wherever their GameOutput sends
// them meanwhile. Main thread, with no watch running.
void wait_for_running_games();

} // namespace vexmor::mc
