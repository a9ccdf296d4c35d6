#include "launcher/launch_job.hpp"

#include <system_error>
#include <thread>

#include "launcher/accounts_due.hpp"
#include "paths.hpp"
#include "sys/errors.hpp"

namespace vexmor::launcher {

namespace {

std::string one_line(const auth::SignInError& failure)
{
    if (failure.is_cancelled())
        return "cancelled";
    std::string text = failure.message;
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

} // namespace

void refresh_other_account(const auth::Account& account)
{
    auto refreshed = auth::refresh_sign_in(account);
    if (refreshed.ok())
        auth::save_refreshed_account(refreshed.value());
}

Result<LaunchedGame> launch_job(auth::Account account, const std::string& version, const mc::GameOutputHandle& output)
{
    if (auth::is_due_for_refresh(account, auth::unix_now())) {
        auto refreshed = auth::refresh_sign_in(account);
        if (!refreshed.ok())
            return Error { one_line(refreshed.error()) };
        account = refreshed.release_value();
    }
    auth::save_and_select(account);

    const auto due = collect_accounts_due_for_refresh(auth::load_accounts().accounts, account);
    {
        std::vector<std::jthread> refreshes;
        refreshes.reserve(due.size());
        try {
            for (const auto& other : due)
                refreshes.emplace_back(refresh_other_account, other);
        } catch (const std::system_error&) {
            sys::fatal("failed to spawn thread");
        }
    } // every refresh has ended here, whether it succeeded or not

    mc::GameProcess process = TRY(mc::launch_game(account, paths::game_executable_path(version), output));
    return LaunchedGame { std::move(account), process };
}

} // namespace vexmor::launcher
