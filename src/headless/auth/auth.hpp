#pragma once
// Saved accounts and the Microsoft sign-in chain.
//
// The accounts store keeps every signed-in account, with the tokens that start the game
// without asking again, in launcher/accounts.json. Every operation loads the file afresh; the
// modifying ones hold ACCOUNTS_LOCK and an advisory lock on accounts.lock (for other launcher
// processes) from their load until their save has finished, and the file is only ever
// replaced by an atomic rename, so readers need no lock. An accounts.json that exists but
// cannot be read is never written over. The file holds
// secrets: it is created owner-only and nothing here ever logs, prints or puts a token into
// an error text.
//
// The sign-in chain reads as its steps: device code, token poll, Xbox Live, XSTS, game
// login, profile; a refresh trades the saved refresh token for new Microsoft tokens and runs
// the same chain. Every request of the chain blocks: call it from a worker thread only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/http.hpp"
#include "sys/json.hpp"
#include "sys/result.hpp"

namespace vexmor::auth {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Accounts store
// ---------------------------------------------------------------------------------------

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

// Writes the whole store (an empty list deletes it). A failure leaves the old file in place and
// reads "couldn't save <accounts.json> (<system error text>)". Takes no lock: callers hold
// ACCOUNTS_LOCK and the lock file.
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

// ---------------------------------------------------------------------------------------
// Sign-in exchange
// ---------------------------------------------------------------------------------------

// Every failure to reach a server of the chain or to read its answer.
inline constexpr std::string_view OFFLINE_MESSAGE =
    "Sorry, but we couldn't connect to our servers.\nPlease make sure that you are online.";

// The failure of any sign-in step: the user cancelled (never shown), or a user-facing text that
// may hold line breaks. The text never holds a token.
struct SignInError {
    enum class Kind { Cancelled, Message };
    Kind kind = Kind::Message;
    std::string message;

    [[nodiscard]] static SignInError cancelled() { return { Kind::Cancelled, {} }; }
    [[nodiscard]] static SignInError text(std::string message) { return { Kind::Message, std::move(message) }; }
    [[nodiscard]] bool is_cancelled() const { return kind == Kind::Cancelled; }

    // As a plain Error (TRY out of a sign-in step into a job): the text on one line, each line
    // break a blank, and "cancelled" for a cancel, which a job reports like any other end.
    operator Error() const
    {
        if (is_cancelled())
            return Error { "cancelled" };
        std::string line = message;
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        return Error { std::move(line) };
    }
};

template <typename T>
using SignInResult = Result<T, SignInError>;

// One answer of a server of the chain: its status, and its body as JSON (null when the body is
// empty or not JSON).
struct Answer {
    std::uint16_t status = 0;
    sys::Json body;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// POST of the pairs, form-encoded in the given order. Fresh client, 30 s overall timeout,
// error statuses as answers. Blocking; any worker thread.
[[nodiscard]] SignInResult<Answer> post_form(const std::string& url, const FormPairs& pairs);
// POST of the value in the indented JSON form, in its member order. Blocking; any worker thread.
[[nodiscard]] SignInResult<Answer> post_json(const std::string& url, const sys::Json& value);
// The answer of one request of the chain: OFFLINE_MESSAGE when it failed or its body could not
// be read as text (at most 10 MiB). Thread-safe.
[[nodiscard]] SignInResult<Answer> read_response(const sys::http::HttpResult<sys::http::Response>& outcome);

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
};
// Both tokens when "access_token" and "refresh_token" are strings; none otherwise.
// Thread-safe.
[[nodiscard]] std::optional<TokenPair> read_token_pair(const sys::Json& value);

// ---------------------------------------------------------------------------------------
// Device-code sign-in
// ---------------------------------------------------------------------------------------

inline constexpr std::string_view OAUTH_SCOPE = "XboxLive.signin offline_access";

// The accepted device-code answer. `device_code` is sent back when polling and never shown.
struct DeviceCode {
    std::string user_code;
    std::string verification_uri;
    std::string device_code;
    std::uint64_t interval = 5;   // seconds between polls, at least 1
    std::uint64_t expires_in = 900; // seconds the code stays valid
};

// One sign-in's Cancel: the device-code window's button, a device window that could not open
// and the App's teardown all ask it to stop; the poll watches its token. A copy shares the one
// state; stopped once, it stays stopped. Any thread.
using CancelFlag = std::stop_source;

// Asks the identity platform for a device code. Blocking; any worker thread.
[[nodiscard]] SignInResult<DeviceCode> start_device_code();
// Polls the token endpoint until the user approved, declined or let the code expire, or Cancel
// was asked for (the wait ends at once, and the token is looked at before every request: none
// goes out after it); on approval runs the rest of the chain. Each wait lasts the whole interval,
// however large the server made it. Blocking for up to the code's lifetime, or an interval
// that outlasts it, until Cancel; any worker thread.
[[nodiscard]] SignInResult<Account> poll_device_code(const DeviceCode& code, std::stop_token cancel);

// ---------------------------------------------------------------------------------------
// Xbox Live, XSTS, game login and profile; token refresh
// ---------------------------------------------------------------------------------------

// Turns a pair of Microsoft tokens into an account through the four requests in order; stops
// at the first failure with its text (never Cancelled). Blocking; any worker thread.
[[nodiscard]] SignInResult<Account> complete_sign_in(const std::string& ms_access, const std::string& ms_refresh);

// A whole new account from the saved account's refresh token (its other fields are not used).
// Writes nothing; the caller stores the result. Blocking; any worker thread.
[[nodiscard]] SignInResult<Account> refresh_sign_in(Account account);

} // namespace vexmor::auth
