// The primary button's label at the main window's narrowest width, in the real launcher (its
// test entry) under Xvfb against a loopback release server, with a saved account signed in by
// a real click on the card's "Play". The labels come from the data: the published version, and
// a download that fails. Screenshots are checked pixel by pixel over the bar: the label's ink
// stays on the button's face and off the status column right of it. Nothing here is skipped: a
// missing Xvfb, ImageMagick or xdotool fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "support/command.hpp"
#include "support/eventually.hpp"
#include "support/launcher_world.hpp"
#include "support/screen_session.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
using test::log_text;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int SCREEN_WIDTH = 882;
constexpr int SCREEN_HEIGHT = 536;
// The window is narrowed to its minimum width and keeps the screen's height.
constexpr int NARROW = 420;

// Window coordinates, the window covering the screen from (0, 0). The card's "Play" next to the
// saved account at the first width.
constexpr int CARD_PLAY_X = 251 + 1 + 244 + 26;
constexpr int CARD_PLAY_Y = 131 + 1 + 181 + 12;
// At 420 x 536: w3 = floor((420 - 8) / 3) = 137 and y = 536 - 55 = 481. The primary button spans
// x 141 to 278, its face x 142 to 277 and y 482 to 531; the status column ends at 3 w3 + 4 = 415,
// at most w3 - 4 wide, so it starts at 282 at the earliest. The community button spans x 4 to 55.
constexpr std::uint32_t BUTTON_X = 141, BUTTON_Y = 481, BUTTON_W = 137, BUTTON_H = 51;
constexpr std::uint32_t FACE_LEFT = BUTTON_X + 1, FACE_RIGHT = BUTTON_X + BUTTON_W - 1; // right excluded
constexpr std::uint32_t FACE_TOP = BUTTON_Y + 1, FACE_BOTTOM = BUTTON_Y + BUTTON_H - 1;
constexpr std::uint32_t STATUS_LEFT = 282, STATUS_RIGHT = 415;
constexpr std::uint32_t COMMUNITY_RIGHT = 4 + 51;

const test::Probe CARD_PLAY_BUTTON { "card Play button, upper half", 252 + 244 + 4, 132 + 181 + 4, { 0xE0, 0x52, 0x1C }, 12 };
const test::Probe WIDE_PRIMARY_ENABLED { "primary button at 882, enabled, upper half", 295 + 10, 481 + 10, { 0xE0, 0x52, 0x1C }, 16 };
// Left of the button at 882 px lies the bar; at 420 px the button's upper half.
const test::Probe NARROW_PRIMARY_ENABLED { "primary button at 420, enabled, upper half", BUTTON_X + 6, BUTTON_Y + 10, { 0xE0, 0x52, 0x1C }, 16 };
const test::Probe NARROW_BAR_RULE { "the bar's top border at 420", 100, 536 - 59, { 0x3A, 0x33, 0x2E }, 3 };

// The primary button's label is #FFFFFF (#FFFFA0 while hovered); the bar's other texts are
// #EEE8DE, whose red never reaches 245, the bar's face is dark and the community button's white
// icon lies left of COMMUNITY_RIGHT.
bool label_ink(const test::Rgb& c)
{
    return c.r >= 245 && c.g >= 245;
}

struct Ink {
    int count = 0;
    std::uint32_t first_x = 0, last_x = 0;
};

// Label ink in the rectangle [x0, x1) x [y0, y1) of a screenshot, leaving out [hole).
Ink ink_in(const sys::RgbaImage& shot, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
    const std::function<bool(std::uint32_t, std::uint32_t)>& hole = {})
{
    Ink ink;
    for (std::uint32_t y = y0; y < y1 && y < shot.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < shot.width; ++x) {
            if (hole && hole(x, y))
                continue;
            if (!label_ink(test::at(shot, x, y)))
                continue;
            if (ink.count == 0 || x < ink.first_x)
                ink.first_x = x;
            if (ink.count == 0 || x > ink.last_x)
                ink.last_x = x;
            ++ink.count;
        }
    return ink;
}

bool on_face(std::uint32_t x, std::uint32_t y)
{
    return x >= FACE_LEFT && x < FACE_RIGHT && y >= FACE_TOP && y < FACE_BOTTOM;
}

// The rows of the primary button's label differ between two screenshots.
bool label_differs(const sys::RgbaImage& a, const sys::RgbaImage& b)
{
    for (std::uint32_t y = FACE_TOP; y < FACE_BOTTOM; ++y)
        for (std::uint32_t x = FACE_LEFT; x < FACE_RIGHT; ++x)
            if (!test::near(test::at(a, x, y), test::at(b, x, y), 8))
                return true;
    return false;
}

// The session at the window's first width, and the window narrowed to its minimum.
class Narrowed : public test::ScreenSession {
public:
    Narrowed(test::VirtualScreen& screen, test::Child& launcher, const fs::path& home, int screen_width = SCREEN_WIDTH)
        : ScreenSession(screen, launcher, home, std::uint32_t(screen_width), SCREEN_HEIGHT)
    {
    }
    bool move_away() { return xdotool({ "mousemove", "--sync", "700", "100" }); }
    bool narrow() { return resize(NARROW); }
    bool resize(int width)
    {
        return xdotool({ "search", "--sync", "--name", "^Vexmor Launcher 0.1.1$", "windowsize", std::to_string(width),
            std::to_string(SCREEN_HEIGHT) });
    }
    // The window at the screen's top left corner, where a screen wider than the window does
    // not put it.
    bool to_corner() { return xdotool({ "search", "--sync", "--name", "^Vexmor Launcher 0.1.1$", "windowmove", "0", "0" }); }
};

} // namespace

TEST(SmokeButtonLabels, AtTheNarrowestWidthThePrimaryLabelStaysOnItsButtonsFace)
{
    (void)test::on_path("xdotool"); // fails the test when it is missing
    struct Case {
        const char* label;
        std::string version;
        bool download_fails; // the label shown after a click whose download fails
        const char* screenshot;
    };
    const Case cases[] = {
        { "Download Vexmor 1.2.0", "1.2.0", false, "smoke-button-download-420.png" },
        { "Retry download of 1.12.2-rc1", "1.12.2-rc1", true, "smoke-button-retry-420.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::VirtualScreen screen(SCREEN_WIDTH, SCREEN_HEIGHT);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        test::LauncherWorld world;
        // Nothing installed: the published build is offered for download.
        world.publish_manifest("", world.publish_game(c.version, test::fake_game_bytes()));
        if (c.download_fails)
            world.release.put(test::LauncherWorld::game_file(c.version), "gone", 500);
        ASSERT_TRUE(auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok());
        test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "lines"), -1,
            world.home / "output.txt");
        ASSERT_TRUE(launcher.started());
        Narrowed run(screen, launcher, world.home.path());

        run.wait_for_screen({ CARD_PLAY_BUTTON }, "smoke-button-card.png");
        ASSERT_TRUE(run.wait_for_log("[updates] Vexmor " + c.version + " is available")) << log_text(world.home.path());
        run.click(CARD_PLAY_X, CARD_PLAY_Y);
        run.wait_for_screen({ WIDE_PRIMARY_ENABLED }, "smoke-button-signed-in.png");
        ASSERT_TRUE(run.narrow()) << "xdotool could not resize the window";
        auto shot = run.wait_for_screen({ NARROW_BAR_RULE, NARROW_PRIMARY_ENABLED }, c.screenshot,
            [](const sys::RgbaImage& s) { return ink_in(s, FACE_LEFT, FACE_RIGHT, FACE_TOP, FACE_BOTTOM).count > 20; });

        if (c.download_fails) {
            const auto offered = shot;
            run.click(int(BUTTON_X + BUTTON_W / 2), int(BUTTON_Y + BUTTON_H / 2));
            ASSERT_TRUE(run.wait_for_log("Downloading Vexmor " + c.version + " failed")) << log_text(world.home.path());
            ASSERT_TRUE(run.move_away());
            // Enabled again, with the retry label instead of the download one.
            shot = run.wait_for_screen({ NARROW_BAR_RULE, NARROW_PRIMARY_ENABLED }, c.screenshot, [&](const sys::RgbaImage& s) {
                return label_differs(offered, s) && ink_in(s, FACE_LEFT, FACE_RIGHT, FACE_TOP, FACE_BOTTOM).count > 20;
            });
            EXPECT_TRUE(label_differs(offered, shot)) << "the label did not change after the failed download";
        }
        ASSERT_TRUE(launcher.running()) << test::read_file(world.home / "output.txt");
        ASSERT_EQ(shot.width, std::uint32_t(SCREEN_WIDTH)) << "no screenshot";

        // The label is drawn on the face, from near its left edge: its start is shown.
        const Ink on = ink_in(shot, FACE_LEFT, FACE_RIGHT, FACE_TOP, FACE_BOTTOM);
        EXPECT_GT(on.count, 20) << "no label on the button";
        EXPECT_LT(on.first_x, FACE_LEFT + BUTTON_W / 4) << "the label's start is not shown at the face's left";
        // Nothing of it anywhere else in the bar's rows of the window: not on the button's
        // outline, not between the community button and the primary one, not on the status
        // column.
        const Ink off = ink_in(shot, COMMUNITY_RIGHT, NARROW, BUTTON_Y - 2, BUTTON_Y + BUTTON_H + 2, on_face);
        EXPECT_EQ(off.count, 0) << "label ink outside the button's face, from x " << off.first_x << " to " << off.last_x;
        const Ink status = ink_in(shot, STATUS_LEFT, STATUS_RIGHT, BUTTON_Y, BUTTON_Y + BUTTON_H);
        EXPECT_EQ(status.count, 0) << "label ink on the status column, from x " << status.first_x << " to " << status.last_x;
        // The status column itself is drawn there (its #EEE8DE text).
        bool status_text = false;
        for (std::uint32_t y = BUTTON_Y; y < BUTTON_Y + 28 && !status_text; ++y)
            for (std::uint32_t x = STATUS_LEFT; x < STATUS_RIGHT && !status_text; ++x)
                status_text = test::at(shot, x, y).r > 0x90;
        EXPECT_TRUE(status_text) << "no status text right of the button";
    }
}

// At widths where a cut leaves the label as many bytes as it had ("1.2.0" as "1.…"), the layout
// once kept the whole label's width for the cut one, so that the whole label was drawn and both
// edges of the face shaved its first and last letters; the status line, likewise, ran past its
// column. Here every label is cut inside its face, clear of both edges, and the status line ends
// before the column's right edge.
TEST(SmokeButtonLabels, WhereACutKeepsTheLabelsLengthItStillEndsInsideTheFace)
{
    (void)test::on_path("xdotool"); // fails the test when it is missing
    constexpr int SCREEN = 900; // wider than the widest width tried
    struct Case {
        std::string version;
        std::vector<int> widths;
    };
    const Case cases[] = {
        { "1.2.0", { 435, 438, 441, 543, 552, 561 } },
        { "1.2.0.2026121800.4711.99999", { 872, 880, 888 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        test::VirtualScreen screen(SCREEN, SCREEN_HEIGHT);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        test::LauncherWorld world;
        world.publish_manifest("", world.publish_game(c.version, test::fake_game_bytes()));
        ASSERT_TRUE(auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok());
        test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "lines"), -1,
            world.home / "output.txt");
        ASSERT_TRUE(launcher.started());
        Narrowed run(screen, launcher, world.home.path(), SCREEN);
        ASSERT_TRUE(run.to_corner()) << "xdotool could not move the window";
        run.wait_for_screen({ CARD_PLAY_BUTTON }, "smoke-button-cut-card.png");
        ASSERT_TRUE(run.wait_for_log("[updates] Vexmor " + c.version + " is available")) << log_text(world.home.path());
        run.click(CARD_PLAY_X, CARD_PLAY_Y);
        run.wait_for_screen({ WIDE_PRIMARY_ENABLED }, "smoke-button-cut-signed-in.png");
        ASSERT_TRUE(run.move_away());

        for (int width : c.widths) {
            SCOPED_TRACE(width);
            const auto w3 = std::uint32_t((width - 8) / 3);
            const std::uint32_t x = w3 + 4;
            const std::uint32_t face_left = x + 1, face_right = x + w3 - 1; // right excluded
            const std::uint32_t column_right = 3 * w3 + 4;
            ASSERT_TRUE(run.resize(width)) << "xdotool could not resize the window";
            const test::Probe primary { "primary button, enabled, upper half", x + 6, BUTTON_Y + 10, { 0xE0, 0x52, 0x1C }, 16 };
            // Just right of the button: the bar, until the window is this wide.
            const test::Probe beside { "the bar right of the button", x + w3 + 1, BUTTON_Y + 40, { 0x15, 0x12, 0x11 }, 6 };
            const std::string name = "smoke-button-cut-" + std::to_string(width) + ".png";
            auto shot = run.wait_for_screen({ primary, beside }, name,
                [&](const sys::RgbaImage& s) { return ink_in(s, face_left, face_right, FACE_TOP, FACE_BOTTOM).count > 20; });
            ASSERT_EQ(shot.width, std::uint32_t(SCREEN)) << "no screenshot";

            const Ink on = ink_in(shot, face_left, face_right, FACE_TOP, FACE_BOTTOM);
            EXPECT_GT(on.count, 20) << "no label on the button";
            // A label wider than the face and drawn whole, centred, is cut by both of its edges;
            // one cut to fit may at most touch one of them.
            EXPECT_TRUE(on.first_x > face_left || on.last_x + 1 < face_right)
                << "the label runs from edge to edge of the face, x " << on.first_x << " to " << on.last_x << ": its first and last letters are cut";
            const Ink off = ink_in(shot, COMMUNITY_RIGHT, std::uint32_t(width), BUTTON_Y - 2, BUTTON_Y + BUTTON_H + 2,
                [&](std::uint32_t px, std::uint32_t py) { return px >= face_left && px < face_right && py >= FACE_TOP && py < FACE_BOTTOM; });
            EXPECT_EQ(off.count, 0) << "label ink outside the button's face, from x " << off.first_x << " to " << off.last_x;
            // The welcome and status lines (#EEE8DE on the dark bar) end at the column's edge.
            int past = 0;
            for (std::uint32_t py = BUTTON_Y; py < BUTTON_Y + 28; ++py)
                for (std::uint32_t px = column_right; px < std::uint32_t(width); ++px)
                    past += test::at(shot, px, py).r > 0x60;
            EXPECT_EQ(past, 0) << "text drawn right of the status column, which ends at x " << column_right;
        }
        ASSERT_TRUE(launcher.running()) << test::read_file(world.home / "output.txt");
    }
}
