#pragma once
// Which other saved accounts a game launch refreshes on the way. Thread-safe (pure functions
// over their arguments and the wall clock).

#include <cstdint>
#include <vector>

#include "headless/auth/accounts.hpp"

namespace vexmor::launcher {

// The accounts, in order, other than the launching one (by uuid) whose token expires before
// now + auth::REFRESH_MARGIN_SECS, now being the wall clock.
[[nodiscard]] std::vector<auth::Account> collect_accounts_due_for_refresh(
    const std::vector<auth::Account>& accounts, const auth::Account& launching);
// The same rule at a given wall-clock reading (whole Unix seconds).
[[nodiscard]] std::vector<auth::Account> collect_accounts_due_for_refresh(
    const std::vector<auth::Account>& accounts, const auth::Account& launching, std::uint64_t now);

} // namespace vexmor::launcher
