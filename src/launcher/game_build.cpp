/*
 * Drives the game-file build from the play button. start_build marks play busy, starts the build
 * as a ui job that shares a BuildStatus with the worker, then spawns poll_build on the main
 * thread. poll_build reads that status each period and passes it through a weak handle to
 * show_build_status. It hands the final result to apply_build, which clears busy and either
 * refreshes the play state or offers a retry.
 */
#include "launcher/game_build.hpp"

#include <fmt/format.h>

#include "headless/constants.hpp"
#include "headless/mc/build_job.hpp"
#include "headless/paths.hpp"
#include "launcher/play.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

void start_build(Launcher& launcher, LauncherContext& cx)
{
    // The busy flag keeps a second job from starting while a download, build or launch runs.
    if (launcher.play.busy)
        return;
    launcher.play.busy = true;
    launcher.play.button_label = "Building...";
    launcher.play.status = mc::build_status_text({ mc::BuildPhase::Starting });
    launcher.log("build", fmt::format("Building Minecraft {}'s files into {}", MINECRAFT_VERSION, paths::data_dir().string()));
    cx.notify();

    auto status = std::make_shared<mc::BuildStatus>();
    auto& app = cx.app();
    auto job = app.start_job(
        [status](std::stop_token stop) mutable { return mc::build_job(std::move(status), std::move(stop)); });
    app.spawn(poll_build(app, std::move(job), std::move(status), cx.weak_entity()));
}

ui::Task<void> poll_build(ui::App& app, ui::Job<Result<void>> job, std::shared_ptr<mc::BuildStatus> status,
    ui::WeakEntity<Launcher> launcher)
{
    // The lambda captures by reference, but its targets live in the coroutine frame until the task
    // ends, so they stay valid across the await.
    auto show_status = [&] {
        auto progress = mc::read_status(*status);
        launcher.update(app, [&](Launcher& l, LauncherContext& cx) { show_build_status(l, progress, cx); });
    };
    auto result = co_await job.every(BUILD_POLL_PERIOD, show_status);
    launcher.update(app, [&](Launcher& l, LauncherContext& cx) { apply_build(l, std::move(result), cx); });
}

void show_build_status(Launcher& launcher, const mc::BuildProgress& progress, LauncherContext& cx)
{
    std::string text = mc::build_status_text(progress);
    // Returning early on unchanged text avoids a repeated log line and a repaint on every poll.
    if (text.empty() || text == launcher.play.status)
        return;
    // The asset phase updates the status for every object; the log keeps only the steps.
    if (progress.phase != mc::BuildPhase::Assets)
        launcher.log("build", text);
    launcher.play.status = std::move(text);
    cx.notify();
}

void apply_build(Launcher& launcher, Result<void> result, LauncherContext& cx)
{
    launcher.play.busy = false;
    if (result.ok()) {
        launcher.log("build", fmt::format("Minecraft {}'s files are ready", MINECRAFT_VERSION));
        // The build has just copied the game's font sheet: the preview looks for it again and
        // draws the nametag anew.
        launcher.nametag.font_checked = false;
        launcher.nametag.key.reset();
        refresh_play_state(launcher);
    } else {
        launcher.log("error", fmt::format("Building failed: {}", result.error_text()));
        launcher.play.button_label = "Retry build";
        launcher.play.status = "Building failed (see the Vexmor Log)";
        launcher.play.action = PlayAction::Build;
    }
    cx.notify();
}

} // namespace vexmor::launcher
