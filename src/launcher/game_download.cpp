#include "launcher/game_download.hpp"

#include <fmt/format.h>

#include "launcher/build_in_window.hpp"
#include "launcher/play.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

namespace {

constexpr double BYTES_PER_MB = 1'000'000.0;

double megabytes(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / BYTES_PER_MB;
}

} // namespace

void start_download(Launcher& launcher, LauncherContext& cx)
{
    if (!launcher.pending_release)
        return;
    release::ReleaseEntry entry = *launcher.pending_release;
    launcher.busy = true;
    launcher.button_label = "Downloading...";
    // The status line stays until the poll task's first sample replaces it.
    launcher.log("updates", fmt::format("Downloading Vexmor {} ({:.1f} MB)", entry.version, megabytes(entry.size)));
    cx.notify();

    auto progress = std::make_shared<jobs::DownloadProgress>();
    auto& app = cx.app();
    auto job = app.start_job([entry, progress] { return download_game_job(entry, *progress); });
    app.spawn(poll_download(app, entry.version, std::move(job), std::move(progress), entry.size, cx.weak_entity()))
        .detach();
}

Result<std::filesystem::path> download_game_job(release::ReleaseEntry entry, jobs::DownloadProgress& progress)
{
    return release::download_game(entry, progress);
}

ui::Task<void> poll_download(ui::App& app, std::string version, DownloadJob job,
    std::shared_ptr<jobs::DownloadProgress> progress, std::uint64_t size, ui::WeakEntity<Launcher> launcher)
{
    auto show_progress = [&] {
        std::uint64_t received = progress->bytes.load();
        std::uint64_t percent = download_percent(received, size);
        launcher.update(app, [&](Launcher& l, LauncherContext& cx) {
            show_download_progress(l, received, size, version, percent, cx);
        });
    };
    auto result = co_await job.every(DOWNLOAD_POLL_PERIOD, show_progress);
    launcher.update(app, [&](Launcher& l, LauncherContext& cx) { apply_download(l, std::move(result), version, cx); });
}

std::uint64_t download_percent(std::uint64_t received, std::uint64_t size)
{
    if (size == 0)
        return 0;
    // Wide enough that received * 100 cannot wrap for any 64-bit count.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 100 / size);
}

void show_download_progress(Launcher& launcher, std::uint64_t received, std::uint64_t size, const std::string& version,
    std::uint64_t percent, LauncherContext& cx)
{
    launcher.status = fmt::format("Downloading Vexmor {}: {}% ({:.1f} of {:.1f} MB)", version, percent, megabytes(received),
        megabytes(size));
    cx.notify();
}

void apply_download(Launcher& launcher, Result<std::filesystem::path> result, const std::string& version,
    LauncherContext& cx)
{
    launcher.busy = false;
    if (!result.ok()) {
        // The pending release and the Download action stay, so the next click tries again.
        launcher.log("error", fmt::format("Downloading Vexmor {} failed: {}", version, result.error_text()));
        launcher.status = "Downloading failed (see the Vexmor Log)";
        launcher.button_label = fmt::format("Retry download of {}", version);
    } else {
        launcher.log("updates", fmt::format("Vexmor {} installed in {}", version, result->string()));
        launcher.pending_release.reset();
        refresh_play_state(launcher, Offline::No);
        if (launcher.play_action == PlayAction::Build)
            start_build(launcher, cx);
    }
    cx.notify();
}

} // namespace vexmor::launcher
