#pragma once
// The release check of one main window: once, right after the window opens, a worker asks the
// release server for the signed manifest and the signed news; the answer is applied to the
// Launcher on the main thread in one update (news column, log lines, the update window for a
// newer launcher, the pending game release, then the play state). There is no re-check and no
// retry. The worker touches no window state.

#include <chrono>
#include <stop_token>
#include <vector>

#include "headless/news.hpp"
#include "headless/release/documents.hpp"
#include "launcher/launcher.hpp"
#include "sys/result.hpp"
#include "ui/entity.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::launcher {

// The two independent outcomes of one check; neither influences the other.
struct ReleaseCheckResult {
    Result<std::vector<news::NewsPost>> news;
    Result<release::ReleaseManifest> manifest;
};

inline constexpr auto RELEASE_CHECK_POLL_PERIOD = std::chrono::milliseconds(100);

// Worker body: the manifest (mirror refresh, fetch, signature), then the news, whatever the
// manifest's outcome was. Blocking; writes only the caches on disk. A stop requested through
// `stop` ends it at once: both outcomes fail with sys::STOPPED_TEXT, and nothing not yet
// received by then reaches the caches.
[[nodiscard]] ReleaseCheckResult check_releases_job(std::stop_token stop = {});

using ReleaseCheckJob = ui::Job<Result<ReleaseCheckResult>>;

// Main-thread task: looks at the job at once, then every 100 ms; applies the result when the
// Launcher still exists, drops it otherwise, and ends. A job that failed unexpectedly is
// applied as that failure of both the manifest and the news.
ui::Task<void> poll_release_check(ui::App& app, ReleaseCheckJob job, ui::WeakEntity<Launcher> launcher);

// Applies one result, in this order: the news, the manifest's verdict, the launcher entry, the
// game entry, then the play state (offline exactly when the manifest failed) and a repaint.
void apply_release_check(Launcher& launcher, ReleaseCheckResult result, ui::Context<Launcher>& cx);

// Starts the job and its poll task for this window's Launcher.
void start_release_check(ui::App& app, ui::WeakEntity<Launcher> launcher);

} // namespace vexmor::launcher
