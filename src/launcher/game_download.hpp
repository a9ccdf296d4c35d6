#pragma once
// The published game build downloaded behind the primary button: the click starts the
// verified download as a job and a task that shows its progress in the status
// line every 200 ms and applies the result. After a successful download the play state is
// recomputed, and the game-file build starts at once when Minecraft's files are missing.
// Everything but the worker runs on the main thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "headless/release/documents.hpp"
#include "launcher/launcher.hpp"
#include "sys/download.hpp"
#include "sys/result.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

inline constexpr auto DOWNLOAD_POLL_PERIOD = std::chrono::milliseconds(200);

using DownloadJob = ui::Job<Result<std::filesystem::path>>;

// The Download click: busy, "Downloading...", the log line with the size, then the job and its
// poll task. Does nothing without a pending release.
void start_download(Launcher& launcher, LauncherContext& cx);

// Worker body: the verified download to the version's executable path, ended early by the job's
// stop. Blocking.
[[nodiscard]] Result<std::filesystem::path> download_game_job(release::ReleaseEntry entry,
    sys::DownloadProgress& progress, std::stop_token stop);

// Main-thread task: looks at the job at once, then every 200 ms. While the job runs it shows the progress
// (when the Launcher exists); then it applies the result, or drops it once the Launcher is gone.
ui::Task<void> poll_download(ui::App& app, std::string version, DownloadJob job,
    std::shared_ptr<sys::DownloadProgress> progress, std::uint64_t size, ui::WeakEntity<Launcher> launcher);

// "Downloading Vexmor <version>: <percent>% (<received> of <size> MB)"; not logged.
void show_download_progress(Launcher& launcher, std::uint64_t received, std::uint64_t size, const std::string& version,
    std::uint64_t percent, LauncherContext& cx);

// The end of a download: the retry texts on failure (the pending release stays), otherwise
// the install line, no pending release, the play state, and the build when files are missing.
void apply_download(Launcher& launcher, Result<std::filesystem::path> result, const std::string& version,
    LauncherContext& cx);

} // namespace vexmor::launcher
