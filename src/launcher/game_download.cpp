/*
 * Runs the game download behind the play button. start_download copies the pending release entry,
 * marks play busy and starts a ui job that downloads while updating a shared DownloadProgress
 * counter. It then spawns poll_download on the main thread. That task reads the byte count without
 * a lock each period, turns it into a percent and status text, and finally passes the result to
 * apply_download. On success the pending release is cleared, the play state is recomputed, and a
 * build starts at once when that state asks for one.
 */
#include "launcher/game_download.hpp"

#include <fmt/format.h>

#include "headless/release/files.hpp"
#include "launcher/game_build.hpp"
#include "launcher/play.hpp"
#include "sys/download.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

void start_download(Launcher& launcher, LauncherContext& cx)
{
    if (!launcher.play.pending_release)
        return;
    // The entry is copied, so the worker keeps its own even if the pending release is reset later.
    release::ReleaseEntry entry = *launcher.play.pending_release;
    launcher.play.busy = true;
    launcher.play.button_label = "Downloading...";
    // The status line stays until the poll task's first sample replaces it.
    launcher.log("updates", fmt::format("Downloading Vexmor {} ({} MB)", entry.version, sys::megabytes_text(entry.size)));
    cx.notify();

    auto progress = std::make_shared<sys::DownloadProgress>();
    auto& app = cx.app();
    auto job = app.start_job(
        [entry, progress](std::stop_token stop) { return download_game_job(entry, *progress, std::move(stop)); });
    app.spawn(poll_download(app, entry.version, std::move(job), std::move(progress), entry.size, cx.weak_entity()));
}

Result<std::filesystem::path> download_game_job(release::ReleaseEntry entry, sys::DownloadProgress& progress,
    std::stop_token stop)
{
    return release::download_game(entry, progress, nullptr, std::move(stop));
}

ui::Task<void> poll_download(ui::App& app, std::string version, DownloadJob job,
    std::shared_ptr<sys::DownloadProgress> progress, std::uint64_t size, ui::WeakEntity<Launcher> launcher)
{
    auto show_progress = [&] {
        std::uint64_t received = progress->bytes.load();
        // 45 000 000 of 90 000 000 bytes gives 50, shown as "50% (45.0 of 90.0 MB)".
        std::uint64_t percent = sys::download_percent(received, size);
        launcher.update(app, [&](Launcher& l, LauncherContext& cx) {
            show_download_progress(l, received, size, version, percent, cx);
        });
    };
    auto result = co_await job.every(DOWNLOAD_POLL_PERIOD, show_progress);
    launcher.update(app, [&](Launcher& l, LauncherContext& cx) { apply_download(l, std::move(result), version, cx); });
}

void show_download_progress(Launcher& launcher, std::uint64_t received, std::uint64_t size, const std::string& version,
    std::uint64_t percent, LauncherContext& cx)
{
    launcher.play.status = fmt::format("Downloading Vexmor {}: {}% ({} of {} MB)", version, percent,
        sys::megabytes_text(received), sys::megabytes_text(size));
    cx.notify();
}

void apply_download(Launcher& launcher, Result<std::filesystem::path> result, const std::string& version,
    LauncherContext& cx)
{
    launcher.play.busy = false;
    if (!result.ok()) {
        // The pending release and the Download action stay, so the next click tries again.
        launcher.log("error", fmt::format("Downloading Vexmor {} failed: {}", version, result.error_text()));
        launcher.play.status = "Downloading failed (see the Vexmor Log)";
        launcher.play.button_label = fmt::format("Retry download of {}", version);
    } else {
        launcher.log("updates", fmt::format("Vexmor {} installed in {}", version, result->string()));
        launcher.play.pending_release.reset();
        refresh_play_state(launcher);
        // Busy was cleared above, so start_build's guard lets the chained build start when the
        // fresh install still lacks Minecraft's files.
        if (launcher.play.action == PlayAction::Build)
            start_build(launcher, cx);
    }
    cx.notify();
}

} // namespace vexmor::launcher
