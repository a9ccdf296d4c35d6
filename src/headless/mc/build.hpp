#pragma once
// The game-file build: the version manifest leads to 1.8.9's version document, which names the
// client jar and the asset index "1.8", which names every asset object; eight workers fetch the
// objects, and the marker is written only after everything is in place. Its progress is shared
// with whoever shows it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "headless/mc/files.hpp"
#include "sys/result.hpp"

namespace vexmor::mc {

inline constexpr unsigned ASSET_WORKER_COUNT = 8;
inline constexpr unsigned ASSET_ATTEMPTS = 3;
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

// What the asset workers share while they run. The objects, total, status, base URL and stop
// are set before the workers start and only read while they run; next and done are atomic
// counters; error_lock guards first_error, and the status's own lock guards its progress. No
// two of these locks are ever held together.
struct AssetQueue {
    std::vector<AssetObject> objects;
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> next { 0 };
    std::atomic<std::uint64_t> done { 0 }; // raised under status->lock when there is a status
    std::mutex error_lock; // guards first_error
    std::optional<std::string> first_error;
    BuildStatus* status = nullptr;
    std::string asset_base_url;
    // The build's: once a stop is requested the workers start no object and end their requests.
    std::stop_token stop;
};

// Runs exactly ASSET_WORKER_COUNT workers over the queue and returns when all have ended.
void download_assets(AssetQueue& queue);
// One worker: claims objects until none are left, an error is recorded or a stop is requested
// (which records sys::STOPPED_TEXT), all on one kept connection to the asset host (a new one
// after each failed attempt). Each verified file is made durable and given its name on the
// worker's own finishing thread while the worker asks for its next one; an object counts as
// done once its file is in place, and the worker ends only after its last file is, stopped or
// not: a file is under its name only once it is whole.
void asset_worker(AssetQueue& queue);

// The whole build: manifest, version document, jar (and its font sheet), index, objects, then
// the marker. A stop requested through `stop` ends it promptly with sys::STOPPED_TEXT, the
// marker unwritten and every download's part file left as a kill would leave it. Blocking; on a
// worker thread.
[[nodiscard]] Result<void> build_game_files(BuildStatus& status, std::stop_token stop = {});

// True when a build has completed: the marker, the jar and the index are regular files.
// Cheap (three file-status calls); any thread.
[[nodiscard]] bool game_files_ready();

} // namespace vexmor::mc
