// A saved player's name that holds line separators, in the real launcher (its test entry) under
// Xvfb against a loopback release server: the sign-in card and, after a real click on its
// "Play", the bottom bar look pixel for pixel as they do for the same name with spaces, so no
// part of the name is drawn over the line below it or outside its box. Nothing here is skipped:
// a missing Xvfb, ImageMagick or xdotool fails.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "headless/auth/accounts.hpp"
#include "support/command.hpp"
#include "support/eventually.hpp"
#include "support/launcher_world.hpp"
#include "support/screen_session.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
using namespace std::chrono_literals;

namespace {

constexpr int WIDTH = 882;
constexpr int HEIGHT = 536;
// The card's "Play" next to the saved account, and the bar's primary button once signed in.
constexpr int CARD_PLAY_X = 251 + 1 + 244 + 26;
constexpr int CARD_PLAY_Y = 131 + 1 + 181 + 12;
const test::Probe CARD_PLAY_BUTTON { "card Play button, upper half", 252 + 244 + 4, 132 + 181 + 4, { 0xE0, 0x52, 0x1C }, 12 };
const test::Probe PRIMARY_ENABLED { "primary button, enabled, upper half", 295 + 10, 481 + 10, { 0xE0, 0x52, 0x1C }, 16 };

// The rows [top, bottom) of the whole width.
struct Rows {
    std::uint32_t top, bottom;
};
// The card, 273 high at y 131; the bottom bar from its top border.
constexpr Rows CARD { 131, 131 + 273 };
constexpr Rows BAR { HEIGHT - 59, HEIGHT };

std::size_t differing(const sys::RgbaImage& a, const sys::RgbaImage& b, Rows rows)
{
    if (a.width != b.width || a.height != b.height || a.width == 0)
        return std::size_t(-1);
    std::size_t count = 0;
    for (std::uint32_t y = rows.top; y < rows.bottom; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            count += !test::near(test::at(a, x, y), test::at(b, x, y), 0);
    return count;
}

struct Looks {
    sys::RgbaImage card;
    sys::RgbaImage bar;
};

// What the card and the bar look like for a saved account of this name, each once it has
// settled: two screenshots in a row alike.
Looks looks_for(const std::string& name, const std::string& tag)
{
    Looks looks;
    test::VirtualScreen screen(WIDTH, HEIGHT);
    EXPECT_FALSE(screen.display().empty()) << "Xvfb did not start";
    test::LauncherWorld world;
    world.publish_manifest("", world.publish_game("1.2.0", test::fake_game_bytes()));
    EXPECT_TRUE(auth::save_and_select(test::LauncherWorld::account(name, "u1")).ok());
    test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "lines"), -1,
        world.home / "output.txt");
    EXPECT_TRUE(launcher.started());
    test::ScreenSession run(screen, launcher, world.home.path(), WIDTH, HEIGHT);
    auto settled = [&](Rows rows, const std::string& shot_name) {
        sys::RgbaImage last;
        sys::RgbaImage shot;
        (void)test::eventually([&] {
            if (!launcher.running())
                return true;
            last = std::move(shot);
            shot = screen.screenshot(world.home / shot_name);
            return differing(last, shot, rows) == 0;
        }, 20s, 200ms);
        return shot;
    };

    EXPECT_TRUE(run.xdotool({ "mousemove", "--sync", "10", "10" }));
    run.wait_for_screen({ CARD_PLAY_BUTTON }, "smoke-name-card-" + tag + ".png");
    EXPECT_TRUE(run.wait_for_log("[updates] Vexmor 1.2.0 is available")) << test::log_text(world.home.path());
    looks.card = settled(CARD, "smoke-name-card-" + tag + ".png");
    run.click(CARD_PLAY_X, CARD_PLAY_Y);
    EXPECT_TRUE(run.xdotool({ "mousemove", "--sync", "10", "10" }));
    run.wait_for_screen({ PRIMARY_ENABLED }, "smoke-name-bar-" + tag + ".png");
    looks.bar = settled(BAR, "smoke-name-bar-" + tag + ".png");
    EXPECT_TRUE(launcher.running()) << test::read_file(world.home / "output.txt");
    EXPECT_EQ(auth::selected_account()->name, name) << "the saved name is kept as it is";
    return looks;
}

} // namespace

TEST(SmokePlayerName, ANameWithLineBreaksLooksAsWithSpacesOnTheCardAndInTheBar)
{
    (void)test::on_path("xdotool"); // fails the test when it is missing
    const Looks spaced = looks_for("Alex van der Smith", "spaced");
    const Looks broken = looks_for("Alex\nvan\u2028der\r\nSmith", "broken");
    ASSERT_EQ(spaced.card.width, std::uint32_t(WIDTH)) << "no screenshot";
    EXPECT_EQ(differing(broken.card, spaced.card, CARD), 0u) << "the card differs from the one of the name with spaces";
    EXPECT_EQ(differing(broken.bar, spaced.bar, BAR), 0u) << "the bar differs from the one of the name with spaces";
}
