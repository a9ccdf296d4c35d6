#include "launcher/game_launch.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "headless/auth/sign_in.hpp"
#include "headless/log.hpp"
#include "headless/paths.hpp"
#include "headless/release/files.hpp"
#include "launcher/accounts_due.hpp"
#include "launcher/play.hpp"
#include "sys/process.hpp"
#include "sys/threads.hpp"
#include "ui/app.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

namespace {

// Reports the exit seen on an earlier tick.
void report_exit(Launcher& launcher)
{
    int status = *launcher.game.exit;
    launcher.game.exit.reset();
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
    mc::let_go_of_game(launcher.game.process->pid);
    launcher.game.process.reset();
    launcher.game.watch = {};
    refresh_play_state(launcher);
    cx.notify();
    return true;
}

bool continue_watch(LauncherContext& cx)
{
    cx.notify();
    return false;
}

} // namespace

std::string started_message(pid_t pid) { return fmt::format("Vexmor started (process {})", pid); }

void refresh_other_account(const auth::Account& account)
{
    auto refreshed = auth::refresh_sign_in(account);
    // Nobody is told of a failure here; the next launch tries again.
    if (refreshed.ok())
        ignore_failure(auth::save_refreshed_account(account.uuid, refreshed.value()), "the next launch refreshes it again");
}

Result<LaunchedGame> launch_job(auth::Account account, const std::string& version, const mc::GameOutputHandle& output)
{
    const std::string saved_uuid = account.uuid;
    bool refreshed_now = false; // the saved record then holds the tokens it was refreshed from
    if (auth::is_due_for_refresh(account, auth::unix_now())) {
        account = TRY(auth::refresh_sign_in(account));
        refreshed_now = true;
    }
    // A refreshed account only takes the place of its record: the player may have logged it
    // out while the refresh ran. The launch goes on either way.
    if (account.uuid == saved_uuid && !refreshed_now)
        ignore_failure(auth::save_and_select(account), "the launch goes on with the account in hand");
    else
        ignore_failure(auth::replace_and_select(saved_uuid, account), "the launch goes on with the account in hand");

    const auto due = collect_accounts_due_for_refresh(auth::load_accounts().accounts, account);
    {
        std::vector<std::jthread> refreshes;
        refreshes.reserve(due.size());
        for (const auto& other : due)
            refreshes.push_back(sys::start_thread<std::jthread>([&other] { refresh_other_account(other); }));
    } // every refresh has ended here, whether it succeeded or not

    // The readers write the game's lines to the log file the moment they read them, long
    // before this result reaches the window: the line that says the game started goes there
    // first, and the window only shows it (apply_launch).
    mc::GameStarted started;
    if (output->to_log_file)
        started = [](pid_t pid) {
            log::write_log_line(log::format_line(std::chrono::system_clock::now(), "game", started_message(pid)));
        };
    mc::GameProcess process = TRY(mc::launch_game(account, paths::game_executable_path(version), output, started));
    return LaunchedGame { std::move(account), process };
}

void start_game(Launcher& launcher, LauncherContext& cx)
{
    auto version = release::installed_game_version();
    if (!launcher.sign_in.selected || !version)
        return;
    auth::Account account = *launcher.sign_in.selected;
    launcher.play.busy = true;
    launcher.play.button_label = "Starting...";
    launcher.play.status = fmt::format("Starting Vexmor {}...", *version);
    launcher.log("game", fmt::format("Starting Vexmor {} for {}", *version, account.name));
    cx.notify();

    auto& app = cx.app();
    auto job = app.start_job([account = std::move(account), version = *version, output = launcher.game.output] {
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
    launcher.play.busy = false;
    if (result.ok()) {
        auto launched = result.release_value();
        const auto started = started_message(launched.process.pid);
        // Where the game's lines go to the log file, the launch has put this line there before them.
        if (launcher.game.output->to_log_file)
            launcher.show_in_log("game", started);
        else
            launcher.log("game", started);
        // The played account with its new tokens, unless the player logged it out or picked
        // another one while the launch ran.
        if (launcher.sign_in.selected && launcher.sign_in.selected->uuid == launched.account.uuid)
            launcher.sign_in.selected = std::move(launched.account);
        launcher.game.process = launched.process;
        launcher.game.exit.reset();
        launcher.game.watch = {};
        launcher.play.button_label = "Playing...";
        launcher.play.status = "Vexmor is running";
        auto& app = cx.app();
        app.spawn(watch_game(app, cx.weak_entity()));
    } else {
        // The action stays Play, so the button offers the start again.
        launcher.log("error", fmt::format("Couldn't start Vexmor: {}", result.error_text()));
        launcher.play.button_label = "Play";
        launcher.play.status = "Couldn't start Vexmor (see the Vexmor Log)";
    }
    cx.notify();
}

ui::Task<void> watch_game(ui::App& app, ui::WeakEntity<Launcher> launcher)
{
    for (;;) {
        co_await app.timer(GAME_WATCH_POLL_PERIOD);
        auto over = launcher.update(app, [](Launcher& l, LauncherContext& cx) { return watch_game_tick(l, cx); });
        if (!over || *over)
            co_return;
    }
}

bool watch_game_tick(Launcher& launcher, LauncherContext& cx)
{
    // The readers have written these lines to the log file already.
    for (auto& line : mc::take_game_output(*launcher.game.output))
        launcher.show_in_log("game", line);
    if (!launcher.game.process)
        return true;

    // The lines were taken before this look, so an exit seen now is reported on a later tick,
    // after the lines that arrived meanwhile (the ones a player needs after a crash).
    auto& process = *launcher.game.process;
    auto seen = mc::look_at_game(process, mc::game_output_ended(*launcher.game.output));
    launcher.game.watch = mc::next_game_watch(launcher.game.watch, seen, ui::Clock::now());
    switch (launcher.game.watch.state) {
    case mc::GameWatchState::Running:
        return continue_watch(cx);
    case mc::GameWatchState::Exiting:
        launcher.game.exit = process.exit_status;
        return continue_watch(cx);
    case mc::GameWatchState::Exited:
        launcher.game.exit = process.exit_status;
        report_exit(launcher);
        return finish_watch(launcher, cx);
    case mc::GameWatchState::Lost:
        launcher.log("error", fmt::format("Lost track of the game: {}", seen.failure));
        if (launcher.game.exit)
            report_exit(launcher);
        return finish_watch(launcher, cx);
    }
    return finish_watch(launcher, cx);
}

} // namespace vexmor::launcher
