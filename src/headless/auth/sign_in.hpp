#pragma once
// The Microsoft sign-in chain. It reads as its steps: device code, token poll, Xbox Live, XSTS,
// game login, profile; a refresh trades the saved refresh token for new Microsoft tokens and
// runs the same chain. Every request of the chain blocks: call it from a worker thread only.
// No token is ever logged, printed or put into an error text.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "sys/http.hpp"
#include "sys/json.hpp"
#include "sys/result.hpp"

namespace vexmor::auth {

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
