// The whole sign-in as a person does it: the real launcher under Xvfb against loopback
// identity, game-services, session and texture servers; "Microsoft Login" clicked with real
// pointer events, the code approved on the server's side, and the home view checked for the
// turning figure in the player's own skin. No token may reach the log file or the output.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "support/eventually.hpp"
#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::IdentityServer;
using test::WindowedSignIn;

namespace {

int differing_pixels(const sys::RgbaImage& a, const sys::RgbaImage& b)
{
    int count = 0;
    for (std::uint32_t y = WindowedSignIn::PANEL_Y; y < WindowedSignIn::PANEL_Y + WindowedSignIn::PANEL_H; ++y)
        for (std::uint32_t x = WindowedSignIn::PANEL_X; x < WindowedSignIn::PANEL_X + WindowedSignIn::PANEL_W; ++x)
            if (std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0)
                ++count;
    return count;
}

void keep_for_a_person(const WindowedSignIn& run, const char* shot, const char* name)
{
    std::filesystem::copy_file(run.home() / shot, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / name,
        std::filesystem::copy_options::overwrite_existing);
}

} // namespace

TEST(SmokeSignIn, MicrosoftLoginLeadsToTheTurningFigure)
{
    WindowedSignIn run;
    ASSERT_FALSE(run.screen().display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.launcher().started());
    ASSERT_TRUE(run.wait_for_card()) << "no sign-in card: " << run.output();

    ASSERT_TRUE(run.click_microsoft_login()) << "xdotool failed";
    ASSERT_TRUE(run.wait_for_polling()) << "the launcher did not ask for a code and poll: " << run.output();
    EXPECT_EQ(run.identity().received(IdentityServer::DEVICE_CODE).size(), 1u);
    EXPECT_EQ(run.identity().received(IdentityServer::TOKEN).back().form_field("device_code"),
        IdentityServer::DEVICE_CODE_VALUE);
    run.screenshot("device.png");
    keep_for_a_person(run, "device.png", "smoke-sign-in-device.png");

    run.approve();
    ASSERT_TRUE(run.wait_for_account()) << "not signed in: " << run.output();

    sys::RgbaImage first;
    ASSERT_TRUE(test::eventually([&] {
        first = run.screenshot("home-1.png");
        return first.width == WindowedSignIn::WIDTH && WindowedSignIn::figure_pixels(first) > 300;
    }, 20s, test::SCREEN_POLL_PERIOD)) << "no figure in the player panel: " << WindowedSignIn::figure_pixels(first) << " blue pixels";
    // The figure turns: a later shot differs, however slowly frames come on a loaded machine.
    sys::RgbaImage second;
    EXPECT_TRUE(test::eventually([&] {
        second = run.screenshot("home-2.png");
        return second.width == WindowedSignIn::WIDTH && differing_pixels(first, second) > 50;
    }, 20s, test::SCREEN_POLL_PERIOD)) << "the figure does not move";
    keep_for_a_person(run, "home-1.png", "smoke-sign-in-home.png");
    ASSERT_EQ(second.width, static_cast<std::uint32_t>(WindowedSignIn::WIDTH));
    EXPECT_GT(WindowedSignIn::figure_pixels(second), 300) << "the skin's colours in the second shot";
    EXPECT_TRUE(run.launcher().running());

    auto log = run.log();
    EXPECT_NE(log.find("[skin] Loaded your classic skin"), std::string::npos) << log;
    auto printed = run.output();
    for (const char* token : { IdentityServer::MS_ACCESS_TOKEN, IdentityServer::MS_REFRESH_TOKEN,
             IdentityServer::XBOX_USER_TOKEN, IdentityServer::XSTS_TOKEN, IdentityServer::GAME_TOKEN,
             IdentityServer::DEVICE_CODE_VALUE }) {
        EXPECT_EQ(log.find(token), std::string::npos) << "a token in the log file";
        EXPECT_EQ(printed.find(token), std::string::npos) << "a token on the output";
    }
}
