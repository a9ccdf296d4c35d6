// The whole sign-in as a person does it: the real launcher under Xvfb against loopback
// identity, game-services, session and texture servers; "Microsoft Login" clicked with real
// pointer events, the code approved on the server's side, and the home view checked for the
// turning figure in the player's own skin. No token may reach the log file or the output.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "headless/auth/accounts.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/keys.hpp"
#include "support/loopback.hpp"
#include "support/release_fixture.hpp"
#include "support/release_server.hpp"
#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::IdentityServer;
using test::WindowedSignIn;

namespace {

// The rows [top, bottom) of the window, between the columns [left, right).
struct Area {
    std::uint32_t left, top, right, bottom;
};
constexpr Area PANEL { WindowedSignIn::PANEL_X, WindowedSignIn::PANEL_Y, WindowedSignIn::PANEL_X + WindowedSignIn::PANEL_W,
    WindowedSignIn::PANEL_Y + WindowedSignIn::PANEL_H };
// The bottom bar, from its top border to the window's bottom edge.
constexpr Area BAR { 0, WindowedSignIn::HEIGHT - 59, WindowedSignIn::WIDTH, WindowedSignIn::HEIGHT };

// Pixels of the area that differ between two screenshots of the window; -1 when either is not
// of the window's size.
int differing_pixels(const sys::RgbaImage& a, const sys::RgbaImage& b, Area area)
{
    constexpr auto width = static_cast<std::uint32_t>(WindowedSignIn::WIDTH);
    constexpr auto height = static_cast<std::uint32_t>(WindowedSignIn::HEIGHT);
    if (a.width != width || a.height != height || b.width != width || b.height != height)
        return -1;
    int count = 0;
    for (std::uint32_t y = area.top; y < area.bottom; ++y)
        for (std::uint32_t x = area.left; x < area.right; ++x)
            if (std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0)
                ++count;
    return count;
}

// The launcher (its test entry) opened signed in (--screen main) as the identity server's
// player, saved with a good token, against the given release server; its bottom bar shows the
// status and button that the release check has left.
struct SignedInAtStart {
    explicit SignedInAtStart(const std::vector<std::string>& release_env)
    {
        {
            test::ScopedEnv here("VEXMOR_HOME", home.path().string());
            EXPECT_TRUE(auth::save_and_select(auth::Account { IdentityServer::PROFILE_NAME, IdentityServer::PROFILE_ID, "token",
                "refresh", auth::unix_now() + 3600 })
                            .ok());
        }
        std::vector<std::string> env { "DISPLAY=" + screen.display(), "SDL_VIDEODRIVER=x11", "VEXMOR_HOME=" + home.path().string(),
            "VEXMOR_TEST_SESSION_PROFILE_URL=" + nowhere.base_url() + "/profile/", "VEXMOR_TEST_TEXTURE_BASE_URL=" + nowhere.base_url() + "/" };
        env.insert(env.end(), release_env.begin(), release_env.end());
        launcher = std::make_unique<test::Child>(
            std::vector<std::string> { test::test_program("launcher_under_test"), "--screen", "main" }, env, -1, home / "output.txt");
    }

    test::VirtualScreen screen { WindowedSignIn::WIDTH, WindowedSignIn::HEIGHT };
    test::TempDir home;
    test::UnreachablePort nowhere;
    std::unique_ptr<test::Child> launcher;
};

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
        return second.width == WindowedSignIn::WIDTH && differing_pixels(first, second, PANEL) > 50;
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

TEST(SmokeSignIn, ASignInKeepsWhatTheReleaseCheckHasFoundSoFar)
{
    // Nothing is installed. The same bottom bar, pixel for pixel, as that of a launcher opened
    // signed in as the same player, against the same release server, whose own check has
    // failed (the server is down) or is still waiting for the server's answer.
    struct Case {
        const char* name;
        bool server_down;
        const char* screenshot;
    };
    const Case cases[] = {
        { "the release server is down", true, "smoke-sign-in-release-server-down.png" },
        { "the release check is pending", false, "smoke-sign-in-release-check-pending.png" },
    };
    for (const auto& c : cases) {
        test::SigningKey key;
        test::ReleaseServer release;
        test::UnreachablePort down;
        release.put_signed("manifest.json", test::ReleaseFixture::manifest_json("", ""), key);
        // Held until both windows have been looked at.
        release.latch().hold("/manifest.json");
        const std::vector<std::string> release_env { "VEXMOR_RELEASE_URL=" + (c.server_down ? down.base_url() : release.base_url()),
            "VEXMOR_TEST_RELEASE_PUBLIC_KEY=" + key.public_hex() };

        SignedInAtStart reference(release_env);
        WindowedSignIn run(release_env);
        ASSERT_FALSE(run.screen().display().empty()) << "Xvfb did not start";
        ASSERT_FALSE(reference.screen.display().empty()) << "Xvfb did not start";
        if (!c.server_down) {
            ASSERT_TRUE(release.latch().wait_until_held("/manifest.json", 2)) << c.name << ": both checks ask";
        }
        ASSERT_TRUE(run.sign_in()) << c.name << ": not signed in: " << run.output();

        // A launcher stops waiting for a held answer after its request's timeout and logs the
        // failure: a look taken before that line is in neither log saw both checks pending.
        auto gave_up = [&] {
            const std::string line = "[error] Couldn't check for updates: ";
            return run.log().find(line) != std::string::npos
                || test::read_file(reference.home / "logs/launcher.log").find(line) != std::string::npos;
        };
        int differing = -1;
        (void)test::eventually([&] {
            auto signed_in = run.screenshot("home.png");
            auto opened = reference.screen.screenshot(reference.home / "home.png");
            if (!c.server_down && gave_up())
                return true;
            differing = differing_pixels(signed_in, opened, BAR);
            return differing == 0;
        }, 20s, test::SCREEN_POLL_PERIOD);
        keep_for_a_person(run, "home.png", c.screenshot);
        EXPECT_EQ(differing, 0) << c.name << ": the bottom bar after the sign-in differs from the check's own";
        EXPECT_TRUE(run.launcher().running()) << c.name;
        EXPECT_TRUE(reference.launcher->running()) << c.name << ": " << test::read_file(reference.home / "output.txt");
        release.latch().release("/manifest.json");
    }
}
