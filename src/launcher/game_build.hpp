#pragma once
// Minecraft's files built behind the primary button: start_build runs the build job as a job
// and a task that samples the build's status every 200 ms into the status
// line (and each step, but not the asset counter, into the log), then applies the outcome.
// Everything but the worker runs on the main thread.

#include <chrono>
#include <memory>
#include <string>

#include "headless/mc/build.hpp"
#include "launcher/launcher.hpp"
#include "sys/result.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

inline constexpr auto BUILD_POLL_PERIOD = std::chrono::milliseconds(200);

// Does nothing while a download, build or launch runs; otherwise busy, "Building...",
// "Building: starting", the log line, then the job and its poll task.
void start_build(Launcher& launcher, LauncherContext& cx);

// Main-thread task: looks at once, then every 200 ms; while the job runs it shows the sampled
// status (when the Launcher exists); then it applies the result, or drops it once the
// Launcher is gone.
ui::Task<void> poll_build(ui::App& app, ui::Job<Result<void>> job, std::shared_ptr<mc::BuildStatus> status,
    ui::WeakEntity<Launcher> launcher);

// A sampled status: ignored when its text is empty or already shown; logged unless it is the
// asset counter; shown in the status line with a repaint.
void show_build_status(Launcher& launcher, const mc::BuildProgress& progress, LauncherContext& cx);

// The end of a build: the play state after a success, "Retry build" after a failure.
void apply_build(Launcher& launcher, Result<void> result, LauncherContext& cx);

} // namespace vexmor::launcher
