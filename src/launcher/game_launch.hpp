#pragma once
// Play behind the primary button and the game followed in the window: start_game runs the
// launch job on a worker thread with a poll task that records the started game (or says why
// it could not start); a started game gets a watch that every GAME_WATCH_POLL_PERIOD logs the collected output
// lines, asks without blocking whether the game has exited, and reports the exit by the rule
// of mc::next_game_watch: on a later tick than the one that first saw it, once the game's
// output has ended or the grace is over, so the exit line follows the game's last lines.
// Everything but the launch job and the output readers runs on the main thread.

#include <chrono>
#include <string>

#include "headless/auth/accounts.hpp"
#include "headless/mc/launch.hpp"
#include "launcher/launcher.hpp"
#include "sys/result.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

inline constexpr auto LAUNCH_POLL_PERIOD = std::chrono::milliseconds(100);
inline constexpr auto GAME_WATCH_POLL_PERIOD = std::chrono::milliseconds(250);

// What a successful launch hands back: the account as used (with new tokens when they were
// refreshed) and the started game.
struct LaunchedGame {
    auth::Account account;
    mc::GameProcess process;
};

// Worker-thread body. Refreshes the account when its token is due (a failure ends the job with
// the sign-in message on one line, or "cancelled"), stores it in the place of its saved record
// (never bringing back one that was logged out meanwhile) and selects it, refreshes every other
// due account on a thread of its own and waits for them, then starts the installed `version`.
// When the game's lines go to the log file as they are read, its started line goes there
// before them. Blocking.
[[nodiscard]] Result<LaunchedGame> launch_job(auth::Account account, const std::string& version,
    const mc::GameOutputHandle& output);

// "Vexmor started (process <pid>)", the line that says the game is running.
[[nodiscard]] std::string started_message(pid_t pid);

// Refresh-thread body: stores the other account's new tokens; a failure is dropped.
void refresh_other_account(const auth::Account& account);

// The Play click: with an account selected and a game version installed, busy, "Starting...",
// the log line, then the launch job and its poll task; otherwise nothing.
void start_game(Launcher& launcher, LauncherContext& cx);

// Main-thread task: looks at once, then every LAUNCH_POLL_PERIOD; applies the result, or drops it once the
// Launcher is gone (a started game then runs on unwatched).
ui::Task<void> poll_launch(ui::App& app, ui::Job<Result<LaunchedGame>> job, ui::WeakEntity<Launcher> launcher);

// Records the started game and its account and starts the watch, or shows why it failed.
void apply_launch(Launcher& launcher, Result<LaunchedGame> result, LauncherContext& cx);

// Main-thread task: a tick every GAME_WATCH_POLL_PERIOD until the watch is over or the Launcher is gone.
ui::Task<void> watch_game(ui::App& app, ui::WeakEntity<Launcher> launcher);

// One tick of the watch; true when the watch is over.
bool watch_game_tick(Launcher& launcher, LauncherContext& cx);

} // namespace vexmor::launcher
