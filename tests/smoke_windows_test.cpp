// The real launcher under a real X server: start Xvfb on a free display, run the executable
// with a --screen preview, take a screenshot as a person would see it and check colours at
// the places the layout gives. Nothing here is skipped: a missing Xvfb or ImageMagick fails.

#include <gtest/gtest.h>

#include <chrono>

#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::at;
using test::Child;
using test::near;
using test::Probe;
using test::VirtualScreen;

namespace {

// The launcher with a --screen preview on an X server of the main window's size, so that the
// centred window covers it from (0, 0), with its files in a fresh folder and its release server
// where nothing answers; what it prints goes to home/output.txt.
struct LauncherOnScreen {
    explicit LauncherOnScreen(const char* screen)
        : launcher({ VEXMOR_LAUNCHER_EXE, "--screen", screen },
              { "DISPLAY=" + x_server.display(), "VEXMOR_HOME=" + home.path().string(), "VEXMOR_RELEASE_URL=" + nowhere.base_url(),
                  "SDL_VIDEODRIVER=x11" },
              -1, home / "output.txt")
    {
    }

    VirtualScreen x_server { 882, 536 };
    test::TempDir home;
    test::UnreachablePort nowhere;
    Child launcher;
};

// Runs the launcher on a screen exactly the main window's size, so that the centred window
// covers it from (0, 0), and waits until every probe shows its colour (or time runs out).
void check_preview(const char* screen, const std::vector<Probe>& probes, const char* screenshot_name)
{
    LauncherOnScreen run(screen);
    ASSERT_FALSE(run.x_server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.launcher.started());

    auto shot_path = run.home / screenshot_name;
    sys::RgbaImage shot;
    (void)test::eventually([&] {
        if (!run.launcher.running())
            return true;
        shot = run.x_server.screenshot(shot_path);
        if (shot.width != 882 || shot.height != 536)
            return false;
        return std::all_of(probes.begin(), probes.end(),
            [&](const Probe& p) { return near(at(shot, p.x, p.y), p.expected, p.tolerance); });
    }, 20s, test::SCREEN_POLL_PERIOD);
    ASSERT_TRUE(run.launcher.running()) << "the launcher ended: " << test::read_file(run.home / "output.txt");
    ASSERT_EQ(shot.width, 882u) << "no screenshot";
    // Kept beside the build for a person to look at.
    std::filesystem::copy_file(shot_path, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / screenshot_name,
        std::filesystem::copy_options::overwrite_existing);
    for (const auto& p : probes)
        EXPECT_TRUE(near(at(shot, p.x, p.y), p.expected, p.tolerance))
            << p.what << " at (" << p.x << ", " << p.y << "): " << at(shot, p.x, p.y) << " instead of " << p.expected;
}

} // namespace

TEST(SmokeWindows, TheMainWindowTellsTheWindowSystemItsMinimumSize)
{
    LauncherOnScreen run("main");
    ASSERT_FALSE(run.x_server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.launcher.started());

    // The hints as the window system has them, read by xprop (run without a shell) from the
    // window with the title.
    const std::string xprop = test::on_path("xprop");
    std::string hints;
    (void)test::eventually([&] {
        if (!run.launcher.running())
            return true;
        hints = test::run_program(xprop, { "-display", run.x_server.display(), "-name", "Vexmor Launcher 0.1.1", "WM_NORMAL_HINTS" })
                    .out;
        return hints.find("minimum size") != std::string::npos;
    }, 20s, test::SCREEN_POLL_PERIOD);
    ASSERT_TRUE(run.launcher.running()) << "the launcher ended: " << test::read_file(run.home / "output.txt");
    EXPECT_NE(hints.find("program specified minimum size: 420 by 300"), std::string::npos) << hints;
}

TEST(SmokeWindows, AnXErrorForAWakeUpToAWindowThatWentDoesNotEndTheProcess)
{
    VirtualScreen x_server(320, 200);
    ASSERT_FALSE(x_server.display().empty()) << "Xvfb did not start";
    test::ProgramOptions options;
    options.extra_env = { "DISPLAY=" + x_server.display(), "SDL_VIDEODRIVER=x11" };
    options.with_error = true;
    auto run = test::run_program(test::test_program("x_error_after_close"), {}, options);
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_NE(run.out.find("lived on"), std::string::npos) << run.out;
}

TEST(SmokeWindows, SignInCardWithTheSavedAccount)
{
    // Card 273 high at (251, 131); inside its 1-pixel border the content starts at (252, 132).
    check_preview("login-existing",
        {
            { "background scene, top left cell", 1, 1, { 35, 33, 29 }, 0 },
            { "card panel", 252 + 8, 132 + 240, { 0x17, 0x14, 0x13 }, 3 },
            { "card highlight line", 252 + 100, 132, { 0x3A, 0x33, 0x2E }, 2 },
            { "logo, orange (red and blue in their places)", 252 + 158 + 34, 132 + 20 + 41, { 243, 110, 35 }, 8 },
            { "Play button, upper half", 252 + 244 + 4, 132 + 181 + 4, { 0xE0, 0x52, 0x1C }, 12 },
            { "Microsoft Login, secondary lower half", 252 + 20 + 6, 132 + 223 + 18, { 0x33, 0x2D, 0x29 }, 10 },
            { "selection box inside", 252 + 20 + 100, 132 + 182 + 3, { 0x09, 0x08, 0x07 }, 3 },
        },
        "smoke-login-existing.png");
}

TEST(SmokeWindows, HomeViewBottomBar)
{
    // Bottom bar from y = 477; buttons at y = 481, 51 high; w3 = 291.
    check_preview("main",
        {
            { "bottom bar", 700, 536 - 3, { 0x15, 0x12, 0x11 }, 3 },
            { "bar top border", 700, 477, { 0x3A, 0x33, 0x2E }, 3 },
            { "community button, lower half", 4 + 6, 481 + 40, { 0x43, 0x4E, 0xC7 }, 14 },
            { "primary button, disabled, lower half", 295 + 10, 481 + 40, { 0x26, 0x23, 0x21 }, 4 },
        },
        "smoke-main.png");
}

TEST(SmokeWindows, ThePointerShowsTheCursorOfWhatItIsOver)
{
    LauncherOnScreen run("main");
    ASSERT_FALSE(run.x_server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.launcher.started());
    auto shot = test::wait_for_probes(run.x_server, run.launcher, { { "bottom bar", 700, 536 - 3, { 0x15, 0x12, 0x11 }, 3 } },
        run.home / "main.png", 882, 536);
    ASSERT_TRUE(run.launcher.running()) << "the launcher ended: " << test::read_file(run.home / "output.txt");
    ASSERT_EQ(shot.width, 882u) << "the home view never showed";

    test::ProgramOptions on_screen;
    on_screen.extra_env = { "DISPLAY=" + run.x_server.display() };
    const std::string xdotool = test::on_path("xdotool");
    auto shown = [&] {
        auto read = test::run_program(test::test_program("pointer_cursor"), {}, on_screen);
        EXPECT_EQ(read.exit_status, 0) << "the X server did not tell its cursor";
        return read.out;
    };
    // Moves the pointer to (x, y) and waits until the cursor there is no longer `before`.
    auto move_away_from = [&](int x, int y, const std::string& before) {
        EXPECT_EQ(test::run_program(xdotool, { "mousemove", "--sync", std::to_string(x), std::to_string(y) }, on_screen).exit_status, 0);
        std::string now;
        (void)test::eventually([&] { return (now = shown()) != before; }, 20s, test::SCREEN_POLL_PERIOD);
        return now;
    };

    // Before the window sets a cursor of its own the X server shows its default one.
    const std::string server_default = shown();
    const std::string hand = move_away_from(4 + 25, 481 + 25, server_default); // the community button
    const std::string arrow = move_away_from(300, 300, hand);                    // the news column
    const std::string open_hand = move_away_from(700, 200, arrow);               // the player panel
    const std::string arrow_again = move_away_from(300, 300, open_hand);
    EXPECT_NE(hand, server_default) << "no cursor over the community button";
    EXPECT_NE(arrow, hand) << "the hand stayed over the news column";
    EXPECT_NE(open_hand, arrow) << "no open hand over the player panel";
    EXPECT_NE(open_hand, hand);
    EXPECT_EQ(arrow_again, arrow) << "the arrow over the news column changed";
}

TEST(SmokeWindows, AtTheNarrowestWidthTheBarsTextsStayOffThePrimaryButton)
{
    // Resized to 420 x 300, the primary button spans x 141 to 278 from y 245; the guest's
    // welcome line is wider than the 133 pixels right of it. The texts end before the button,
    // which shows nothing bright right of its label, and are drawn in the room they have.
    LauncherOnScreen run("main");
    ASSERT_FALSE(run.x_server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.launcher.started());
    test::ProgramOptions options;
    options.extra_env = { "DISPLAY=" + run.x_server.display() };
    const std::string xdotool = test::on_path("xdotool");
    bool resized = test::eventually([&] {
        if (!run.launcher.running())
            return true;
        return test::run_program(xdotool, { "search", "--name", "Vexmor Launcher 0.1.1", "windowsize", "%@", "420", "300" }, options).exit_status
            == 0;
    }, 20s, test::SCREEN_POLL_PERIOD);
    ASSERT_TRUE(run.launcher.running()) << "the launcher ended: " << test::read_file(run.home / "output.txt");
    ASSERT_TRUE(resized);

    auto bright_in = [](const sys::RgbaImage& shot, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                if (at(shot, x, y).r > 0x90)
                    return true;
        return false;
    };
    sys::RgbaImage shot;
    auto shot_path = run.home / "smoke-main-420.png";
    (void)test::eventually([&] {
        shot = run.x_server.screenshot(shot_path);
        if (shot.width != 882)
            return false;
        // The window drawn at its new size: the bar's top border at y 241, and the welcome
        // line's text right of the button.
        return near(at(shot, 100, 241), { 0x3A, 0x33, 0x2E }, 3) && bright_in(shot, 282, 415, 247, 259);
    }, 20s, test::SCREEN_POLL_PERIOD);
    ASSERT_EQ(shot.width, 882u) << "no screenshot";
    std::filesystem::copy_file(shot_path, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / "smoke-main-420.png",
        std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(near(at(shot, 100, 241), { 0x3A, 0x33, 0x2E }, 3)) << "the bar at 420 x 300";
    EXPECT_TRUE(bright_in(shot, 282, 415, 247, 273)) << "the welcome line and the status are drawn";
    EXPECT_FALSE(bright_in(shot, 248, 277, 246, 296)) << "no text on the button's right part";
}
