#pragma once
// Minecraft 1.8.9's files and the game process. The files come from Mojang's servers: the
// version manifest leads to 1.8.9's version document, which names the client jar and the asset
// index "1.8", which names every asset object. Each file is accepted only when its SHA-1 matches
// the one its document names; the build writes its marker only after everything is in place.
// Blocking functions run on worker threads (or the command line's main thread); each says so.

#include <atomic>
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

#include "sys/json.hpp"
#include "sys/process.hpp"
#include "sys/result.hpp"

namespace vexmor::auth {
struct Account;
}

namespace vexmor::sys::http {
class Session;
}

namespace vexmor::mc {

namespace fs = std::filesystem;

inline constexpr std::uint64_t MOJANG_TIMEOUT_SECS = 300;
inline constexpr std::size_t MOJANG_BODY_LIMIT = 32 * 1024 * 1024;
// The 1.8 asset index is about 80 KB; its parsed form takes some eighty times the file's size,
// so a larger file is refused before it is read whole.
inline constexpr std::size_t ASSET_INDEX_READ_LIMIT = 4 * 1024 * 1024;
inline constexpr unsigned ASSET_WORKER_COUNT = 8;
inline constexpr unsigned ASSET_ATTEMPTS = 3;

// One usable entry of the asset index: its SHA-1 (plain lower-case hexadecimal, so it is safe
// as a file name) and its size (0 = unknown).
struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;
};

// Paths under the data directory.
[[nodiscard]] fs::path client_jar_path();   // versions/1.8.9/1.8.9.jar
[[nodiscard]] fs::path assets_dir();        // assets
[[nodiscard]] fs::path asset_index_path();  // assets/indexes/1.8.json
[[nodiscard]] fs::path built_marker_path(); // assets/vexmor-built
// assets/objects/<first two digits>/<hash>; the hash must have passed read_asset_object.
[[nodiscard]] fs::path asset_object_path(std::string_view hash);

// GETs a JSON document of Mojang's (at most MOJANG_BODY_LIMIT bytes), over `session`'s kept
// connection when one is given. Blocking; any thread (a session: one thread at a time).
[[nodiscard]] Result<sys::Json> fetch_mojang_json(const std::string& url, sys::http::Session* session = nullptr);

// The string under `key` of an object; "Mojang's version file has no <key>" otherwise.
[[nodiscard]] Result<std::string> required_str(const sys::Json& value, std::string_view key);

// One value of the index's "objects"; nothing for a malformed entry (a hash that is not at
// least two lower-case hexadecimal digits, a size that is not an integer of 0 or more).
[[nodiscard]] std::optional<AssetObject> read_asset_object(const sys::Json& entry);

// Downloads `url` to `dest` through its part file and moves it into place only when its SHA-1
// is `sha1`; a file already at `dest` with exactly `size` bytes (size not 0) is kept as it is.
// A failure removes the part file (except when only the final rename failed) and leaves dest
// alone. With a session the request reuses its connection, and any failure closes it, so that
// a retry starts on a new one; without one it has a client of its own. Blocking; any thread, as
// long as no two calls share a destination (nor a session at the same time).
[[nodiscard]] Result<void> download_verified(const std::string& url, const fs::path& dest, std::string_view sha1,
    std::uint64_t size, sys::http::Session* session = nullptr);

// Where a build is. Starting is the window's own status before the build has reported; the
// build goes through the others in this order.
enum class BuildPhase {
    NotStarted,
    Starting,
    LookingUp,
    DownloadingJar,
    DownloadingAssetList,
    Assets,
};

// One status of a build: its phase and, in the asset phase, how many of the total objects are
// done (both 0 in every other phase).
struct BuildProgress {
    BuildPhase phase = BuildPhase::NotStarted;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    friend bool operator==(const BuildProgress&, const BuildProgress&) = default;
};

// The status line of a progress, as the window and the command line show it: empty before the
// build has started, "Building: assets <done> of <total>" in the asset phase.
[[nodiscard]] std::string build_status_text(const BuildProgress& progress);

// The build's latest progress, shared by the build and whoever shows it.
struct BuildStatus {
    std::mutex lock;
    BuildProgress progress;
};
// Replaces the progress. Thread-safe.
void set_status(BuildStatus& status, BuildProgress progress);
// A copy of the progress. Thread-safe.
[[nodiscard]] BuildProgress read_status(BuildStatus& status);

// What the asset workers share while they run.
struct AssetQueue {
    std::vector<AssetObject> objects;
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> next { 0 };
    std::atomic<std::uint64_t> done { 0 };
    std::mutex error_lock;
    std::optional<std::string> first_error;
    BuildStatus* status = nullptr;
    std::string asset_base_url;
};

// Runs exactly ASSET_WORKER_COUNT workers over the queue and returns when all have ended.
void download_assets(AssetQueue& queue);
// One worker: claims objects until none are left or an error is recorded, all on one kept
// connection to the asset host (a new one after each failed attempt).
void asset_worker(AssetQueue& queue);

// The whole build: manifest, version document, jar (and its font sheet), index, objects, then
// the marker. Blocking; on a worker thread.
[[nodiscard]] Result<void> build_game_files(BuildStatus& status);

// True when a build has completed: the marker, the jar and the index are regular files.
// Cheap (three file-status calls); any thread.
[[nodiscard]] bool game_files_ready();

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
