/*
 * Tests the device-code sign-in against a local identity server. start_device_code asks for a code
 * and reads the answer's members, filling in defaults. poll_device_code waits one interval before
 * each token request, reacts to each error the token endpoint names, and on tokens finishes the
 * sign-in into an account. The fixture's settings point every endpoint at the server, so each test
 * starts from the server's stock answers and overrides them per endpoint or per device code.
 * Timing checks compare the times the server stamps on requests, leaving 50 ms of slack below each
 * whole second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "headless/auth/sign_in.hpp"
#include "support/environment.hpp"
#include "support/identity_server.hpp"
#include "support/loopback.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::IdentityServer;

namespace {

// Member order matters: server is declared before settings, so it is already built when the
// settings lambda calls server.point through this.
class DeviceCodeSignIn : public ::testing::Test {
protected:
    IdentityServer server;
    test::ScopedSettings settings { [this](settings::Settings& s) {
        server.point(s);
        s.oauth_client_id = "00000000-0000-4000-8000-00000000c1d0";
        s.device_login_url = "https://login.example.test/device";
    } };

    // The smallest interval there is, so that each round waits one second.
    static auth::DeviceCode code(std::string device_code, std::uint64_t expires_in = 900)
    {
        // Designated initializers must follow DeviceCode's declaration order, or this does not
        // compile.
        return { .user_code = "ABCD", .verification_uri = "https://x.test", .device_code = std::move(device_code),
            .interval = 1, .expires_in = expires_in };
    }
};

// Flattens a result into one string, so a single EXPECT_EQ checks both the outcome and the
// message, and a failed ASSERT prints the reason.
std::string text_of(const auth::SignInResult<auth::DeviceCode>& result)
{
    return result.ok() ? "<code>" : result.error().message;
}

// Success and cancellation become fixed markers, since a cancel carries no message to compare; any
// other failure yields its message.
std::string text_of(const auth::SignInResult<auth::Account>& result)
{
    if (result.ok())
        return "<signed in>";
    return result.error().is_cancelled() ? "<cancelled>" : result.error().message;
}

// Fractional seconds from a to b, taken from the times the server stamped on each request;
// negative if b came first.
double seconds_between(const test::ReceivedRequest& a, const test::ReceivedRequest& b)
{
    return std::chrono::duration<double>(b.at - a.at).count();
}

// A pending answer whose description runs over two lines joined by "\r\n", so tests can check that
// only the first line is shown.
const char* PENDING = R"({"error":"authorization_pending","error_description":"AADSTS70016: Pending end-user authorization.\r\nTrace ID: 6c9dd244"})";
const char* SLOW_DOWN = R"({"error":"slow_down"})";
// A successful token answer: its access token ms-a is what the next step sends on, and ms-r is
// kept as the account's refresh token.
const char* TOKENS = R"({"token_type":"Bearer","access_token":"ms-a","refresh_token":"ms-r","expires_in":3600})";

} // namespace

TEST_F(DeviceCodeSignIn, CodeRequestCarriesClientAndScope)
{
    // Uses the server's stock answer. Its verification_uri differs from the fixture's
    // device_login_url, so a URI given in the answer wins over the setting.
    auto result = auth::start_device_code();
    ASSERT_TRUE(result.ok()) << text_of(result);
    EXPECT_EQ(result->user_code, IdentityServer::USER_CODE);
    EXPECT_EQ(result->device_code, IdentityServer::DEVICE_CODE_VALUE);
    EXPECT_EQ(result->verification_uri, "https://aka.ms/devicelogin");
    EXPECT_EQ(result->interval, 5u);
    EXPECT_EQ(result->expires_in, 900u);
    auto received = server.received(IdentityServer::DEVICE_CODE);
    ASSERT_EQ(received.size(), 1u);
    // Form encoding turns the space in the scope into '+'. A single received request shows the
    // code is asked for only once.
    EXPECT_EQ(received[0].body, "client_id=00000000-0000-4000-8000-00000000c1d0&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(received[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(DeviceCodeSignIn, MissingOrOddMembersTakeTheirDefaults)
{
    struct Case {
        const char* members;
        const char* uri;
        std::uint64_t interval;
        std::uint64_t expires_in;
    };
    // A missing member takes its default: device_login_url, 5 s, 900 s. An interval of 0 is raised
    // to 1, while an expires_in of 0 is kept. Strings, negatives, fractions, values past 64 bits
    // and a number for the URI all fall back to the defaults. Only the last row's well-formed
    // values are taken as sent.
    const Case cases[] = {
        { "", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":0,"expires_in":0)", "https://login.example.test/device", 1, 0 },
        { R"(,"interval":"5","expires_in":"60")", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":-3,"expires_in":-1)", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":2.5,"verification_uri":7)", "https://login.example.test/device", 5, 900 },
        // Beyond 64 bits, or no whole seconds: not a count of seconds at all.
        { R"(,"interval":18446744073709551616,"expires_in":18446744073709551616)", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":1e300,"expires_in":1e300)", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":-4611686018427387904,"expires_in":-4611686018427387904)", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":0.25,"expires_in":0.5)", "https://login.example.test/device", 5, 900 },
        { R"(,"interval":7,"expires_in":120,"verification_uri":"https://www.microsoft.com/link")",
            "https://www.microsoft.com/link", 7, 120 },
    };
    for (const auto& c : cases) {
        // Doubled braces are literal braces in fmt, so c.members lands right after the device_code
        // member and before the closing brace; an empty members string leaves only the two codes.
        server.answer(IdentityServer::DEVICE_CODE, { { 200, fmt::format(R"({{"user_code":"U","device_code":"D"{}}})", c.members) } });
        auto result = auth::start_device_code();
        ASSERT_TRUE(result.ok()) << c.members;
        EXPECT_EQ(result->verification_uri, c.uri) << c.members;
        EXPECT_EQ(result->interval, c.interval) << c.members;
        EXPECT_EQ(result->expires_in, c.expires_in) << c.members;
    }
}

TEST_F(DeviceCodeSignIn, RefusedCodeRequestShowsTheFirstLineOfTheReason)
{
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* expected;
    };
    // The message is a fixed first line plus the first line of error_description, cut at "\r\n"
    // only. A 200 without a device_code, codes under any status but 200, and a body that is not
    // JSON all fall back to the registration hint.
    const Case cases[] = {
        { "two-line description", 400,
            R"({"error":"invalid_client","error_description":"AADSTS700016: Application not found.\r\nTrace ID: 1"})",
            "Microsoft refused to start the sign-in.\nAADSTS700016: Application not found." },
        { "no device code", 200, R"({"user_code":"U"})", "Microsoft refused to start the sign-in.\nCheck the app registration." },
        { "codes with another status", 201, R"({"user_code":"U","device_code":"D"})",
            "Microsoft refused to start the sign-in.\nCheck the app registration." },
        { "HTML", 500, "<html></html>", "Microsoft refused to start the sign-in.\nCheck the app registration." },
        { "lone carriage return stays", 400, R"({"error_description":"Bad\r"})", "Microsoft refused to start the sign-in.\nBad\r" },
        { "empty description", 400, R"({"error_description":""})", "Microsoft refused to start the sign-in.\n" },
    };
    for (const auto& c : cases) {
        server.answer(IdentityServer::DEVICE_CODE, { { c.status, c.body } });
        EXPECT_EQ(text_of(auth::start_device_code()), c.expected) << c.name;
    }

    // A port with nobody listening, layered over the fixture's settings for the rest of this test,
    // turns the request into the offline message rather than a refusal.
    test::UnreachablePort nowhere;
    test::ScopedSettings cut([&](settings::Settings& s) {
        s.oauth_base_url = nowhere.base_url() + IdentityServer::OAUTH_BASE;
    });
    EXPECT_EQ(text_of(auth::start_device_code()), auth::OFFLINE_MESSAGE);
}

TEST_F(DeviceCodeSignIn, PollsOnceAnIntervalUntilApprovedThenSignsIn)
{
    // One pending answer then tokens means exactly two polls, after which the sign-in goes on to
    // the user-auth endpoint.
    server.answer(IdentityServer::TOKEN, { { 400, PENDING }, { 200, TOKENS } });
    auto start = std::chrono::steady_clock::now();
    auto result = auth::poll_device_code(code("code-1"), std::stop_token());
    ASSERT_TRUE(result.ok()) << text_of(result);
    EXPECT_EQ(result->uuid, IdentityServer::PROFILE_ID);
    EXPECT_EQ(result->refresh, "ms-r");
    // The access token is sent on with a "d=" prefix inside a quoted JSON string.
    EXPECT_NE(server.received(IdentityServer::USER_AUTH).at(0).body.find("\"d=ms-a\""), std::string::npos);

    auto polls = server.received(IdentityServer::TOKEN);
    ASSERT_EQ(polls.size(), 2u);
    // Even the first poll waits a full interval after the call; 0.95 leaves room for clock
    // rounding.
    EXPECT_GE(std::chrono::duration<double>(polls[0].at - start).count(), 0.95);
    EXPECT_GE(seconds_between(polls[0], polls[1]), 0.95);
    // Colons in the grant type are percent-encoded, and device_code carries the code's own value.
    EXPECT_EQ(polls[0].body,
        "client_id=00000000-0000-4000-8000-00000000c1d0"
        "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=code-1");
}

TEST_F(DeviceCodeSignIn, EveryPollAnswerEndsAsItShould)
{
    struct Case {
        const char* name;
        std::vector<test::CannedAnswer> answers;
        std::uint64_t expires_in;
        std::string expected;
        std::size_t polls;
        // The clock counts whole seconds, so a deadline one second ahead may already have
        // passed at the first check.
        std::size_t fewest_polls = polls;
    };
    // Declined and expired each get their own message. Any other error shows the first line of its
    // description after "Sign-in failed.". Tokens sign in even under status 400. An expires_in of
    // 0 ends before any poll, and one of 1 may end before or after the first poll.
    const std::vector<Case> cases = {
        { "declined", { { 400, R"({"error":"authorization_declined","error_description":"AADSTS70000"})" } }, 900,
            "The sign-in was declined.", 1 },
        { "expired token", { { 400, R"({"error":"expired_token"})" } }, 900,
            "The code expired.\nPlease try logging in again.", 1 },
        { "unknown code", { { 400, R"({"error":"bad_verification_code","error_description":"AADSTS70019: Bad.\r\nTrace ID: 2"})" } },
            900, "Sign-in failed.\nAADSTS70019: Bad.", 1 },
        { "unknown code without a description", { { 400, R"({"error":"access_denied"})" } }, 900, "Sign-in failed.\n", 1 },
        { "no error member", { { 500, "<html></html>" } }, 900, "Sign-in failed.\n", 1 },
        { "tokens with an error status", { { 400, TOKENS } }, 900, "<signed in>", 1 },
        { "deadline passes while pending", { { 400, PENDING } }, 1, "The code expired.\nPlease try logging in again.", 1, 0 },
        { "code that expires at once", { { 200, TOKENS } }, 0, "The code expired.\nPlease try logging in again.", 0 },
    };
    // Each case polls its own device code, all at the same time against one server.
    for (const auto& c : cases)
        server.answer_device_code(c.name, c.answers);
    // Sized up front so each thread writes only its own slot and the vector never reallocates
    // while threads run.
    std::vector<std::string> results(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // i is captured by value, so each thread keeps its own index after the loop moves on.
        threads.emplace_back([&, i] {
            results[i] = text_of(auth::poll_device_code(code(cases[i].name, cases[i].expires_in), std::stop_token()));
        });
    }
    // All threads are joined before results are read, which also orders their writes before the
    // reads.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].expected) << cases[i].name;
        // Requests are counted per device code, which is why each case uses its name as its code.
        std::size_t polls = server.received_for_device_code(cases[i].name).size();
        EXPECT_LE(polls, cases[i].polls) << cases[i].name;
        EXPECT_GE(polls, cases[i].fewest_polls) << cases[i].name;
    }
}

TEST_F(DeviceCodeSignIn, SlowDownLengthensEveryLaterInterval)
{
    // Two slow_down answers then tokens: three polls in all.
    server.answer(IdentityServer::TOKEN, { { 400, SLOW_DOWN }, { 400, SLOW_DOWN }, { 200, TOKENS } });
    auto result = auth::poll_device_code(code("slow"), std::stop_token());
    ASSERT_TRUE(result.ok()) << text_of(result);
    auto polls = server.received(IdentityServer::TOKEN);
    ASSERT_EQ(polls.size(), 3u);
    // 1 s, then 1 + 5, then 1 + 5 + 5.
    EXPECT_GE(seconds_between(polls[0], polls[1]), 5.95);
    // The upper bounds show each slow_down adds 5 s once rather than compounding. The waits are 6
    // s then 11 s, so 8 and 13 leave two seconds of slack.
    EXPECT_LT(seconds_between(polls[0], polls[1]), 8.0);
    EXPECT_GE(seconds_between(polls[1], polls[2]), 10.95);
    EXPECT_LT(seconds_between(polls[1], polls[2]), 13.0);
}

TEST_F(DeviceCodeSignIn, CancelDuringTheWaitEndsThePollPromptly)
{
    auth::CancelFlag cancel;
    // A 30 s interval keeps the poll in its first wait long after the cancel at 300 ms.
    auth::DeviceCode slow = code("cancelled");
    slow.interval = 30;
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        // cancelled_at is read only after canceller.join, which orders this write before that
        // read.
        cancelled_at = std::chrono::steady_clock::now();
        cancel.request_stop();
    });
    auto result = auth::poll_device_code(slow, cancel.get_token());
    auto returned_at = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is_cancelled());
    // One slice of 250 ms at most, with room for a loaded machine.
    EXPECT_LT(returned_at - cancelled_at, 450ms);
    // The cancel came during the first wait, so no token request was ever sent.
    EXPECT_TRUE(server.received(IdentityServer::TOKEN).empty());

    // A flag already set stops the poll before its first request.
    EXPECT_TRUE(auth::poll_device_code(code("cancelled"), cancel.get_token()).error().is_cancelled());
    // Still empty: the second call sent nothing either.
    EXPECT_TRUE(server.received(IdentityServer::TOKEN).empty());
}

TEST_F(DeviceCodeSignIn, NetworkFailureDuringThePollIsNotRetried)
{
    test::UnreachablePort nowhere;
    test::ScopedSettings cut([&](settings::Settings& s) {
        s.oauth_base_url = nowhere.base_url() + IdentityServer::OAUTH_BASE;
    });
    // The single wait takes about 1 s. Returning within 1.9 s leaves no time for a second wait, so
    // the failed request ended the poll at once.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(text_of(auth::poll_device_code(code("offline"), std::stop_token())), auth::OFFLINE_MESSAGE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
}

// Intervals that a hostile or broken server may name: the wait before each poll is the whole
// interval (saturated where it cannot be counted), never a wrapped-around nothing. While a
// code with the smallest interval is polled twice, none of these is polled at all, and after
// Cancel none of them ever is.
TEST_F(DeviceCodeSignIn, AHugeIntervalNeverWrapsIntoPollsAndCancelStillEndsIt)
{
    struct Case {
        const char* name;
        const char* interval;
        const char* expires_in;
    };
    // Each interval is at least 2^62 seconds, so counting it in milliseconds or finer within 64
    // bits would overflow. The last row also takes the largest expires_in.
    const Case cases[] = {
        { "2^62 seconds", "4611686018427387904", "2" },
        { "2^62 + 1 seconds", "4611686018427387905", "2" },
        { "2^63 seconds", "9223372036854775808", "2" },
        { "3 x 2^62 seconds", "13835058055282163712", "2" },
        { "the largest count", "18446744073709551615", "18446744073709551615" },
    };
    std::vector<auth::DeviceCode> codes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each code goes through start_device_code, so the huge numbers pass through the same
        // parsing as a real answer; the to_string checks show they are kept exactly.
        server.answer(IdentityServer::DEVICE_CODE,
            { { 200, fmt::format(R"({{"user_code":"U","device_code":"huge-{}","interval":{},"expires_in":{}}})", i, c.interval,
                         c.expires_in) } });
        // Registered so that a poll of this code, if one ever went out, would be answered and
        // counted.
        server.answer_device_code(fmt::format("huge-{}", i), { { 400, PENDING } });
        auto code = auth::start_device_code();
        ASSERT_TRUE(code.ok()) << c.name << ": " << text_of(code);
        EXPECT_EQ(std::to_string(code->interval), c.interval) << c.name;
        EXPECT_EQ(std::to_string(code->expires_in), c.expires_in) << c.name;
        // release_value moves the code out of the result. codes is filled completely before any
        // thread starts, so the threads' references into it stay valid.
        codes.push_back(code.release_value());
    }

    auth::CancelFlag cancel;
    std::vector<std::string> results(codes.size());
    std::vector<std::thread> polls;
    for (std::size_t i = 0; i < codes.size(); ++i)
        polls.emplace_back([&, i] { results[i] = text_of(auth::poll_device_code(codes[i], cancel.get_token())); });
    // The clock of this test: a code of one second, pending once and then declined, ends after
    // its second poll.
    server.answer_device_code("reference", { { 400, PENDING }, { 400, R"({"error":"authorization_declined"})" } });
    // Runs on this thread for about two seconds, the time in which a wrapped interval would
    // already have polled.
    EXPECT_EQ(text_of(auth::poll_device_code(code("reference"), std::stop_token())), "The sign-in was declined.");
    EXPECT_EQ(server.received_for_device_code("reference").size(), 2u);
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(server.received_for_device_code(codes[i].device_code).size(), 0u) << cases[i].name << ": polled before Cancel";

    // Cancel comes only after the checks, so each huge poll is still in its wait when it is
    // stopped.
    cancel.request_stop();
    for (auto& poll : polls)
        poll.join();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(results[i], "<cancelled>") << cases[i].name;
        EXPECT_EQ(server.received_for_device_code(codes[i].device_code).size(), 0u) << cases[i].name << ": polled after Cancel";
    }
}

// Cancel pressed while a poll is in flight: that answer is still judged, and when it asks to
// go on waiting, the token endpoint is not called again, whatever the answer did to the wait.
TEST_F(DeviceCodeSignIn, CancelWhileAPollIsInFlightMakesItTheLast)
{
    struct Case {
        const char* name;
        const char* answer;
    };
    // Both answers ask to wait again, and slow_down would also lengthen the wait, yet neither may
    // lead to a second request.
    for (const Case& c : { Case { "pending", PENDING }, Case { "slow down", SLOW_DOWN } }) {
        server.answer_device_code(c.name, { { 400, c.answer } });
        auth::CancelFlag cancel;
        // Holding the token endpoint parks the first request on the server, so the cancel below
        // falls while it is in flight.
        server.latch().hold(IdentityServer::TOKEN);
        std::string result;
        std::thread poll([&] { result = text_of(auth::poll_device_code(code(c.name), cancel.get_token())); });
        // Reports whether the request reached the hold. It is asserted only after join, so an
        // early return never leaves the thread unjoined, which would end the process.
        const bool held = server.latch().wait_until_held(IdentityServer::TOKEN);
        cancel.request_stop();
        server.latch().release(IdentityServer::TOKEN);
        poll.join();
        ASSERT_TRUE(held) << c.name;
        EXPECT_EQ(result, "<cancelled>") << c.name;
        // Exactly one request: the held one.
        EXPECT_EQ(server.received_for_device_code(c.name).size(), 1u) << c.name;
    }
}
