// The whole sign-in as a person does it: the real launcher under Xvfb against loopback
// identity, game-services, session and texture servers; "Microsoft Login" clicked with real
// pointer events, the code approved on the server's side, and the home view checked for the
// turning figure in the player's own skin. No token may reach the log file or the output.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/card_layout.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/identity_server.hpp"
#include "support/loopback.hpp"
#include "support/png_images.hpp"
#include "support/skin_server.hpp"
#include "support/xvfb.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::IdentityServer;

namespace {

constexpr int WIDTH = 882;
constexpr int HEIGHT = 536;

// The player panel of the home view at this window size, in window pixels.
constexpr std::uint32_t PANEL_X = 6 + 1 + (WIDTH - 304);
constexpr std::uint32_t PANEL_Y = 34 + 1;
constexpr std::uint32_t PANEL_W = 290;
constexpr std::uint32_t PANEL_H = HEIGHT - 97;

// Pixels of the panel in the test skin's shirt and trouser blues, shaded or not: nothing else
// on the home view is blue.
int blue_pixels(const RgbaImage& shot)
{
    int count = 0;
    for (std::uint32_t y = PANEL_Y; y < PANEL_Y + PANEL_H && y < shot.height; ++y) {
        for (std::uint32_t x = PANEL_X; x < PANEL_X + PANEL_W && x < shot.width; ++x) {
            const auto* p = shot.pixel(x, y);
            if (p[2] > 100 && p[2] > p[0] + 60 && p[2] > p[1] + 30)
                ++count;
        }
    }
    return count;
}

int differing_pixels(const RgbaImage& a, const RgbaImage& b)
{
    int count = 0;
    for (std::uint32_t y = PANEL_Y; y < PANEL_Y + PANEL_H; ++y)
        for (std::uint32_t x = PANEL_X; x < PANEL_X + PANEL_W; ++x)
            if (std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0)
                ++count;
    return count;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

void keep_for_a_person(const std::filesystem::path& shot, const char* name)
{
    std::filesystem::copy_file(shot, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / name,
        std::filesystem::copy_options::overwrite_existing);
}

} // namespace

TEST(SmokeSignIn, MicrosoftLoginLeadsToTheTurningFigure)
{
    test::VirtualScreen screen(WIDTH, HEIGHT);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    test::TempDir home;

    IdentityServer identity;
    identity.answer(IdentityServer::DEVICE_CODE,
        { { 200, fmt::format(R"({{"user_code":"{}","device_code":"{}","verification_uri":"https://login.example.test/device",)"
                             R"("expires_in":900,"interval":1}})",
              IdentityServer::USER_CODE, IdentityServer::DEVICE_CODE_VALUE) } });
    identity.answer(IdentityServer::TOKEN, { { 400, R"({"error":"authorization_pending"})" } });
    test::SkinServer skins;
    skins.serve_player(IdentityServer::PROFILE_ID, test::png_file(test::test_skin()));
    settings::Settings pointed;
    identity.point(pointed);
    skins.point(pointed);

    auto output = home / "output.txt";
    test::Child launcher({ test::test_program("launcher_under_test") },
        {
            "DISPLAY=" + screen.display(),
            "SDL_VIDEODRIVER=x11",
            "VEXMOR_HOME=" + home.path().string(),
            "VEXMOR_RELEASE_URL=http://127.0.0.1:" + std::to_string(test::unused_port()),
            "VEXMOR_TEST_OAUTH_BASE_URL=" + pointed.oauth_base_url,
            "VEXMOR_TEST_XBOX_USER_AUTH_URL=" + pointed.xbox_user_auth_url,
            "VEXMOR_TEST_XSTS_AUTHORIZE_URL=" + pointed.xsts_authorize_url,
            "VEXMOR_TEST_GAME_LOGIN_URL=" + pointed.game_login_url,
            "VEXMOR_TEST_GAME_PROFILE_URL=" + pointed.game_profile_url,
            "VEXMOR_TEST_SESSION_PROFILE_URL=" + pointed.session_profile_url,
            "VEXMOR_TEST_TEXTURE_BASE_URL=" + pointed.texture_base_url,
        },
        -1, output);
    ASSERT_TRUE(launcher.started());

    // The new-user card, centred; its content starts inside a 1-pixel border.
    auto card = launcher::card_place(WIDTH, HEIGHT, launcher::card_height(launcher::LoginState::New, false, 0));
    int button_x = static_cast<int>(card.x) + 1 + 20 + 170;
    int button_y = static_cast<int>(card.y) + 1 + static_cast<int>(launcher::microsoft_button_top(launcher::LoginState::New)) + 13;
    auto shot_path = home / "shot.png";
    ASSERT_TRUE(eventually([&] {
        auto shot = screen.screenshot(shot_path);
        if (shot.width != WIDTH)
            return false;
        const auto* p = shot.pixel(button_x, button_y - 6);
        return p[0] > 180 && p[1] < 120; // the primary button's orange
    }, 20s)) << "no sign-in card: " << test::read_file(output);

    ASSERT_TRUE(screen.click(button_x, button_y)) << "xdotool failed";
    ASSERT_TRUE(eventually([&] { return !identity.received(IdentityServer::TOKEN).empty(); }, 20s))
        << "the launcher did not ask for a code and poll: " << test::read_file(output);
    auto polls = identity.received(IdentityServer::TOKEN);
    EXPECT_EQ(identity.received(IdentityServer::DEVICE_CODE).size(), 1u);
    EXPECT_EQ(polls.back().form_field("device_code"), IdentityServer::DEVICE_CODE_VALUE);
    auto device_shot = screen.screenshot(home / "smoke-device.png");
    keep_for_a_person(home / "smoke-device.png", "smoke-sign-in-device.png");

    // The player approves in the browser.
    identity.answer(IdentityServer::TOKEN,
        { { 200, fmt::format(R"({{"token_type":"Bearer","access_token":"{}","refresh_token":"{}","expires_in":3600}})",
                     IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN) } });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home / "launcher/accounts.json"); }, 20s))
        << "not signed in: " << test::read_file(output);

    RgbaImage first;
    ASSERT_TRUE(eventually([&] {
        first = screen.screenshot(home / "smoke-home-1.png");
        return first.width == WIDTH && blue_pixels(first) > 300;
    }, 20s)) << "no figure in the player panel: " << blue_pixels(first) << " blue pixels";
    std::this_thread::sleep_for(200ms);
    auto second = screen.screenshot(home / "smoke-home-2.png");
    keep_for_a_person(home / "smoke-home-1.png", "smoke-sign-in-home.png");
    ASSERT_EQ(second.width, static_cast<std::uint32_t>(WIDTH));
    EXPECT_GT(blue_pixels(second), 300) << "the skin's colours in the second shot";
    EXPECT_GT(differing_pixels(first, second), 50) << "the figure moves";
    EXPECT_TRUE(launcher.running());

    auto log = test::read_file(home / "logs/launcher.log");
    EXPECT_NE(log.find("[skin] Loaded your classic skin"), std::string::npos) << log;
    auto printed = test::read_file(output);
    for (const char* token : { IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN,
             IdentityServer::XBOX_USER_TOKEN, IdentityServer::XSTS_TOKEN, IdentityServer::GAME_TOKEN,
             IdentityServer::DEVICE_CODE_VALUE }) {
        EXPECT_EQ(log.find(token), std::string::npos) << "a token in the log file";
        EXPECT_EQ(printed.find(token), std::string::npos) << "a token on the output";
    }
}
