// The play flow in a main window with the real jobs: a saved player goes from the card through
// Download, Build and Play to the game's exit by clicks on "play", against loopback release
// and Mojang servers and the fake game; the failure labels; and each poll task's pace.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <csignal>
#include <sys/wait.h>

#include "headless/mc/build.hpp"
#include "headless/mc/files.hpp"
#include "headless/mc/launch.hpp"
#include "headless/paths.hpp"
#include "headless/release/files.hpp"
#include "launcher/play.hpp"
#include "support/eventually.hpp"
#include "support/launcher_world.hpp"
#include "sys/threads.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using launcher::Launcher;
using launcher::LoginState;
using launcher::PlayAction;
using test::IdentityServer;
namespace fs = std::filesystem;

namespace {

std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& line)
{
    auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

bool label_is(const Launcher& l, const std::string& label) { return l.play.button_label == label; }

// A player saved in the store and offered on the card.
auth::Account save_player()
{
    auto player = test::LauncherWorld::account("Alex", "u1");
    EXPECT_TRUE(auth::save_and_select(player).ok());
    return player;
}

// Another saved account, due for a refresh: a launch refreshes it before it starts the game,
// so while the identity server holds its token answer, the launch is held where a test can
// look at it. Saved before the player, who stays the one selected.
void save_an_account_due_for_refresh()
{
    EXPECT_TRUE(auth::save_and_select(test::LauncherWorld::account("Blake", "u2", 1)).ok());
}

// Sends the game's pid its end and reaps it when the test is over.
struct GameReaper {
    pid_t pid = -1;
    ~GameReaper()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

} // namespace

TEST(PlayFlow, FromTheCardThroughDownloadBuildAndPlayToTheGamesExit)
{
    test::LauncherWorld world;
    test::ScopedEnv game_mode("VEXMOR_FAKE_GAME", "lines");
    world.publish_minecraft(5);
    const std::string game = test::fake_game_bytes();
    world.publish_manifest("", world.publish_game("1.0", game));
    // Five pieces, so that the download is seen running.
    world.release.pace(test::LauncherWorld::game_file("1.0"), game.size() / 5 + 1, 120ms);
    save_an_account_due_for_refresh();
    auto player = save_player();

    test::MainWindowDriver driver(LoginState::Existing, auth::selected_account());
    ASSERT_TRUE(driver.wait_for_release_check());
    ASSERT_TRUE(driver.click("existing-play"));
    EXPECT_EQ(driver.state().sign_in.state, LoginState::SignedIn);
    EXPECT_EQ(driver.state().play.button_label, "Download Vexmor 1.0");
    EXPECT_EQ(driver.state().play.status, "Ready to download & play Vexmor");

    const auto first = driver.state().log_tab.lines.size();
    ASSERT_TRUE(driver.click("play"));
    EXPECT_EQ(driver.state().play.button_label, "Downloading...");
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return l.play.status.starts_with("Downloading Vexmor 1.0: "); }));
    EXPECT_EQ(driver.state().play.button_label, "Downloading...");
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return label_is(l, "Building..."); }))
        << "the build starts at once when Minecraft's files are missing";
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return label_is(l, "Play"); }));
    EXPECT_EQ(driver.state().play.status, "Vexmor 1.0 is ready");
    EXPECT_FALSE(driver.state().play.busy);

    const fs::path installed = paths::game_executable_path("1.0");
    EXPECT_EQ(test::read_file(installed), game) << "the file on disk is the one published";
    EXPECT_TRUE(mc::game_files_ready());
    EXPECT_EQ(world.mojang.requests_under("/assets/"), 5);

    world.identity.latch().hold(IdentityServer::TOKEN);
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(world.identity.latch().wait_until_held(IdentityServer::TOKEN)) << "the other account's refresh";
    driver.app.run_until_idle();
    EXPECT_EQ(driver.state().play.button_label, "Starting...");
    EXPECT_EQ(driver.state().play.status, "Starting Vexmor 1.0...");
    world.identity.latch().release(IdentityServer::TOKEN);
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return label_is(l, "Playing..."); }));
    EXPECT_EQ(driver.state().play.status, "Vexmor is running");
    ASSERT_TRUE(driver.state().game.process.has_value());
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.game.process; }));
    EXPECT_EQ(driver.state().play.button_label, "Play");
    EXPECT_EQ(driver.state().play.status, "Vexmor 1.0 is ready");

    const auto lines = driver.lines_from(first);
    const std::vector<std::string> in_order = {
        "[updates] Downloading Vexmor 1.0 (" + fmt::format("{:.1f}", double(game.size()) / 1e6) + " MB)",
        "[updates] Vexmor 1.0 installed in " + installed.string(),
        "[build] Building Minecraft 1.8.9's files into " + world.home.path().string(),
        "[build] Minecraft 1.8.9's files are ready",
        "[game] Starting Vexmor 1.0 for Alex",
        "[game] a",
        "[game] b",
        "[game] c",
        "[game] Vexmor exited normally",
    };
    std::ptrdiff_t previous = -1;
    for (const auto& line : in_order) {
        auto at = index_of(lines, line);
        EXPECT_GT(at, previous) << line;
        previous = std::max(previous, at);
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("[game] Vexmor started (process ");
    }));
    for (const auto& line : lines)
        EXPECT_FALSE(line.starts_with("[build] Building: assets")) << "the asset counter is not logged";
    auto received = test::read_file(world.home / "received.txt");
    EXPECT_NE(received.find("--username\nAlex\n--uuid\nu1\n--accessToken\n" + player.token + "\n"), std::string::npos)
        << received;
}

TEST(PlayFlow, DownloadThatFailsOffersTheRetryAndKeepsTheInstalledGame)
{
    struct Case {
        const char* name;
        std::function<void(test::LauncherWorld&, const std::string& file)> serve;
        std::string error;
    };
    const std::string bytes = "the new game build, 64 bytes long........................... end";
    const Case cases[] = {
        { "damaged", [&](test::LauncherWorld& w, const std::string& file) { w.release.put(file, "tampered" + bytes); },
            "the download didn't match the published checksum, so it was thrown away" },
        { "cut short", [&](test::LauncherWorld& w, const std::string& file) { w.release.pace(file, 8, 1ms, 24); },
            "the download broke off (" },
        { "missing", [&](test::LauncherWorld& w, const std::string& file) { w.release.remove(file); }, "the file is not on " },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        world.install_game("1.2");
        world.mark_built();
        const std::string old_game = test::read_file(paths::game_executable_path("1.2"));
        world.publish_manifest("", world.publish_game("1.4.0", bytes));
        c.serve(world, test::LauncherWorld::game_file("1.4.0"));
        test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
        ASSERT_TRUE(driver.wait_for_release_check()) << c.name;
        ASSERT_EQ(driver.state().play.status, "Vexmor 1.4.0 is available") << c.name;
        const auto first = driver.state().log_tab.lines.size();
        ASSERT_TRUE(driver.click("play")) << c.name;
        ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; })) << c.name;

        const auto& l = driver.state();
        EXPECT_EQ(l.play.button_label, "Retry download of 1.4.0") << c.name;
        EXPECT_EQ(l.play.status, "Downloading failed (see the Vexmor Log)") << c.name;
        EXPECT_EQ(l.play.action, PlayAction::Download) << c.name;
        ASSERT_TRUE(l.play.pending_release.has_value()) << c.name;
        auto lines = driver.lines_from(first);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_TRUE(lines[1].starts_with("[error] Downloading Vexmor 1.4.0 failed: " + c.error)) << lines[1];
        EXPECT_FALSE(fs::exists(paths::game_executable_path("1.4.0"))) << c.name;
        EXPECT_FALSE(fs::exists(world.home / "versions/1.4.0/vexmor.part")) << c.name;
        EXPECT_EQ(test::read_file(paths::game_executable_path("1.2")), old_game) << c.name;
        EXPECT_EQ(release::installed_game_version(), "1.2") << c.name << ": the old build stays playable";

        // The next click downloads the same release again, which now arrives whole.
        world.release.put(test::LauncherWorld::game_file("1.4.0"), bytes);
        ASSERT_TRUE(driver.click("play")) << c.name;
        ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; })) << c.name;
        EXPECT_EQ(driver.state().play.button_label, "Play") << c.name << ": the files are built already";
        EXPECT_EQ(test::read_file(paths::game_executable_path("1.4.0")), bytes) << c.name;
    }
}

TEST(PlayFlow, BuildThatFailsHalfwayWritesNoMarkerAndTheNextClickRetries)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.publish_manifest("", "");
    // One object of seven is not there: the build fails after the jar and the index are in place.
    sys::Json objects = sys::Json::object();
    for (int i = 0; i < 6; ++i) {
        std::string content = fmt::format("present object {}", i);
        objects[fmt::format("minecraft/o{}", i)] = { { "hash", world.mojang.add_object(content) }, { "size", content.size() } };
    }
    const std::string missing = "missing object";
    const std::string hash = world.mojang.add_object(missing);
    world.mojang.remove(test::MojangServer::object_path(hash));
    objects["minecraft/missing"] = { { "hash", hash }, { "size", missing.size() } };
    world.mojang.publish(test::make_zip({ { "a.class", "x" } }), sys::Json { { "objects", objects } }.dump());
    test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
    ASSERT_TRUE(driver.wait_for_release_check());
    EXPECT_EQ(driver.state().play.button_label, "Build Vexmor");
    EXPECT_EQ(driver.state().play.status, "Vexmor 1.2 needs Minecraft 1.8.9's files");
    const auto first = driver.state().log_tab.lines.size();
    // The build waits at its asset index until the label and status have been seen.
    world.mojang.latch().hold(test::MojangServer::INDEX_PATH);
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(world.mojang.latch().wait_until_held(test::MojangServer::INDEX_PATH));
    driver.app.run_until_idle();
    EXPECT_EQ(driver.state().play.button_label, "Building...");
    EXPECT_TRUE(driver.state().play.status.starts_with("Building: ")) << driver.state().play.status;
    world.mojang.latch().release(test::MojangServer::INDEX_PATH);
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; }));

    EXPECT_EQ(driver.state().play.button_label, "Retry build");
    EXPECT_EQ(driver.state().play.status, "Building failed (see the Vexmor Log)");
    EXPECT_EQ(driver.state().play.action, PlayAction::Build);
    EXPECT_FALSE(fs::exists(mc::built_marker_path()));
    EXPECT_TRUE(fs::exists(mc::client_jar_path())) << "what was downloaded stays";
    auto lines = driver.lines_from(first);
    EXPECT_EQ(lines.front(), "[build] Building Minecraft 1.8.9's files into " + world.home.path().string());
    EXPECT_EQ(lines.back(), fmt::format("[error] Building failed: couldn't download {} (http status: 404)",
                                world.mojang.url(test::MojangServer::object_path(hash))));

    world.mojang.put(test::MojangServer::object_path(hash), missing);
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; }));
    EXPECT_EQ(driver.state().play.button_label, "Play");
    EXPECT_TRUE(fs::exists(mc::built_marker_path()));
}

TEST(PlayFlow, GameThatCannotStartKeepsPlay)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    world.publish_manifest("", "");
    fs::permissions(paths::game_executable_path("1.2"), fs::perms::owner_read | fs::perms::owner_write);
    test::MainWindowDriver driver(LoginState::SignedIn, save_player());
    ASSERT_TRUE(driver.wait_for_release_check());
    const auto first = driver.state().log_tab.lines.size();
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; }));
    EXPECT_EQ(driver.state().play.button_label, "Play");
    EXPECT_EQ(driver.state().play.status, "Couldn't start Vexmor (see the Vexmor Log)");
    EXPECT_EQ(driver.state().play.action, PlayAction::Play);
    EXPECT_FALSE(driver.state().game.process.has_value());
    auto lines = driver.lines_from(first);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("[error] Couldn't start Vexmor: couldn't start " +
        fs::absolute(paths::game_executable_path("1.2")).string() + " ("))
        << lines[1];
}

namespace {

// A saved player with game 1.2 installed and built presses Play; the fake game behaves as
// `mode` says and runs to its end; `check` then looks at the window (`first` is the first log
// line after the click).
void play_to_the_games_end(const char* mode,
    const std::function<void(test::LauncherWorld&, test::MainWindowDriver&, std::size_t first)>& check)
{
    test::LauncherWorld world;
    test::ScopedEnv game_mode("VEXMOR_FAKE_GAME", mode);
    world.install_game("1.2");
    world.mark_built();
    world.publish_manifest("", "");
    test::MainWindowDriver driver(LoginState::SignedIn, save_player());
    ASSERT_TRUE(driver.wait_for_release_check()) << mode;
    auto first = driver.state().log_tab.lines.size();
    ASSERT_TRUE(driver.click("play")) << mode;
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return label_is(l, "Playing..."); })) << mode;
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.game.process; })) << mode;
    check(world, driver, first);
}

} // namespace

TEST(PlayFlow, GameEndsAreReportedWithTheirStatusText)
{
    struct Case {
        const char* mode;
        std::string line;
    };
    const Case cases[] = {
        { "exit:0", "[game] Vexmor exited normally" },
        { "exit:1", "[error] Vexmor exited with exit status: 1; its crash report, if any, is in " },
        { "signal:9", "[error] Vexmor exited with signal: 9 (SIGKILL); its crash report, if any, is in " },
        { "signal:11", "[error] Vexmor exited with signal: 11 (SIGSEGV); its crash report, if any, is in " },
    };
    for (const auto& c : cases) {
        play_to_the_games_end(c.mode, [&](test::LauncherWorld& world, test::MainWindowDriver& driver, std::size_t) {
            auto last = driver.lines_from(0).back();
            auto expected = c.line;
            if (expected.ends_with(" is in "))
                expected += (world.home / "crash-reports").string();
            EXPECT_EQ(last, expected) << c.mode;
            EXPECT_EQ(driver.state().play.button_label, "Play") << c.mode;
            EXPECT_FALSE(driver.state().game.exit.has_value()) << c.mode;
        });
    }
}

TEST(PlayFlow, TheExitIsReportedAfterTheGamesLastLinesWithinABound)
{
    // "late:<ms>": the game exits at once, leaving a process that writes "late" after <ms>
    // while holding standard output open.
    struct Case {
        const char* mode;
        bool late_line_before_exit;
    };
    const Case cases[] = { { "late:700", true }, { "late:6000", false } };
    for (const auto& c : cases) {
        play_to_the_games_end(c.mode, [&](test::LauncherWorld&, test::MainWindowDriver& driver, std::size_t first) {
            auto lines = driver.lines_from(first);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "[game] Vexmor exited normally") << c.mode;
            bool late_seen = std::find(lines.begin(), lines.end(), "[game] late") != lines.end();
            EXPECT_EQ(late_seen, c.late_line_before_exit) << c.mode;
            EXPECT_NE(std::find(lines.begin(), lines.end(), "[game] first"), lines.end()) << c.mode;
        });
    }
}

TEST(PlayFlow, PollTasksWakeOnlyAtTheirPeriod)
{
    test::LauncherWorld world;
    test::ScopedEnv game_mode("VEXMOR_FAKE_GAME", "wait");
    world.mark_built();
    const std::string bytes = test::fake_game_bytes();
    world.publish_manifest("", world.publish_game("1.0", bytes));
    // About 1.5 s of download: every sample repaints, so the frames count the samples.
    world.release.pace(test::LauncherWorld::game_file("1.0"), bytes.size() / 10 + 1, 150ms);
    test::MainWindowDriver driver(LoginState::SignedIn, save_player());
    ASSERT_TRUE(driver.wait_for_release_check());
    driver.app.run_until_idle();

    auto frames_before = driver.window()->frames_drawn();
    auto start = ui::Clock::now();
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; }));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ui::Clock::now() - start);
    auto frames = driver.window()->frames_drawn() - frames_before;
    ASSERT_GE(elapsed, 1000ms);
    // One frame for the click, one per 200 ms sample, one for the result: the bound is twice
    // that, where a loop repainting on every turn would draw hundreds. A loaded machine only
    // lengthens the time and so widens it.
    EXPECT_LE(frames, 2 * (std::size_t(elapsed / 200ms) + 3)) << "in " << elapsed.count() << " ms";
    EXPECT_GE(frames, 2u) << "the click and the result";

    // The watch ticks every 250 ms while the game runs, and repaints at each tick.
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return label_is(l, "Playing..."); }));
    GameReaper reaper { driver.state().game.process->pid };
    frames_before = driver.window()->frames_drawn();
    start = ui::Clock::now();
    EXPECT_TRUE(driver.app.run_until([&] { return driver.window()->frames_drawn() - frames_before >= 4; }, 20s))
        << "the watch repaints at its ticks";
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ui::Clock::now() - start);
    frames = driver.window()->frames_drawn() - frames_before;
    EXPECT_LE(frames, std::size_t(elapsed / 250ms) + 2) << "in " << elapsed.count() << " ms";
}

TEST(PlayFlow, IdleWindowSleeps)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    world.publish_manifest("", "");
    // No account: nothing but the release check runs, and once it has answered nothing is left
    // to wake the loop.
    test::MainWindowDriver driver(LoginState::SignedIn, std::nullopt);
    ASSERT_TRUE(driver.wait_for_release_check());
    driver.app.run_until_idle();

    // The loop's turns are counted: a spinning loop makes thousands in a second, a sleeping
    // one a few (the release check's last wake-ups); the CPU it uses is bench/main_window's.
    auto frames = driver.window()->frames_drawn();
    int turns = 0;
    driver.app.run_until([&] {
        ++turns;
        return false;
    }, 1000ms);
    EXPECT_EQ(driver.window()->frames_drawn(), frames) << "nothing asked for a frame";
    EXPECT_LT(turns, 50) << "turns of the loop in a second";
}

TEST(PlayFlow, WindowClosedWhileEachJobRunsDropsTheResult)
{
    struct Case {
        const char* name;
        std::function<void(test::LauncherWorld&)> arrange;
        std::function<void(test::LauncherWorld&)> check;
    };
    const std::string bytes = test::fake_game_bytes();
    const Case cases[] = {
        { "download",
            [&](test::LauncherWorld& w) {
                w.mark_built();
                w.publish_manifest("", w.publish_game("1.0", bytes));
                w.release.pace(test::LauncherWorld::game_file("1.0"), bytes.size() / 4 + 1, 100ms);
            },
            [&](test::LauncherWorld&) {
                EXPECT_EQ(test::read_file(paths::game_executable_path("1.0")), bytes) << "the worker finished its work";
            } },
        { "build",
            [](test::LauncherWorld& w) {
                w.install_game("1.2");
                w.publish_manifest("", "");
                w.publish_minecraft(2);
                w.mojang.delay(test::MojangServer::INDEX_PATH, 400ms);
            },
            [](test::LauncherWorld&) { EXPECT_TRUE(mc::game_files_ready()); } },
        { "launch",
            [](test::LauncherWorld& w) {
                w.install_game("1.2");
                w.mark_built();
                w.publish_manifest("", "");
                save_an_account_due_for_refresh();
                w.identity.latch().hold(IdentityServer::TOKEN);
            },
            [](test::LauncherWorld& w) {
                // The job ends once the game has started; the game writes its file soon after.
                EXPECT_TRUE(test::eventually([&] { return fs::exists(w.home / "received.txt"); }, 20s))
                    << "the game was started all the same";
            } },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        test::ScopedEnv game_mode("VEXMOR_FAKE_GAME", "exit:0");
        c.arrange(world);
        test::MainWindowDriver driver(LoginState::SignedIn, save_player());
        ASSERT_TRUE(driver.wait_for_release_check()) << c.name;
        ASSERT_TRUE(driver.click("play")) << c.name;
        ASSERT_TRUE(driver.state().play.busy) << c.name;
        world.identity.latch().release(IdentityServer::TOKEN);
        auto weak = driver.opened.launcher;
        driver.close();
        EXPECT_TRUE(weak.is_gone()) << c.name;
        // Each poll task looks on until its job's result arrives, drops it and ends.
        EXPECT_TRUE(driver.app.run_until([&] { return driver.app.foreground_executor().live_tasks() == 0; }, 20s))
            << c.name;
        c.check(world);
    }
}

TEST(PlayFlow, WindowClosedWhileTheGameRunsEndsTheWatchAndLeavesTheGame)
{
    test::LauncherWorld world;
    test::ScopedEnv game_mode("VEXMOR_FAKE_GAME", "wait");
    world.install_game("1.2");
    world.mark_built();
    world.publish_manifest("", "");
    test::MainWindowDriver driver(LoginState::SignedIn, save_player());
    ASSERT_TRUE(driver.wait_for_release_check());
    ASSERT_TRUE(driver.click("play"));
    ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return label_is(l, "Playing..."); }));
    GameReaper reaper { driver.state().game.process->pid };
    driver.close();
    EXPECT_TRUE(driver.app.run_until([&] { return driver.app.foreground_executor().live_tasks() == 0; }, 2s))
        << "the watch ends at its next wake-up";
    EXPECT_EQ(::kill(reaper.pid, 0), 0) << "the game keeps running";
    int status = 0;
    EXPECT_EQ(::waitpid(reaper.pid, &status, WNOHANG), 0);
}

TEST(PlayFlow, AfterTheExitReportTheReadersLetGoWhileWhatTheGameLeftBehindRuns)
{
    // The process the game leaves behind holds standard output for 6 s, long past the report.
    play_to_the_games_end("late:6000", [](test::LauncherWorld& world, test::MainWindowDriver& driver, std::size_t) {
        auto output = driver.state().game.output;
        EXPECT_TRUE(driver.app.run_until([&] { return mc::game_output_ended(*output); }, 1s))
            << "the readers still hold the pipes";
        const pid_t left_behind = std::stoi(test::read_file(world.home / "left-behind.txt"));
        GameReaper reaper { left_behind };
        EXPECT_EQ(::kill(left_behind, 0), 0) << "the game's own process keeps running";
    });
}

namespace {

// The "[game]" lines of the log tab and of launcher.log, without their time stamps: the game's
// readers write its lines to the file themselves, so the two are filled on different threads.
std::vector<std::string> game_lines(const std::vector<std::string>& lines)
{
    std::vector<std::string> game;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(game),
        [](const std::string& line) { return line.starts_with("[game] "); });
    return game;
}

std::vector<std::string> log_file_lines()
{
    const std::string text = test::read_file(paths::logs_dir() / "launcher.log");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        // "[hh:mm:ss] " goes; the rest is the line as the log tab shows it.
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.size() > 11 && line[0] == '[' ? line.substr(11) : line);
    }
    return lines;
}

} // namespace

TEST(PlayFlow, TheLogFileShowsTheGamesLinesInTheOrderOfTheLogTab)
{
    // The fake game prints its lines the moment it runs, long before the launch's result has
    // reached the window.
    play_to_the_games_end("lines", [](test::LauncherWorld&, test::MainWindowDriver& driver, std::size_t) {
        const auto shown = game_lines(driver.lines_from(0));
        ASSERT_EQ(shown.size(), 6u);
        EXPECT_EQ(shown[0], "[game] Starting Vexmor 1.2 for Alex");
        EXPECT_TRUE(shown[1].starts_with("[game] Vexmor started (process ")) << shown[1];
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.end()),
            std::vector<std::string>({ "[game] a", "[game] b", "[game] c", "[game] Vexmor exited normally" }));
        EXPECT_EQ(game_lines(log_file_lines()), shown);
    });
}

// The application's end stops a download or a build that its window started: with the server
// holding the job's request, the App goes, and the job's thread ends all the same. A download
// leaves its part file and nothing under the installed name; a build writes no marker. (Closing
// only the window lets the job run to its end, above.)
TEST(PlayFlow, TheApplicationsEndStopsTheDownloadOrBuildItsWindowStarted)
{
    struct Case {
        const char* name;
        std::function<void(test::LauncherWorld&)> arrange;
        std::function<bool(test::LauncherWorld&)> wait_until_held;
        std::function<void(test::LauncherWorld&)> let_go;
        std::function<void(test::LauncherWorld&)> check;
    };
    const std::string bytes = test::fake_game_bytes();
    const Case cases[] = {
        { "download",
            [&](test::LauncherWorld& w) {
                w.mark_built();
                w.publish_manifest("", w.publish_game("1.0", bytes));
                w.release.hold_first_after(test::LauncherWorld::game_file("1.0"), bytes.size() / 2);
            },
            [](test::LauncherWorld& w) { return w.release.wait_until_held(); },
            [](test::LauncherWorld& w) { w.release.let_go(); },
            [](test::LauncherWorld& w) {
                EXPECT_TRUE(fs::exists(w.home / "versions/1.0/vexmor.part"));
                EXPECT_FALSE(fs::exists(paths::game_executable_path("1.0")));
            } },
        { "build",
            [](test::LauncherWorld& w) {
                w.install_game("1.2");
                w.publish_manifest("", "");
                w.publish_minecraft(2);
                w.mojang.latch().hold(test::MojangServer::INDEX_PATH);
            },
            [](test::LauncherWorld& w) { return w.mojang.latch().wait_until_held(test::MojangServer::INDEX_PATH); },
            [](test::LauncherWorld& w) { w.mojang.latch().open_for_good(); },
            [](test::LauncherWorld&) {
                EXPECT_FALSE(fs::exists(mc::built_marker_path()));
                EXPECT_FALSE(mc::game_files_ready());
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LauncherWorld world;
        c.arrange(world);
        std::optional<test::MainWindowDriver> driver;
        driver.emplace(LoginState::SignedIn, save_player());
        ASSERT_TRUE(driver->wait_for_release_check());
        ASSERT_TRUE(driver->click("play"));
        const bool held = c.wait_until_held(world);
        driver.reset();
        // Held, the job could only end by its stop.
        const bool ended = sys::wait_for_detached_threads(20s);
        c.let_go(world);
        ASSERT_TRUE(held);
        EXPECT_TRUE(ended) << "the job still ran after the application's end";
        c.check(world);
        EXPECT_TRUE(sys::wait_for_detached_threads(20s));
    }
}
