// The primary button's meaning from real files on disk, and the clicks that its preconditions
// refuse: every row of the play-state table, the enabled rule, and the ignored clicks.

#include <gtest/gtest.h>

#include "headless/mc/files.hpp"
#include "headless/mc/launch.hpp"
#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "launcher/play.hpp"
#include "support/launcher_world.hpp"

using namespace vexmor;
using launcher::Launcher;
using launcher::LoginState;
using launcher::ReleaseCheck;
using launcher::PlayAction;
namespace fs = std::filesystem;

namespace {

// Builds a release entry that carries only a version; every other field keeps its default, which
// is all that the play-state rules below read.
release::ReleaseEntry entry(const std::string& version)
{
    release::ReleaseEntry e;
    e.version = version;
    return e;
}

} // namespace

TEST(PlayState, EveryRowOfTheTable)
{
    // Each row gives the inputs (a signed-in account, a pending release, an installed version, the
    // built marker and the release check's state) and the three outputs that refresh_play_state
    // must produce from them.
    struct Case {
        const char* name;
        bool account;
        const char* pending;   // version, or null
        const char* installed; // version, or null
        bool built;
        ReleaseCheck check; // what the release check has found
        PlayAction action;
        const char* label;
        const char* status;
    };
    // A pending release outranks an installed, built game: 1.3 over 1.2 gives Download. The status
    // also changes with what is on disk, from "is available" to "Ready to download & play". A
    // built marker with nothing installed still gives no action, and a pending check still lets a
    // ready game be played.
    const Case cases[] = {
        { "no account, a release pending", false, "1.3", nullptr, false, ReleaseCheck::Answered, PlayAction::None, "Log in to play",
            "Log in to download & play Vexmor" },
        { "no account, a game ready", false, nullptr, "1.2", true, ReleaseCheck::Answered, PlayAction::None, "Log in to play",
            "Log in to download & play Vexmor" },
        { "pending over an installed, built game", true, "1.3", "1.2", true, ReleaseCheck::Answered, PlayAction::Download,
            "Download Vexmor 1.3", "Vexmor 1.3 is available" },
        { "pending, nothing installed", true, "1.3", nullptr, false, ReleaseCheck::Failed, PlayAction::Download,
            "Download Vexmor 1.3", "Ready to download & play Vexmor" },
        { "installed and built", true, nullptr, "1.2", true, ReleaseCheck::Failed, PlayAction::Play, "Play", "Vexmor 1.2 is ready" },
        { "installed, files not built", true, nullptr, "1.2", false, ReleaseCheck::Answered, PlayAction::Build, "Build Vexmor",
            "Vexmor 1.2 needs Minecraft 1.8.9's files" },
        { "nothing installed, the check failed", true, nullptr, nullptr, true, ReleaseCheck::Failed, PlayAction::None, "Play",
            "Couldn't check for updates (see the Vexmor Log)" },
        { "nothing installed, answered", true, nullptr, nullptr, false, ReleaseCheck::Answered, PlayAction::None, "Play",
            "No game release published yet" },
        { "nothing installed, the check pending", true, nullptr, nullptr, false, ReleaseCheck::Pending, PlayAction::None,
            "Loading...", "Checking for updates..." },
        { "installed and built, the check pending", true, nullptr, "1.2", true, ReleaseCheck::Pending, PlayAction::Play, "Play",
            "Vexmor 1.2 is ready" },
    };
    // A fresh world per row keeps one row's installed files and build marker from reaching the
    // next row.
    for (const auto& c : cases) {
        test::LauncherWorld world;
        if (c.installed)
            world.install_game(c.installed);
        if (c.built)
            world.mark_built();
        Launcher l;
        if (c.account)
            l.sign_in.selected = test::LauncherWorld::account("Alex", "u1");
        if (c.pending)
            l.play.pending_release = entry(c.pending);
        // Busy is set beforehand so the check below can show that the refresh writes only action,
        // label and status and leaves busy alone.
        l.play.busy = true;
        l.play.release_check = c.check;
        launcher::refresh_play_state(l);
        EXPECT_EQ(l.play.action, c.action) << c.name;
        EXPECT_EQ(l.play.button_label, c.label) << c.name;
        EXPECT_EQ(l.play.status, c.status) << c.name;
        EXPECT_TRUE(l.play.busy) << c.name << ": only the three fields change";
        // The refresh must neither clear a pending release nor invent one.
        EXPECT_EQ(l.play.pending_release.has_value(), c.pending != nullptr) << c.name;
    }
}

// Among the folders in versions, only the ones that hold a game count, and versions are compared
// part by part rather than as text. Comparing as text would put "1.2" above "1.10", so the
// expected "1.10" shows the numeric order.
TEST(PlayState, TheNewestUsableVersionAndCompleteBuildDecide)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.install_game("1.10");
    // This folder has the highest number but no game in it, so it must be skipped rather than
    // chosen.
    fs::create_directories(world.home / "versions/2.0"); // a folder without the game
    world.mark_built();
    Launcher l;
    l.sign_in.selected = test::LauncherWorld::account("Alex", "u1");
    launcher::refresh_play_state(l);
    EXPECT_EQ(l.play.status, "Vexmor 1.10 is ready");

    // The build marker stays, but the asset index it stands for is gone, so the state falls back
    // to Build.
    fs::remove(mc::asset_index_path());
    launcher::refresh_play_state(l);
    EXPECT_EQ(l.play.action, PlayAction::Build) << "the marker alone does not make a build";
}

// A default Launcher has no action, so the button starts disabled. Each later step changes one
// condition and checks the result.
TEST(PlayState, EnabledOnlyWithAnActionAndNothingRunning)
{
    Launcher l;
    EXPECT_FALSE(launcher::primary_button_enabled(l));
    l.play.action = PlayAction::Play;
    EXPECT_TRUE(launcher::primary_button_enabled(l));
    l.play.busy = true;
    EXPECT_FALSE(launcher::primary_button_enabled(l));
    l.play.busy = false;
    // Even with busy cleared and an action set, any recorded game process disables the button.
    l.game.process = mc::GameProcess { std::nullopt, 1 };
    EXPECT_FALSE(launcher::primary_button_enabled(l)) << "a recorded game, running or not yet reported";
}

// Every case sets up a state whose click must be ignored. The test then checks that the click adds
// no log line, changes neither label nor status, and starts no task.
TEST(PrimaryAction, RefusedClicksChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(Launcher&)> arrange;
    };
    const Case cases[] = {
        { "no action", [](Launcher& l) { l.play.action = PlayAction::None; } },
        { "busy", [](Launcher& l) {
             l.play.action = PlayAction::Play;
             l.play.busy = true;
         } },
        { "a game is recorded although a download is offered", [](Launcher& l) {
             l.play.action = PlayAction::Download;
             l.play.pending_release = entry("9.0");
             l.play.button_label = "Download Vexmor 9.0";
             l.game.process = mc::GameProcess { std::nullopt, 1 };
         } },
        { "download without a pending release", [](Launcher& l) { l.play.action = PlayAction::Download; } },
        { "play after the installed version went away", [](Launcher& l) {
             l.play.action = PlayAction::Play;
             // The Play action is left in place while the installed game is deleted under it, so
             // the click must check the disk again instead of trusting the action.
             fs::remove_all(paths::data_dir() / "versions");
         } },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        world.install_game("1.2");
        world.mark_built();
        world.publish_manifest("", "");
        test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
        // Waiting for the release check first lets the arranged state be applied after the check's
        // answer.
        ASSERT_TRUE(driver.wait_for_release_check()) << c.name;
        driver.opened.launcher.upgrade()->update(driver.app, [&](Launcher& l, ui::Context<Launcher>& cx) {
            c.arrange(l);
            // Notifying lets the window pick up the arranged state before the click.
            cx.notify();
        });
        driver.app.run_until_idle();
        // Only the preview's loop runs on: the release check's and the skin load's tasks end on
        // their own a little after their answers show, and one that ended within the click
        // would hide a job the click had started.
        ASSERT_TRUE(driver.app.run_until([&] { return driver.app.foreground_executor().live_tasks() == 1; }, std::chrono::seconds(20)))
            << c.name << ": " << driver.app.foreground_executor().live_tasks() << " tasks live";
        // These values are taken once the task count has settled, so any change after the click
        // can only come from the click.
        const auto before = driver.state().log_tab.lines.size();
        const auto label = driver.state().play.button_label;
        const auto status = driver.state().play.status;
        const auto tasks = driver.app.foreground_executor().live_tasks();
        // A job, its line and its label would all start within the click.
        ASSERT_TRUE(driver.click("play")) << c.name;
        EXPECT_EQ(driver.state().log_tab.lines.size(), before) << c.name;
        EXPECT_EQ(driver.state().play.button_label, label) << c.name;
        EXPECT_EQ(driver.state().play.status, status) << c.name;
        // An equal task count is what shows that the refused click started no background job.
        EXPECT_EQ(driver.app.foreground_executor().live_tasks(), tasks) << c.name << ": no job was started";
    }
}

// The size is logged in decimal megabytes with one digit after the point: 12,300,000 bytes divided
// by 1,000,000 gives 12.3, and 0 bytes gives 0.0.
TEST(PrimaryAction, DownloadClickLogsTheSizeInMegabytes)
{
    struct Case {
        long long size;
        const char* line;
    };
    for (const auto& c : { Case { 12'300'000, "[updates] Downloading Vexmor 0.2.0 (12.3 MB)" },
             Case { 0, "[updates] Downloading Vexmor 0.2.0 (0.0 MB)" } }) {
        test::LauncherWorld world;
        world.publish_manifest("", world.publish_game("0.2.0", "game bytes", c.size));
        test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
        ASSERT_TRUE(driver.wait_for_release_check());
        const auto before = driver.state().log_tab.lines.size();
        const auto file = "/" + test::LauncherWorld::game_file("0.2.0");
        // Holding the game file's request keeps the download running, so the in-progress label and
        // busy flag can be observed.
        world.release.latch().hold(file);
        ASSERT_TRUE(driver.click("play"));
        // This waits until the download has actually reached the held request, so the click has
        // already taken effect.
        ASSERT_TRUE(world.release.latch().wait_until_held(file));
        driver.app.run_until_idle();
        EXPECT_EQ(driver.state().play.button_label, "Downloading...");
        EXPECT_TRUE(driver.state().play.busy);
        ASSERT_GT(driver.state().log_tab.lines.size(), before);
        // The first line added after the snapshot must be the download line with its size.
        EXPECT_EQ(driver.lines_from(before).front(), c.line);
        // Releasing the request lets the download finish. The wait for busy to clear keeps the
        // next case's world from starting while this download still runs.
        world.release.latch().release(file);
        ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return !l.play.busy; }));
    }
}
