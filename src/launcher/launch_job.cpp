#include "launcher/launch_job.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "headless/auth/sign_in.hpp"
#include "headless/log.hpp"
#include "headless/paths.hpp"
#include "launcher/accounts_due.hpp"
#include "sys/threads.hpp"

namespace vexmor::launcher {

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

} // namespace vexmor::launcher
