// The whole play flow as a person goes through it: the launcher's real entry under Xvfb,
// against loopback release and Mojang servers, with a saved account whose token is not due.
// Real pointer events (xdotool) press "Play" on the card and then the primary button until
// the fake game has run; screenshots at Download, Build and Play are checked at sampled
// points, and the log file must hold the game's lines. Nothing here is skipped: a missing
// Xvfb, ImageMagick or xdotool fails.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "headless/auth/accounts.hpp"
#include "support/command.hpp"
#include "support/eventually.hpp"
#include "support/launcher_world.hpp"
#include "support/loopback.hpp"
#include "support/virtual_screen.hpp"
#include "support/screen_session.hpp"
#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using test::log_text;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 882;
constexpr int HEIGHT = 536;

// Window coordinates, the window covering the screen from (0, 0).
constexpr int CARD_PLAY_X = 251 + 1 + 244 + 26; // the card's "Play" next to the saved account
constexpr int CARD_PLAY_Y = 131 + 1 + 181 + 12;
constexpr int PRIMARY_X = 295 + 145;            // the bottom bar's primary button
constexpr int PRIMARY_Y = 481 + 25;

const test::Probe CARD_PLAY_BUTTON { "card Play button, upper half", 252 + 244 + 4, 132 + 181 + 4, { 0xE0, 0x52, 0x1C }, 12 };
const test::Probe BAR { "bottom bar", 700, HEIGHT - 3, { 0x15, 0x12, 0x11 }, 3 };
const test::Probe PRIMARY_DISABLED { "primary button, disabled", 295 + 10, 481 + 40, { 0x26, 0x23, 0x21 }, 4 };
const test::Probe PRIMARY_ENABLED { "primary button, enabled, upper half", 295 + 10, 481 + 10, { 0xE0, 0x52, 0x1C }, 16 };

// CPU time (user + system) the process has used so far, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The rows of the primary button's label differ between two screenshots.
bool label_differs(const sys::RgbaImage& a, const sys::RgbaImage& b)
{
    for (std::uint32_t y = 481 + 18; y < 481 + 34; ++y)
        for (std::uint32_t x = 300; x < 580; ++x)
            if (!test::near(test::at(a, x, y), test::at(b, x, y), 8))
                return true;
    return false;
}

} // namespace

TEST(SmokePlay, SavedPlayerDownloadsBuildsAndPlaysWithRealClicks)
{
    ASSERT_EQ(test::run_program("/bin/sh", { "-c", "command -v xdotool" }).exit_status, 0) << "xdotool is missing";
    test::VirtualScreen screen(WIDTH, HEIGHT);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";

    test::LauncherWorld world;
    world.publish_minecraft(4);
    // Each stage lasts until it has been seen: the game file and the asset index are held
    // until their screenshots are taken.
    const std::string game = test::fake_game_bytes();
    world.publish_manifest("", world.publish_game("1.0", game));
    const std::string game_path = "/" + test::LauncherWorld::game_file("1.0");
    world.release.latch().hold(game_path);
    world.mojang.latch().hold(test::MojangServer::INDEX_PATH);
    EXPECT_TRUE(auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok());

    test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "lines"), -1,
        world.home / "output.txt");
    ASSERT_TRUE(launcher.started());
    test::ScreenSession session(screen, launcher, world.home.path(), WIDTH, HEIGHT);

    // The card offers the saved account; the release check has answered.
    session.wait_for_screen({ CARD_PLAY_BUTTON }, "smoke-play-card.png");
    ASSERT_TRUE(session.wait_for_log("[updates] Vexmor 1.0 is available")) << log_text(world.home.path());

    // With nothing running the process sleeps between events.
    std::this_thread::sleep_for(300ms);
    const double cpu_before = cpu_seconds(launcher.pid());
    std::this_thread::sleep_for(2s);
    const double idle_cpu = cpu_seconds(launcher.pid()) - cpu_before;
    std::cout << "launcher CPU over 2 s idle on the card: " << idle_cpu << " s\n";
    RecordProperty("idle_cpu_seconds_over_2s", std::to_string(idle_cpu));
    // A spinning loop would use about 2 s; the bound leaves a loaded or instrumented run room
    // (the idle share itself is measured by bench/preview_animation).
    EXPECT_LT(idle_cpu, 1.0) << "the loop spins";

    session.click(CARD_PLAY_X, CARD_PLAY_Y);
    session.wait_for_screen({ BAR, PRIMARY_ENABLED }, "smoke-play-ready-to-download.png");
    session.click(PRIMARY_X, PRIMARY_Y);

    ASSERT_TRUE(session.wait_for_log("[updates] Downloading Vexmor 1.0 ("));
    ASSERT_TRUE(world.release.latch().wait_until_held(game_path));
    auto downloading = session.wait_for_screen({ BAR, PRIMARY_DISABLED }, "smoke-play-download.png");
    world.release.latch().release(game_path);
    ASSERT_TRUE(session.wait_for_log("[build] Building Minecraft 1.8.9's files into "));
    ASSERT_TRUE(world.mojang.latch().wait_until_held(test::MojangServer::INDEX_PATH, 1, 30s));
    // The log line comes before the repaint: the label is awaited while the build is held.
    auto building = session.wait_for_screen({ BAR, PRIMARY_DISABLED }, "smoke-play-build.png",
        [&](const sys::RgbaImage& shot) { return label_differs(downloading, shot); });
    EXPECT_TRUE(label_differs(downloading, building)) << "\"Downloading...\" and \"Building...\" look the same";
    world.mojang.latch().release(test::MojangServer::INDEX_PATH);

    ASSERT_TRUE(session.wait_for_log("[build] Minecraft 1.8.9's files are ready")) << log_text(world.home.path());
    auto ready = session.wait_for_screen({ BAR, PRIMARY_ENABLED }, "smoke-play-play.png");
    EXPECT_TRUE(label_differs(building, ready));
    session.click(PRIMARY_X, PRIMARY_Y);

    ASSERT_TRUE(session.wait_for_log("[game] Vexmor exited normally")) << log_text(world.home.path());
    const auto text = log_text(world.home.path());
    for (const char* line : { "[game] Starting Vexmor 1.0 for Alex", "[game] a\n", "[game] b\n", "[game] c\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_LT(text.find("[game] c\n"), text.find("[game] Vexmor exited normally"));
    EXPECT_EQ(test::read_file(world.home / "versions/1.0/vexmor"), game);
    EXPECT_TRUE(fs::exists(world.home / "received.txt")) << "the fake game ran";
    // What the launcher set for its own start is not the game's: it gets the user's environment.
    std::string expected_environment;
    for (const char* name : { "XCOMPOSEFILE", "DBUS_SESSION_BUS_ADDRESS" }) {
        const char* value = std::getenv(name);
        expected_environment += value ? std::string(name) + "=" + value + "\n" : std::string(name) + " unset\n";
    }
    EXPECT_EQ(test::read_file(world.home / "environment.txt"), expected_environment);
    EXPECT_TRUE(launcher.running()) << test::read_file(world.home / "output.txt");
}

TEST(SmokePlay, TheGameOutlivesTheWindowClosedByItsCloseButton)
{
    ASSERT_EQ(test::run_program("/bin/sh", { "-c", "command -v xdotool" }).exit_status, 0) << "xdotool is missing";
    test::VirtualScreen screen(WIDTH, HEIGHT);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";

    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    world.publish_manifest("", "");
    EXPECT_TRUE(auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok());
    test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "steady"),
        -1, world.home / "output.txt");
    ASSERT_TRUE(launcher.started());
    test::ScreenSession session(screen, launcher, world.home.path(), WIDTH, HEIGHT);
    session.wait_for_screen({ CARD_PLAY_BUTTON }, "smoke-outlive-card.png");
    ASSERT_TRUE(session.wait_for_log("[updates] Launcher 0.1.1 is up to date")) << log_text(world.home.path());
    session.click(CARD_PLAY_X, CARD_PLAY_Y);
    session.wait_for_screen({ BAR, PRIMARY_ENABLED }, "smoke-outlive-play.png");
    session.click(PRIMARY_X, PRIMARY_Y);
    ASSERT_TRUE(session.wait_for_log("[game] tick 2\n")) << log_text(world.home.path());

    // What a title bar's close button sends; the window is the application's last.
    auto closed = test::run_program(test::test_program("close_window"), { std::to_string(launcher.pid()) },
        { .unset_env = {}, .extra_env = { "DISPLAY=" + screen.display() }, .with_error = true });
    ASSERT_EQ(closed.exit_status, 0) << closed.out;
    const auto windowless = [&] {
        return test::run_program("/usr/bin/env", { "DISPLAY=" + screen.display(), "xdotool", "search", "--onlyvisible",
                                                     "--pid", std::to_string(launcher.pid()) })
                   .exit_status
            != 0;
    };
    ASSERT_TRUE(test::eventually(windowless, 10s, test::SCREEN_POLL_PERIOD)) << "the window did not close";
    EXPECT_FALSE(fs::exists(world.home / "steady-done.txt")) << "the game was over before the window went";
    EXPECT_TRUE(launcher.running()) << "the launcher waits, windowless, for the game";

    EXPECT_TRUE(test::eventually([&] { return fs::exists(world.home / "steady-done.txt"); }, 20s))
        << "the game did not reach its end: " << log_text(world.home.path());
    EXPECT_TRUE(test::eventually([&] { return !launcher.running(); }, 10s)) << "the launcher outlived the game";
    EXPECT_EQ(launcher.exit_status(), 0) << test::read_file(world.home / "output.txt");
    const auto text = log_text(world.home.path());
    EXPECT_NE(text.find("[game] tick 30\n"), std::string::npos) << "the output after the window went is logged\n" << text;
}
