#include "launcher/game_watch.hpp"

#include <fmt/format.h>

#include "launcher/play.hpp"
#include "paths.hpp"
#include "release.hpp"
#include "sys/process.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

namespace {

// Reports the exit seen on an earlier tick.
void report_exit(Launcher& launcher)
{
    int status = *launcher.game_exit;
    launcher.game_exit.reset();
    if (status == 0) {
        launcher.log("game", "Vexmor exited normally");
        return;
    }
    launcher.log("error", fmt::format("Vexmor exited with {}; its crash report, if any, is in {}",
                              sys::process::exit_status_text(status), (paths::data_dir() / "crash-reports").string()));
}

// The game is gone: the launcher forgets it and the button offers what comes next.
bool finish_watch(Launcher& launcher, LauncherContext& cx)
{
    // Whatever the game left behind may hold its pipes for as long as it lives; the launcher
    // is done with them.
    mc::let_go_of_game(launcher.game->pid);
    launcher.game.reset();
    refresh_play_state(launcher, Offline::No);
    cx.notify();
    return true;
}

bool continue_watch(LauncherContext& cx)
{
    cx.notify();
    return false;
}

// An exit that has just been seen waits at least one tick, and then until the readers have
// delivered the game's last lines (the ones a player needs after a crash), within a bound.
bool exit_seen(Launcher& launcher, int status, LauncherContext& cx)
{
    if (!launcher.game_exit) {
        launcher.game_exit = status;
        launcher.exit_wait_ticks = 0;
        return continue_watch(cx);
    }
    if (!mc::game_output_ended(*launcher.game_output) && ++launcher.exit_wait_ticks < EXIT_OUTPUT_GRACE_TICKS)
        return continue_watch(cx);
    report_exit(launcher);
    return finish_watch(launcher, cx);
}

} // namespace

void start_game(Launcher& launcher, LauncherContext& cx)
{
    auto version = release::installed_game_version();
    if (!launcher.selected || !version)
        return;
    auth::Account account = *launcher.selected;
    launcher.busy = true;
    launcher.button_label = "Starting...";
    launcher.status = fmt::format("Starting Vexmor {}...", *version);
    launcher.log("game", fmt::format("Starting Vexmor {} for {}", *version, account.name));
    cx.notify();

    auto& app = cx.app();
    auto job = app.start_job([account = std::move(account), version = *version, output = launcher.game_output] {
        return launch_job(account, version, output);
    });
    app.spawn(poll_launch(app, std::move(job), cx.weak_entity()));
}

ui::Task<void> poll_launch(ui::App& app, ui::Job<Result<LaunchedGame>> job, ui::WeakEntity<Launcher> launcher)
{
    auto result = co_await job.every(LAUNCH_POLL_PERIOD);
    launcher.update(app, [&](Launcher& l, LauncherContext& cx) { apply_launch(l, std::move(result), cx); });
}

void apply_launch(Launcher& launcher, Result<LaunchedGame> result, LauncherContext& cx)
{
    launcher.busy = false;
    if (result.ok()) {
        auto launched = result.release_value();
        launcher.log("game", fmt::format("Vexmor started (process {})", launched.process.pid));
        // The played account with its new tokens, unless the player logged it out or picked
        // another one while the launch ran.
        if (launcher.selected && launcher.selected->uuid == launched.account.uuid)
            launcher.selected = std::move(launched.account);
        launcher.game = launched.process;
        launcher.game_exit.reset();
        launcher.button_label = "Playing...";
        launcher.status = "Vexmor is running";
        auto& app = cx.app();
        app.spawn(watch_game(app, cx.weak_entity()));
    } else {
        // The action stays Play, so the button offers the start again.
        launcher.log("error", fmt::format("Couldn't start Vexmor: {}", result.error_text()));
        launcher.button_label = "Play";
        launcher.status = "Couldn't start Vexmor (see the Vexmor Log)";
    }
    cx.notify();
}

ui::Task<void> watch_game(ui::App& app, ui::WeakEntity<Launcher> launcher)
{
    for (;;) {
        co_await app.timer(GAME_WATCH_PERIOD);
        auto over = launcher.update(app, [](Launcher& l, LauncherContext& cx) { return watch_game_tick(l, cx); });
        if (!over || *over)
            co_return;
    }
}

bool watch_game_tick(Launcher& launcher, LauncherContext& cx)
{
    // The readers have written these lines to the log file already.
    for (auto& line : mc::take_game_output(*launcher.game_output))
        launcher.show_in_log("game", line);
    if (!launcher.game)
        return true;

    if (auto cached = launcher.game->exit_status)
        return exit_seen(launcher, *cached, cx);

    auto waited = sys::process::try_wait(launcher.game->pid);
    if (!waited.ok()) {
        launcher.log("error", fmt::format("Lost track of the game: {}", waited.error_text()));
        if (launcher.game_exit)
            report_exit(launcher);
        return finish_watch(launcher, cx);
    }
    if (!waited->has_value())
        return continue_watch(cx);
    launcher.game->exit_status = **waited;
    return exit_seen(launcher, **waited, cx);
}

} // namespace vexmor::launcher
