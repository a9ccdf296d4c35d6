/*
 * Keeps the saved accounts whose token refresh is due, skipping the launching account by uuid, in
 * input order as copies. The two-argument form only supplies the current Unix time.
 */
#include "launcher/accounts_due.hpp"

namespace vexmor::launcher {

std::vector<auth::Account> collect_accounts_due_for_refresh(
    const std::vector<auth::Account>& accounts, const auth::Account& launching)
{
    return collect_accounts_due_for_refresh(accounts, launching, auth::unix_now());
}

std::vector<auth::Account> collect_accounts_due_for_refresh(
    const std::vector<auth::Account>& accounts, const auth::Account& launching, std::uint64_t now)
{
    std::vector<auth::Account> due;
    for (const auto& account : accounts) {
        if (account.uuid != launching.uuid && auth::is_due_for_refresh(account, now))
            due.push_back(account);
    }
    return due;
}

} // namespace vexmor::launcher
