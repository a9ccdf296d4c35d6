#pragma once
// The launch job: fresh tokens for the account to play, the other due accounts refreshed on
// the way, then the game started. Runs on a worker thread; touches no window state.

#include <string>

#include "headless/auth/accounts.hpp"
#include "headless/mc/launch.hpp"
#include "sys/result.hpp"

namespace vexmor::launcher {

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

} // namespace vexmor::launcher
