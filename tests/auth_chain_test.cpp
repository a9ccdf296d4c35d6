#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "headless/auth/accounts.hpp"
#include "headless/auth/sign_in.hpp"
#include "support/environment.hpp"
#include "support/identity_server.hpp"
#include "support/loopback.hpp"

using namespace vexmor;
using test::IdentityServer;

namespace {

// Every service of the chain on one loopback server, the settings pointed at it.
class SignInChain : public ::testing::Test {
protected:
    IdentityServer server;
    test::ScopedSettings settings { [this](settings::Settings& s) {
        server.point(s);
        s.oauth_client_id = "00000000-0000-4000-8000-00000000c1d0";
        s.xbox_site_name = "user.auth.example.test";
        s.xbox_relying_party = "http://auth.example.test";
        s.game_relying_party = "rp://game.example.test/";
    } };

    static auth::Account saved_account()
    {
        return { .name = "Old", .uuid = "old-id", .token = "old-game-token", .refresh = "saved-refresh-token", .expires = 5 };
    }
};

std::string failure_text(const auth::SignInResult<auth::Account>& result)
{
    if (result.ok())
        return "<signed in>";
    if (result.error().is_cancelled())
        return "<cancelled>";
    return result.error().message;
}

// None of the secrets handed along the chain may show up in a failure text.
void expect_no_secret_in(const std::string& text)
{
    for (const char* secret : { IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN,
             IdentityServer::XBOX_USER_TOKEN, IdentityServer::XSTS_TOKEN, IdentityServer::GAME_TOKEN,
             "saved-refresh-token" })
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

} // namespace

TEST_F(SignInChain, RequestsGoOutInOrderWithTheirExactBodies)
{
    std::uint64_t before = auth::unix_now();
    auto result = auth::complete_sign_in(IdentityServer::MS_ACCESS_TOKEN, "refresh-given");
    std::uint64_t after = auth::unix_now();
    ASSERT_TRUE(result.ok()) << failure_text(result);

    auto requests = server.received_all();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, IdentityServer::USER_AUTH);
    EXPECT_EQ(requests[0].body,
        "{\n"
        "  \"Properties\": {\n"
        "    \"AuthMethod\": \"RPS\",\n"
        "    \"SiteName\": \"user.auth.example.test\",\n"
        "    \"RpsTicket\": \"d=ms-access-eyJ0eXAiOiJKV1Qi\"\n"
        "  },\n"
        "  \"RelyingParty\": \"http://auth.example.test\",\n"
        "  \"TokenType\": \"JWT\"\n"
        "}");
    EXPECT_EQ(requests[1].path, IdentityServer::XSTS);
    EXPECT_EQ(requests[1].body,
        "{\n"
        "  \"Properties\": {\n"
        "    \"SandboxId\": \"RETAIL\",\n"
        "    \"UserTokens\": [\n"
        "      \"xbl-user-token-EwAIA+pvBAAU\"\n"
        "    ]\n"
        "  },\n"
        "  \"RelyingParty\": \"rp://game.example.test/\",\n"
        "  \"TokenType\": \"JWT\"\n"
        "}");
    EXPECT_EQ(requests[2].path, IdentityServer::GAME_LOGIN);
    EXPECT_EQ(requests[2].body,
        "{\n"
        "  \"identityToken\": \"XBL3.0 x=13542811536486214523;xsts-token-eyJlbmMiOiJBMTI4\"\n"
        "}");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
    }
    EXPECT_EQ(requests[3].path, IdentityServer::PROFILE);
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[3].body, "");
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer game-access-eyJraWQiOiJhYzg0");

    const auth::Account& account = result.value();
    EXPECT_EQ(account.name, IdentityServer::PROFILE_NAME);
    EXPECT_EQ(account.uuid, IdentityServer::PROFILE_ID);
    EXPECT_EQ(account.token, IdentityServer::GAME_TOKEN);
    EXPECT_EQ(account.refresh, "refresh-given");
    EXPECT_GE(account.expires, before + IdentityServer::GAME_TOKEN_LIFETIME);
    EXPECT_LE(account.expires, after + IdentityServer::GAME_TOKEN_LIFETIME);
}

TEST_F(SignInChain, EveryStepFailsWithItsOwnText)
{
    struct Case {
        const char* name;
        const char* path;
        int status;
        std::string body;
        std::string expected;
        std::size_t requests; // how many requests the chain made in all
    };
    const Case cases[] = {
        { "user token without xui entries", IdentityServer::USER_AUTH, 200, R"({"Token":"t","DisplayClaims":{"xui":[]}})",
            "Xbox Live sign-in failed (HTTP 200).", 1 },
        { "user token without a token", IdentityServer::USER_AUTH, 401, R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})",
            "Xbox Live sign-in failed (HTTP 401).", 1 },
        { "user token as HTML", IdentityServer::USER_AUTH, 500, "<html></html>", "Xbox Live sign-in failed (HTTP 500).", 1 },
        { "no Xbox profile", IdentityServer::XSTS, 401, R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"https://start.ui.xboxlive.com/CreateAccount"})",
            "This Microsoft account has no Xbox profile.\nSign in once at the Xbox website to create one.", 2 },
        { "general refusal code", IdentityServer::XSTS, 401, R"({"XErr":2148916234})",
            "Xbox sign-in failed (HTTP 401).\n2148916234", 2 },
        { "country", IdentityServer::XSTS, 401, R"({"XErr":2148916235})", "Xbox Live isn't available in your country.", 2 },
        { "adult verification", IdentityServer::XSTS, 401, R"({"XErr":2148916236})",
            "This account needs adult verification on the Xbox website.", 2 },
        { "adult verification again", IdentityServer::XSTS, 401, R"({"XErr":2148916237})",
            "This account needs adult verification on the Xbox website.", 2 },
        { "child account", IdentityServer::XSTS, 401, R"({"Identity":"0","XErr":2148916238,"Message":""})",
            "This is a child account.\nAdd it to a Microsoft family on the Xbox website.", 2 },
        { "code above the table", IdentityServer::XSTS, 401, R"({"XErr":2148916239})",
            "Xbox sign-in failed (HTTP 401).\n2148916239", 2 },
        { "no body", IdentityServer::XSTS, 401, "", "Xbox sign-in failed (HTTP 401).\nnull", 2 },
        { "code as a string", IdentityServer::XSTS, 401, R"({"XErr":"2148916233"})",
            "Xbox sign-in failed (HTTP 401).\n\"2148916233\"", 2 },
        { "negative code", IdentityServer::XSTS, 400, R"({"XErr":-2148916233})",
            "Xbox sign-in failed (HTTP 400).\n-2148916233", 2 },
        { "app not registered", IdentityServer::GAME_LOGIN, 403, R"({"path":"/authentication/login_with_xbox"})",
            "Minecraft refused this app (invalid app registration).", 3 },
        { "too many logins", IdentityServer::GAME_LOGIN, 429, "", "Minecraft sign-in failed (HTTP 429).", 3 },
        { "no game", IdentityServer::PROFILE, 404, R"({"error":"NOT_FOUND","path":"/minecraft/profile"})",
            "This account doesn't own Minecraft: Java Edition.", 4 },
        { "profile without name", IdentityServer::PROFILE, 200, R"({"id":"cced95f30a844377b8c18e60cf1b3fea"})",
            "Couldn't read the Minecraft profile (HTTP 200).", 4 },
        { "profile id not a string", IdentityServer::PROFILE, 500, R"({"id":5,"name":"n"})",
            "Couldn't read the Minecraft profile (HTTP 500).", 4 },
    };
    for (const auto& c : cases) {
        IdentityServer fresh;
        test::ScopedSettings pointed([&](settings::Settings& s) { fresh.point(s); });
        fresh.answer(c.path, { { c.status, c.body } });
        auto result = auth::complete_sign_in(IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN);
        std::string text = failure_text(result);
        EXPECT_EQ(text, c.expected) << c.name;
        expect_no_secret_in(text);
        EXPECT_EQ(fresh.received_all().size(), c.requests) << c.name;
    }
}

TEST_F(SignInChain, HostileAnswersGiveShortFailureTexts)
{
    const std::size_t levels = 100000;
    const std::string deep = R"({"XErr":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    const std::string nested = R"({"XErr":)" + std::string(20, '[') + std::string(20, ']') + "}";
    std::string shallow_prefix = "Xbox sign-in failed (HTTP 401).\n" + std::string(8, '[') + "[\u2026]" + std::string(8, ']');
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        { "nested code", IdentityServer::XSTS, nested, shallow_prefix },
        // Nested past what the reader takes: an answer that cannot be read, so without a code.
        { "deeply nested code", IdentityServer::XSTS, deep, "Xbox sign-in failed (HTTP 401).\nnull" },
        { "long code", IdentityServer::XSTS, R"({"XErr":")" + std::string(100000, 'x') + R"("})",
            "Xbox sign-in failed (HTTP 401).\n\"" + std::string(299, 'x') + "\u2026" },
    };
    for (const auto& c : cases) {
        server.answer(c.path, { { 401, c.body } });
        EXPECT_EQ(failure_text(auth::complete_sign_in("a", "r")), c.expected) << c.name;
        // The refresh before a launch runs the same chain.
        EXPECT_EQ(failure_text(auth::refresh_sign_in(saved_account())), c.expected) << c.name;
    }
}

TEST_F(SignInChain, StatusIsNotTestedWhenTheFieldsAreThere)
{
    server.answer(IdentityServer::USER_AUTH, { { 400, R"({"Token":"odd-user-token","DisplayClaims":{"xui":[{"uhs":"h1"}]}})" } });
    server.answer(IdentityServer::XSTS, { { 401, R"({"Token":"odd-xsts","XErr":2148916233})" } });
    // Without "expires_in" the game token lasts a day from the login answer.
    server.answer(IdentityServer::GAME_LOGIN, { { 500, R"({"access_token":"odd-game"})" } });
    server.answer(IdentityServer::PROFILE, { { 404, R"({"id":"Some-Id","name":"Name"})" } });
    std::uint64_t before = auth::unix_now();
    auto result = auth::complete_sign_in("a", "r");
    std::uint64_t after = auth::unix_now();
    ASSERT_TRUE(result.ok()) << failure_text(result);
    EXPECT_EQ(result->uuid, "Some-Id");
    EXPECT_EQ(result->token, "odd-game");
    EXPECT_GE(result->expires, before + 86400);
    EXPECT_LE(result->expires, after + 86400);
    EXPECT_EQ(server.received(IdentityServer::GAME_LOGIN).at(0).body, "{\n  \"identityToken\": \"XBL3.0 x=h1;odd-xsts\"\n}");
    EXPECT_EQ(server.received(IdentityServer::PROFILE).at(0).header("Authorization"), "Bearer odd-game");

    // A lifetime that is no non-negative integer is a day as well; a given one is used.
    for (const char* lifetime : { "-5", "1.5", "\"3600\"" }) {
        server.answer(IdentityServer::GAME_LOGIN, { { 200, fmt::format(R"({{"access_token":"g","expires_in":{}}})", lifetime) } });
        before = auth::unix_now();
        result = auth::complete_sign_in("a", "r");
        ASSERT_TRUE(result.ok()) << lifetime;
        EXPECT_GE(result->expires, before + 86400) << lifetime;
    }
    server.answer(IdentityServer::GAME_LOGIN, { { 200, R"({"access_token":"g","expires_in":0})" } });
    before = auth::unix_now();
    result = auth::complete_sign_in("a", "r");
    ASSERT_TRUE(result.ok());
    EXPECT_LE(result->expires, auth::unix_now());
    EXPECT_GE(result->expires, before);
}

TEST_F(SignInChain, UnreachableStepIsOfflineAndStopsTheChain)
{
    test::UnreachablePort unreachable;
    const std::string nowhere = unreachable.base_url();
    struct Case {
        const char* name;
        std::function<void(settings::Settings&)> cut;
        std::size_t requests;
    };
    const Case cases[] = {
        { "Xbox Live", [&](settings::Settings& s) { s.xbox_user_auth_url = nowhere + IdentityServer::USER_AUTH; }, 0 },
        { "XSTS", [&](settings::Settings& s) { s.xsts_authorize_url = nowhere + IdentityServer::XSTS; }, 1 },
        { "game login", [&](settings::Settings& s) { s.game_login_url = nowhere + IdentityServer::GAME_LOGIN; }, 2 },
        { "profile", [&](settings::Settings& s) { s.game_profile_url = nowhere + IdentityServer::PROFILE; }, 3 },
    };
    for (const auto& c : cases) {
        IdentityServer fresh;
        test::ScopedSettings pointed([&](settings::Settings& s) {
            fresh.point(s);
            c.cut(s);
        });
        auto result = auth::complete_sign_in("a", "r");
        EXPECT_EQ(failure_text(result), auth::OFFLINE_MESSAGE) << c.name;
        EXPECT_EQ(fresh.received_all().size(), c.requests) << c.name;
    }
}

TEST_F(SignInChain, RefreshTradesTheSavedRefreshTokenAndRunsTheChain)
{
    auto result = auth::refresh_sign_in(saved_account());
    ASSERT_TRUE(result.ok()) << failure_text(result);
    auto token_requests = server.received(IdentityServer::TOKEN);
    ASSERT_EQ(token_requests.size(), 1u);
    EXPECT_EQ(token_requests[0].body,
        "client_id=00000000-0000-4000-8000-00000000c1d0&grant_type=refresh_token"
        "&refresh_token=saved-refresh-token&scope=XboxLive.signin+offline_access");
    EXPECT_EQ(token_requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The new Microsoft access token goes into the ticket; the account carries the new pair.
    EXPECT_NE(server.received(IdentityServer::USER_AUTH).at(0).body.find("\"d=ms-access-eyJ0eXAiOiJKV1Qi\""), std::string::npos);
    EXPECT_EQ(result->refresh, IdentityServer::MS_REFRESH_TOKEN);
    EXPECT_EQ(result->token, IdentityServer::GAME_TOKEN);
    EXPECT_EQ(result->uuid, IdentityServer::PROFILE_ID);
    EXPECT_EQ(result->name, IdentityServer::PROFILE_NAME);
}

TEST_F(SignInChain, RefusedRefreshAsksToLogInAgainWithoutCallingXbox)
{
    const std::string expired = "Your sign-in has expired.\nPlease log in again.";
    EXPECT_EQ(expired.size(), 46u);
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const Case cases[] = {
        { "invalid grant", 400, R"({"error":"invalid_grant","error_description":"AADSTS70000: The provided grant has expired."})" },
        { "no new refresh token", 200, R"({"access_token":"only-access","expires_in":3600})" },
        { "HTML", 200, "<html></html>" },
    };
    for (const auto& c : cases) {
        server.answer(IdentityServer::TOKEN, { { c.status, c.body } });
        auto result = auth::refresh_sign_in(saved_account());
        EXPECT_EQ(failure_text(result), expired) << c.name;
    }
    EXPECT_TRUE(server.received(IdentityServer::USER_AUTH).empty());

    // Both tokens with an error status still go on to Xbox Live.
    server.answer(IdentityServer::TOKEN, { { 400, R"({"access_token":"a2","refresh_token":"r2"})" } });
    auto result = auth::refresh_sign_in(saved_account());
    ASSERT_TRUE(result.ok()) << failure_text(result);
    EXPECT_EQ(result->refresh, "r2");

    // A later step's failure comes through as that step's text.
    server.answer(IdentityServer::PROFILE, { { 404, "" } });
    EXPECT_EQ(failure_text(auth::refresh_sign_in(saved_account())), "This account doesn't own Minecraft: Java Edition.");
}

TEST_F(SignInChain, RefreshWithoutNetworkIsOffline)
{
    test::UnreachablePort unreachable;
    test::ScopedSettings cut([&](settings::Settings& s) {
        s.oauth_base_url = unreachable.base_url() + IdentityServer::OAUTH_BASE;
    });
    EXPECT_EQ(failure_text(auth::refresh_sign_in(saved_account())), auth::OFFLINE_MESSAGE);
    EXPECT_TRUE(server.received_all().empty());
}
