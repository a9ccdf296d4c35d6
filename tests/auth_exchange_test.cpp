/*
 * Tests the low-level sign-in exchanges. post_json and post_form send a body to a URL and return
 * the status with the body parsed as JSON, turning transport and reading failures into the fixed
 * offline message. read_token_pair picks the token pair out of an answer. Loopback servers give
 * each case one canned answer or record what was sent. The last test shows how a sign-in failure
 * reads once passed up through TRY as a plain Error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "headless/auth/sign_in.hpp"
#include "support/identity_server.hpp"
#include "support/loopback.hpp"

using namespace vexmor;

namespace {

// Copies OFFLINE_MESSAGE into a std::string so it compares directly with an error's message.
std::string offline() { return std::string(auth::OFFLINE_MESSAGE); }

// A path of a plain loopback server answering with the given status, body and type.
struct OneAnswerServer {
    test::LoopbackServer server;
    OneAnswerServer(int status, std::string body, std::string type = "application/json")
    {
        // The handler captures status, body and type by value, since the constructor's parameters
        // are gone by the time a request arrives; the route is added before start.
        server.http().Post("/answer", [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, type);
        });
        server.start();
    }
    std::string url() const { return server.base_url() + "/answer"; }
};

} // namespace

TEST(SignInExchange, OfflineMessageIsTheFixedTwoLines)
{
    // The fixed length and a single line break together pin the message as exactly two lines.
    EXPECT_EQ(auth::OFFLINE_MESSAGE.size(), 84u);
    EXPECT_EQ(std::count(auth::OFFLINE_MESSAGE.begin(), auth::OFFLINE_MESSAGE.end(), '\n'), 1);
}

TEST(SignInExchange, AnswersOfEveryStatusComeBackWithTheirBody)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* type;
        sys::Json expected;
    };
    // Any status comes back as an answer rather than an error. A body that is not JSON, or an
    // empty one, becomes JSON null while the status is kept.
    const Case cases[] = {
        { "error status with JSON", 400, R"({"error":"invalid_grant"})", "application/json",
            sys::Json::parse(R"({"error":"invalid_grant"})") },
        { "server error with JSON", 503, R"({"XErr":1})", "application/json", sys::Json::parse(R"({"XErr":1})") },
        { "HTML page", 200, "<!DOCTYPE html><html><body>Sign in</body></html>", "text/html", sys::Json(nullptr) },
        { "empty body", 200, "", "application/json", sys::Json(nullptr) },
        { "empty error body", 401, "", "text/plain", sys::Json(nullptr) },
    };
    for (const auto& c : cases) {
        OneAnswerServer server(c.status, c.body, c.type);
        auto answer = auth::post_json(server.url(), sys::Json::object());
        ASSERT_TRUE(answer.ok()) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body, c.expected) << c.name;
    }
}

TEST(SignInExchange, BodiesUpToTenMebibytesAreReadAndLongerOnesAreOffline)
{
    // 10 MiB, that is 10485760 bytes.
    constexpr std::size_t LIMIT = 10 * 1024 * 1024;
    // A JSON string of exactly the limit, quotes included.
    std::string exact = "\"" + std::string(LIMIT - 2, 'a') + "\"";
    {
        OneAnswerServer server(200, exact);
        auto answer = auth::post_form(server.url(), {});
        ASSERT_TRUE(answer.ok());
        ASSERT_TRUE(answer->body.is_string());
        EXPECT_EQ(answer->body.get<std::string>().size(), LIMIT - 2);
    }
    {
        // The extra space keeps the JSON valid, so the refusal comes from the size alone: one byte
        // over the limit.
        OneAnswerServer server(200, exact + " ");
        auto answer = auth::post_form(server.url(), {});
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, offline());
    }
}

TEST(SignInExchange, UnreadableAnswersAreOffline)
{
    // Not UTF-8 text.
    OneAnswerServer garbled(200, "{\"name\":\"\xff\xfe\"}");
    // The error kind is Message carrying the offline text, so callers show it like any other
    // failure.
    auto answer = auth::post_json(garbled.url(), sys::Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, auth::SignInError::Kind::Message);
    EXPECT_EQ(answer.error().message, offline());

    // A body that breaks off before its announced length.
    test::LoopbackServer cut;
    cut.http().Post("/cut", [](const httplib::Request&, httplib::Response& response) {
        // Announces 1000 bytes, writes 16, and returning false stops the response, so the client
        // sees a body shorter than its announced length.
        response.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write("{\"access_token\":", 16);
            return false;
        });
    });
    cut.start();
    answer = auth::post_json(cut.base_url() + "/cut", sys::Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, offline());

    // Nobody listening.
    test::UnreachablePort nowhere;
    answer = auth::post_form(nowhere.base_url() + "/token", { { "a", "b" } });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, offline());
}

TEST(SignInExchange, FormBodyIsEncodedInPairOrderWithItsContentType)
{
    test::IdentityServer server;
    // Pairs are sent in the order given, not sorted. Spaces become '+' and the characters !()*-._~
    // are kept. Everything else is percent-encoded, é as its two UTF-8 bytes.
    auto answer = auth::post_form(server.url(test::IdentityServer::TOKEN),
        {
            { "scope", "XboxLive.signin offline_access" },
            { "grant_type", "urn:ietf:params:oauth:grant-type:device_code" },
            { "kept & escaped", "!()*-._~ /é&=+%" },
        });
    ASSERT_TRUE(answer.ok());
    auto received = server.received(test::IdentityServer::TOKEN);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body,
        "scope=XboxLive.signin+offline_access"
        "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
        "&kept+%26+escaped=!()*-._~+%2F%C3%A9%26%3D%2B%25");
    EXPECT_EQ(received[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(SignInExchange, JsonBodyIsIndentedInMemberOrderWithItsHeaders)
{
    test::IdentityServer server;
    sys::Json value = sys::Json::object();
    value["Zeta"] = sys::Json::object({ { "b", 1 }, { "a", sys::Json::array({ "x" }) } });
    value["Alpha"] = "é\"";
    value["Empty"] = sys::Json::array();
    auto answer = auth::post_json(server.url(test::IdentityServer::USER_AUTH), value);
    ASSERT_TRUE(answer.ok());
    auto received = server.received(test::IdentityServer::USER_AUTH);
    ASSERT_EQ(received.size(), 1u);
    // Two-space indent, members in insertion order rather than sorted, non-ASCII text kept as is,
    // quotes escaped, and an empty array written as [].
    EXPECT_EQ(received[0].body,
        "{\n"
        "  \"Zeta\": {\n"
        "    \"b\": 1,\n"
        "    \"a\": [\n"
        "      \"x\"\n"
        "    ]\n"
        "  },\n"
        "  \"Alpha\": \"é\\\"\",\n"
        "  \"Empty\": []\n"
        "}");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(received[0].header("Accept"), "application/json");
}

TEST(SignInExchange, TokenPairNeedsBothTokensAsStrings)
{
    struct Case {
        const char* body;
        bool present;
    };
    // Both tokens must be strings inside an object; an error member beside them does not matter,
    // and arrays or null give nothing.
    const Case cases[] = {
        { R"({"access_token":"a","refresh_token":"r"})", true },
        { R"({"error":"invalid_grant","access_token":"a","refresh_token":"r"})", true },
        { R"({"access_token":"a"})", false },
        { R"({"refresh_token":"r"})", false },
        { R"({"access_token":"a","refresh_token":5})", false },
        { R"(["access_token","refresh_token"])", false },
        { "null", false },
    };
    for (const auto& c : cases) {
        auto pair = auth::read_token_pair(sys::Json::parse(c.body));
        EXPECT_EQ(pair.has_value(), c.present) << c.body;
        // Values are checked only when a pair exists and was expected, so a mismatch in presence
        // is reported once, by the line above.
        if (pair && c.present) {
            EXPECT_EQ(pair->access_token, "a");
            EXPECT_EQ(pair->refresh_token, "r");
        }
    }
}

namespace {

// A job's step that passes a sign-in failure up as a plain Error.
Result<int> step_after(const auth::SignInResult<int>& sign_in)
{
    // TRY either yields the value or returns the sign-in failure from step_after as an Error.
    int value = TRY(sign_in);
    return value + 1;
}

} // namespace

TEST(SignInExchange, AFailurePassedUpAsAnErrorIsOneLineAndACancelIsNamed)
{
    struct Case {
        const char* name;
        auth::SignInError failure;
        const char* text;
    };
    // Passed up, a message's line breaks become spaces, and a cancel reads "cancelled".
    const Case cases[] = {
        { "one line", auth::SignInError::text("Your sign-in has expired. Please log in again."),
            "Your sign-in has expired. Please log in again." },
        { "line breaks", auth::SignInError::text(std::string(auth::OFFLINE_MESSAGE)),
            "Sorry, but we couldn't connect to our servers. Please make sure that you are online." },
        { "cancelled", auth::SignInError::cancelled(), "cancelled" },
    };
    for (const auto& c : cases) {
        auto passed = step_after(c.failure);
        ASSERT_FALSE(passed.ok()) << c.name;
        EXPECT_EQ(passed.error_text(), c.text) << c.name;
    }
    // A success passes through: 41 comes back plus one.
    EXPECT_EQ(step_after(41).value(), 42);
}
