#pragma once
// Saved accounts. The store keeps every signed-in account, with the tokens that start the game
// without asking again, in launcher/accounts.json. Every operation loads the file afresh; the
// modifying ones hold ACCOUNTS_LOCK and an advisory lock on accounts.lock (for other launcher
// processes) from their load until their save has finished, and the file is only ever
// replaced by an atomic rename, so readers need no lock. An accounts.json that exists but
// cannot be read is never written over. The file holds secrets: it is created owner-only and
// nothing here ever logs, prints or puts a token into an error text.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/json.hpp"
#include "sys/result.hpp"

namespace vexmor::auth {

namespace fs = std::filesystem;

// An account is due for a refresh when its token expires less than this many seconds from now.
inline constexpr std::uint64_t REFRESH_MARGIN_SECS = 60;

// One saved sign-in. `uuid` is the profile id exactly as the game services give it and
// identifies the account in the store.
struct Account {
    std::string name;
    std::string uuid;
    std::string token;   // game services' access token (secret)
    std::string refresh; // identity platform's refresh token (secret)
    std::uint64_t expires = 0; // wall-clock Unix seconds at which `token` stops being usable

    bool operator==(const Account&) const = default;
};

// The whole store as loaded. `selected` is not checked against the list.
struct AccountsFile {
    std::string selected;
    std::vector<Account> accounts;
};

// Serialises every load-modify-save of the store across threads. Plain, not reentrant; never
// held across a network request.
extern std::mutex ACCOUNTS_LOCK;

// The wall clock in whole Unix seconds; 0 when it reads earlier than 1970. Thread-safe.
[[nodiscard]] std::uint64_t unix_now();
// True when the account's token expires before now + REFRESH_MARGIN_SECS. Thread-safe.
[[nodiscard]] bool is_due_for_refresh(const Account& account, std::uint64_t now);

// The file parsed as one JSON document; none when it is missing, unreadable, not UTF-8 or does
// not parse. Thread-safe.
[[nodiscard]] std::optional<sys::Json> read_json_file(const fs::path& path);
// An account record with all five keys of the right types; none for anything else.
// Thread-safe.
[[nodiscard]] std::optional<Account> read_account(const sys::Json& value);

// The store as it is on disk (accounts.json, else the legacy account.json, else empty).
// Invalid records are skipped, among them records with bytes that are not UTF-8. Takes no lock. Thread-safe.
[[nodiscard]] AccountsFile load_accounts();
// A copy of the account `selected` names, else of the first one; none when the store is
// empty. Takes no lock. Thread-safe.
[[nodiscard]] std::optional<Account> selected_account();

// Writes the whole store (an empty list deletes it). Every save, also one that fails, removes
// the store's temporary files that earlier saves of any launcher left behind with their
// tokens. A failure leaves the old file in place and reads "couldn't save <accounts.json>
// (<system error text>)". Takes no lock: callers hold ACCOUNTS_LOCK and the lock file.
[[nodiscard]] Result<void> save_accounts(std::string_view selected, const std::vector<Account>& accounts);
// Replaces the first account with the same uuid in place, else appends. Thread-safe on its own
// arguments.
void upsert_account(std::vector<Account>& accounts, Account account);

// The modifying operations: each takes ACCOUNTS_LOCK and the lock file itself, and writes
// nothing when either cannot be had or the store cannot be read; each says why when the store
// was not changed as asked. Callers that have no one to tell may drop the failure. Thread-safe.
//
// Adds or replaces the account and selects it.
Result<void> save_and_select(const Account& account);
// Removes every account with that uuid; the selection moves to the first remaining one when it
// named a removed account.
Result<void> remove_account(std::string_view uuid);
// Selects the account with that uuid; writes nothing when there is none.
Result<void> select_account(std::string_view uuid);
// Puts a refreshed account in the place of the saved record it was refreshed from (the first
// with `saved_uuid`) and selects it, as a launch does with the account it plays; writes nothing
// when there is no such record (any more: a refresh must not bring back an account that was
// logged out while it ran).
Result<void> replace_and_select(std::string_view saved_uuid, const Account& account);
// The same for another account refreshed on the way, keeping the recorded selection when it
// still names an account.
Result<void> save_refreshed_account(std::string_view saved_uuid, const Account& account);

} // namespace vexmor::auth
