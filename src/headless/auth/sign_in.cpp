// The sign-in exchange and the chain built on it: device code, token poll, Xbox Live, XSTS,
// game login, profile, and the refresh that reruns the chain from a saved refresh token.

#include "headless/auth/sign_in.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "headless/auth/accounts.hpp"
#include "headless/settings.hpp"
#include "sys/errors.hpp"
#include "sys/text.hpp"

namespace vexmor::auth {

namespace {

// Passed to every fetch as the largest body read, 10 × 1024 × 1024 = 10,485,760 bytes.
constexpr std::size_t BODY_LIMIT = 10 * 1024 * 1024;
// The overall limit set on each request of the chain by request_to.
constexpr std::chrono::seconds REQUEST_TIMEOUT { 30 };
// The longest single wait; a longer interval is waited for in turns of this, so that no
// deadline passes what the clock can count.
constexpr std::chrono::hours LONGEST_WAIT { 24 * 365 };
// Added to the poll interval on each "slow_down" answer and kept for the rest of the poll, so 5 s
// becomes 10 s, then 15 s.
constexpr std::uint64_t SLOW_DOWN_SECS = 5;

// Built afresh for each failure so that callers can move the text out.
SignInError offline() { return SignInError::text(std::string(OFFLINE_MESSAGE)); }

// Every request of the chain starts here. With error statuses delivered as answers, a 400 or 403
// still reaches the step that sent it, which can read "error" or "XErr" from its body instead of
// getting a bare transport failure.
sys::http::Request request_to(std::string url, std::string method)
{
    sys::http::Request request;
    request.url = std::move(url);
    request.method = std::move(method);
    request.timeout = REQUEST_TIMEOUT;
    request.status_errors = sys::http::StatusErrors::AsAnswers;
    return request;
}

// All requests, form, JSON and the profile GET, end in read_response, so every transport failure
// becomes the same offline text.
SignInResult<Answer> send(const sys::http::Request& request)
{
    return read_response(sys::http::fetch(request, BODY_LIMIT));
}

// Element 0 of an array, or null for an empty array or anything else.
const sys::Json& first_element(const sys::Json& value)
{
    // Static so that the returned reference outlives the call; a local null would dangle.
    static const sys::Json null_value;
    if (!value.is_array() || value.empty())
        return null_value;
    return value.front();
}

// What a server's description may add to a failure text, at the most.
constexpr std::size_t SHOWN_TEXT_LIMIT = 300;

// The text before the first line feed, without a carriage return directly before it, cut to
// SHOWN_TEXT_LIMIT bytes.
std::string first_line(std::string_view text)
{
    // With no line feed, find gives npos and substr keeps the whole text. A lone trailing carriage
    // return then stays, because it is only dropped when a feed was found: "Bad\r\nMore" gives
    // "Bad".
    auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return sys::excerpt(line, SHOWN_TEXT_LIMIT);
}

// Only a number the JSON holds as unsigned counts. A negative or fractional "interval" or
// "expires_in" gives none, and the caller's default applies, e.g. -3 becomes 5.
std::optional<std::uint64_t> non_negative_integer(const sys::Json& value)
{
    if (!value.is_number_unsigned())
        return std::nullopt;
    return value.get<std::uint64_t>();
}

// A missing key and a key of any other type both give none, so callers need one check only.
std::optional<std::string> string_member(const sys::Json& value, std::string_view key)
{
    const sys::Json& found = sys::json::member(value, key);
    if (!found.is_string())
        return std::nullopt;
    return found.get<std::string>();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // Clamps instead of wrapping. With a = max − 10 and b = 20, b exceeds the 10 left and the
    // result is max, so a deadline or expiry never wraps round to a time in the past.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whole Unix seconds, or none while the clock reads earlier than 1970.
std::optional<std::uint64_t> clock_since_1970()
{
    // system_clock may read before 1970. The count is then negative and the caller must not treat
    // it as a Unix time.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                       .count();
    if (seconds < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

// ---------------------------------------------------------------------------------------
// The chain's steps, in order. Each takes the previous step's values and returns its own, or
// the text that ends the sign-in.
// ---------------------------------------------------------------------------------------

constexpr const char* EXPIRED_CODE = "The code expired.\nPlease try logging in again.";
// Texts shown to the user; SignInError's conversion turns each line break into a blank when they
// end a job.
constexpr const char* DECLINED = "The sign-in was declined.";
constexpr const char* REFRESH_EXPIRED = "Your sign-in has expired.\nPlease log in again.";

// The two values of the first step: its token goes to XSTS, and the hash is needed again at the
// game login.
struct XboxUser {
    std::string token;
    std::string user_hash;
};

// The Microsoft access token is sent as "d=<token>" inside the ticket. The token is read from
// "Token" and the hash from DisplayClaims.xui[0].uhs; both must be strings whatever the status.
// The failure text names only the status, never the token.
SignInResult<XboxUser> authenticate_xbox_user(const settings::Settings& settings, const std::string& ms_access)
{
    sys::Json properties = sys::Json::object();
    properties["AuthMethod"] = "RPS";
    properties["SiteName"] = settings.xbox_site_name;
    properties["RpsTicket"] = fmt::format("d={}", ms_access);
    sys::Json body = sys::Json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = settings.xbox_relying_party;
    body["TokenType"] = "JWT";

    Answer answer = TRY(post_json(settings.xbox_user_auth_url, body));
    auto token = string_member(answer.body, "Token");
    const sys::Json& claims = first_element(sys::json::member(sys::json::member(answer.body, "DisplayClaims"), "xui"));
    auto user_hash = string_member(claims, "uhs");
    if (!token || !user_hash)
        return SignInError::text(fmt::format("Xbox Live sign-in failed (HTTP {}).", answer.status));
    return XboxUser { std::move(*token), std::move(*user_hash) };
}

// Maps the refusal codes this code knows to their user texts. Any other code gives none, and the
// caller then shows the generic failure with the raw code.
std::optional<const char*> xsts_refusal_text(std::uint64_t code)
{
    switch (code) {
    case 2148916233:
        return "This Microsoft account has no Xbox profile.\nSign in once at the Xbox website to create one.";
    case 2148916235:
        return "Xbox Live isn't available in your country.";
    case 2148916236:
    case 2148916237:
        return "This account needs adult verification on the Xbox website.";
    case 2148916238:
        return "This is a child account.\nAdd it to a Microsoft family on the Xbox website.";
    default:
        return std::nullopt;
    }
}

// A "Token" string counts as success whatever the status, and it is checked before any "XErr".
SignInResult<std::string> authorize_xsts(const settings::Settings& settings, const std::string& user_token)
{
    sys::Json properties = sys::Json::object();
    properties["SandboxId"] = "RETAIL";
    properties["UserTokens"] = sys::Json::array({ user_token });
    sys::Json body = sys::Json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = settings.game_relying_party;
    body["TokenType"] = "JWT";

    Answer answer = TRY(post_json(settings.xsts_authorize_url, body));
    if (auto token = string_member(answer.body, "Token"))
        return std::move(*token);
    const sys::Json& code = sys::json::member(answer.body, "XErr");
    // Only an unsigned XErr can match a known refusal. Otherwise the text below shows an excerpt
    // of the XErr value as JSON, capped at SHOWN_TEXT_LIMIT.
    if (auto value = non_negative_integer(code)) {
        if (auto text = xsts_refusal_text(*value))
            return SignInError::text(*text);
    }
    return SignInError::text(fmt::format("Xbox sign-in failed (HTTP {}).\n{}", answer.status, sys::json::excerpt(code, SHOWN_TEXT_LIMIT)));
}

struct GameLogin {
    std::string access_token;
    std::uint64_t expires = 0;
};

SignInResult<GameLogin> log_in_to_game(const settings::Settings& settings, const XboxUser& user, const std::string& xsts_token)
{
    sys::Json body = sys::Json::object();
    body["identityToken"] = fmt::format("XBL3.0 x={};{}", user.user_hash, xsts_token);

    Answer answer = TRY(post_json(settings.game_login_url, body));
    auto token = string_member(answer.body, "access_token");
    if (!token) {
        // A 403 without a token gets its own text; every other tokenless answer reports just its
        // status.
        if (answer.status == 403)
            return SignInError::text("Minecraft refused this app (invalid app registration).");
        return SignInError::text(fmt::format("Minecraft sign-in failed (HTTP {}).", answer.status));
    }
    // The lifetime counts from the moment this answer arrived.
    std::uint64_t now = unix_now();
    // Without a usable "expires_in" the token is taken to last 86400 s. With now = 1000 and
    // expires_in = 3600, expires is 4600, the value compared with REFRESH_MARGIN_SECS later.
    std::uint64_t lifetime = non_negative_integer(sys::json::member(answer.body, "expires_in")).value_or(86400);
    return GameLogin { std::move(*token), saturating_add(now, lifetime) };
}

// Takes the login by value so its token can be moved into the account. The refresh token is copied
// in unchanged, so a refresh saves the new one it was given.
SignInResult<Account> read_profile(const settings::Settings& settings, GameLogin login, const std::string& ms_refresh)
{
    sys::http::Request request = request_to(settings.game_profile_url, "GET");
    request.headers.emplace_back("Authorization", fmt::format("Bearer {}", login.access_token));

    Answer answer = TRY(send(request));
    auto id = string_member(answer.body, "id");
    auto name = string_member(answer.body, "name");
    // Both "id" and "name" must be strings. A 404 is read as the account not owning the game;
    // other statuses get the generic text.
    if (!id || !name) {
        if (answer.status == 404)
            return SignInError::text("This account doesn't own Minecraft: Java Edition.");
        return SignInError::text(fmt::format("Couldn't read the Minecraft profile (HTTP {}).", answer.status));
    }
    return Account {
        .name = std::move(*name),
        .uuid = std::move(*id),
        .token = std::move(login.access_token),
        .refresh = ms_refresh,
        .expires = login.expires,
    };
}

// One round of the device-code poll: the wait of one interval, which Cancel ends at once, and
// a last look at Cancel once the wait is over, so that no poll follows a Cancel. True when
// Cancel was asked for. Whatever interval a server names, the wait is that long: it never
// wraps to nothing.
bool wait_or_cancel(std::uint64_t interval, const std::stop_token& cancel)
{
    // The mutex exists only because wait_until needs a lock. Nothing else shares it, and only the
    // stop token wakes the wait.
    std::mutex lock;
    std::condition_variable_any woken; // only a stop request wakes it
    std::unique_lock guard(lock);
    const auto longest = std::chrono::duration_cast<std::chrono::seconds>(LONGEST_WAIT);
    // Interval 5 gives one turn of 5 s. An interval of 40,000,000 s, longer than LONGEST_WAIT's
    // 31,536,000 s, gives one turn of that and then one of 8,464,000 s, so each deadline stays
    // within the clock's range.
    std::uint64_t left = std::max<std::uint64_t>(interval, 1);
    while (left > 0 && !cancel.stop_requested()) {
        const auto turn = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(longest.count()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(turn);
        // Waits out the time, early wake-ups included, unless a stop is requested.
        (void)woken.wait_until(guard, cancel, until, [] { return false; });
        // Subtracts the planned turn, not the time that passed, so a stop is the only way out
        // early; turn never exceeds left, so left cannot wrap.
        left -= turn;
    }
    return cancel.stop_requested();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Exchange
// ---------------------------------------------------------------------------------------

SignInResult<Answer> post_form(const std::string& url, const FormPairs& pairs)
{
    // The pairs are joined in their given order, with key and value each form-encoded; an empty
    // list sends an empty body.
    std::string body;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            body += '&';
        body += sys::http::form_encode(pairs[i].first);
        body += '=';
        body += sys::http::form_encode(pairs[i].second);
    }
    sys::http::Request request = request_to(url, "POST");
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);
    return send(request);
}

SignInResult<Answer> post_json(const std::string& url, const sys::Json& value)
{
    sys::http::Request request = request_to(url, "POST");
    request.headers.emplace_back("Accept", "application/json");
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    // The server receives the JSON in its member order, as the step built it.
    request.body = sys::json::indented(value);
    return send(request);
}

SignInResult<Answer> read_response(const sys::http::HttpResult<sys::http::Response>& outcome)
{
    // The client's own description is dropped: it may name hosts and it means nothing to a
    // player, who sees the same two lines whatever went wrong on the way.
    if (!outcome.ok())
        return offline();
    const sys::http::Response& response = outcome.value();
    // A body that is not UTF-8 is treated like an unreachable server, not read as JSON.
    if (!sys::is_valid_utf8(response.body))
        return offline();
    Answer answer;
    // A body that does not parse leaves answer.body null, so every string_member on it gives none
    // and the step reports its own failure with the status.
    answer.status = static_cast<std::uint16_t>(response.status);
    auto parsed = sys::json::parse(response.body);
    if (parsed.ok())
        answer.body = parsed.release_value();
    return answer;
}

std::optional<TokenPair> read_token_pair(const sys::Json& value)
{
    auto access = string_member(value, "access_token");
    auto refresh = string_member(value, "refresh_token");
    if (!access || !refresh)
        return std::nullopt;
    return TokenPair { std::move(*access), std::move(*refresh) };
}

// ---------------------------------------------------------------------------------------
// Device code
// ---------------------------------------------------------------------------------------

SignInResult<DeviceCode> start_device_code()
{
    // One settings snapshot serves both the URL and the fallback verification address below.
    settings::Settings settings = settings::current();
    Answer answer = TRY(post_form(fmt::format("{}/devicecode", settings.oauth_base_url),
        { { "client_id", settings.oauth_client_id }, { "scope", std::string(OAUTH_SCOPE) } }));

    auto user_code = string_member(answer.body, "user_code");
    auto device_code = string_member(answer.body, "device_code");
    // Needs status 200 and both codes. Otherwise the server's first description line is shown, or
    // a hint to check the app registration when it gave none.
    if (answer.status != 200 || !user_code || !device_code) {
        std::string description = string_member(answer.body, "error_description").value_or("Check the app registration.");
        return SignInError::text(fmt::format("Microsoft refused to start the sign-in.\n{}", first_line(description)));
    }
    DeviceCode code;
    code.user_code = std::move(*user_code);
    code.device_code = std::move(*device_code);
    code.verification_uri = string_member(answer.body, "verification_uri").value_or(settings.device_login_url);
    // An interval of 0 from the server is raised to 1. expires_in may stay 0, and such a code then
    // expires after the first wait.
    code.interval = std::max<std::uint64_t>(non_negative_integer(sys::json::member(answer.body, "interval")).value_or(5), 1);
    code.expires_in = non_negative_integer(sys::json::member(answer.body, "expires_in")).value_or(900);
    return code;
}

SignInResult<Account> poll_device_code(const DeviceCode& code, std::stop_token cancel)
{
    settings::Settings settings = settings::current();
    // Fixed once at the start, so slow_down answers lengthen the waits but not the code's
    // lifetime.
    const std::uint64_t deadline = saturating_add(unix_now(), code.expires_in);
    // A hand-made code with no interval must still wait between polls.
    std::uint64_t interval = std::max<std::uint64_t>(code.interval, 1);
    const FormPairs pairs = {
        { "client_id", settings.oauth_client_id },
        { "grant_type", "urn:ietf:params:oauth:grant-type:device_code" },
        { "device_code", code.device_code },
    };
    const std::string url = fmt::format("{}/token", settings.oauth_base_url);

    for (;;) {
        // The wait comes before each request, including the first, so no request goes out without
        // a check of Cancel just before it.
        if (wait_or_cancel(interval, cancel))
            return SignInError::cancelled();
        // Strictly later than the deadline ends the poll. While the clock reads before 1970 this
        // check is skipped, and the server's "expired_token" ends it instead.
        if (auto now = clock_since_1970(); now && *now > deadline)
            return SignInError::text(EXPIRED_CODE);

        Answer answer = TRY(post_form(url, pairs));
        // Any answer carrying both tokens ends the poll, whatever its status; the rest of the
        // chain then runs on this thread.
        if (auto tokens = read_token_pair(answer.body))
            return complete_sign_in(tokens->access_token, tokens->refresh_token);

        auto error = string_member(answer.body, "error");
        // A missing "error" compares unequal to every name here, so it falls through to the
        // generic failure text.
        if (error == "authorization_pending")
            continue;
        if (error == "slow_down") {
            interval = saturating_add(interval, SLOW_DOWN_SECS);
            continue;
        }
        if (error == "expired_token")
            return SignInError::text(EXPIRED_CODE);
        if (error == "authorization_declined")
            return SignInError::text(DECLINED);
        // With no description, the text ends with an empty second line.
        std::string description = string_member(answer.body, "error_description").value_or("");
        return SignInError::text(fmt::format("Sign-in failed.\n{}", first_line(description)));
    }
}

// ---------------------------------------------------------------------------------------
// Chain and refresh
// ---------------------------------------------------------------------------------------

SignInResult<Account> complete_sign_in(const std::string& ms_access, const std::string& ms_refresh)
{
    // One snapshot for all four steps, so a settings change mid-chain cannot mix endpoints. TRY
    // stops at the first failing step with its text.
    settings::Settings settings = settings::current();
    XboxUser user = TRY(authenticate_xbox_user(settings, ms_access));
    std::string xsts_token = TRY(authorize_xsts(settings, user.token));
    GameLogin login = TRY(log_in_to_game(settings, user, xsts_token));
    return read_profile(settings, std::move(login), ms_refresh);
}

SignInResult<Account> refresh_sign_in(Account account)
{
    // Only account.refresh is sent; the account's other fields are ignored.
    settings::Settings settings = settings::current();
    Answer answer = TRY(post_form(fmt::format("{}/token", settings.oauth_base_url),
        {
            { "client_id", settings.oauth_client_id },
            { "grant_type", "refresh_token" },
            { "refresh_token", account.refresh },
            { "scope", std::string(OAUTH_SCOPE) },
        }));
    // Every refusal, whatever its code, and an answer without a new refresh token alike.
    auto tokens = read_token_pair(answer.body);
    // The status is not checked: an answer with both tokens proceeds, and any other answer,
    // including one missing only the new refresh token, gives the expiry text. That text tells the
    // user to log in again.
    if (!tokens)
        return SignInError::text(REFRESH_EXPIRED);
    return complete_sign_in(tokens->access_token, tokens->refresh_token);
}

} // namespace vexmor::auth
