// The main-thread steps of the play flow's jobs on a real Launcher entity: the download's
// progress text, the build's sampled statuses, and the game watch's ticks for an exit seen on
// an earlier tick, a game that is not there and a wait that fails.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "launcher/game_build.hpp"
#include "launcher/game_download.hpp"
#include "launcher/game_launch.hpp"
#include "support/launcher_world.hpp"
#include "sys/download.hpp"
#include "ui/app.hpp"
#include "ui/window.hpp"

using namespace vexmor;
using launcher::Launcher;
using launcher::LauncherContext;

namespace {

// A Launcher in a window of its own, so that repaint requests can be seen.
struct Shown {
    // The headless platform lets a window be opened and checked for frame requests without a
    // display.
    ui::App app { ui::Platform::Headless };
    ui::Entity<Launcher> entity = app.new_entity(Launcher {});
    ui::WindowHandle handle;

    Shown()
    {
        // The window's only view is the Launcher entity, so any update to that entity that asks
        // for a repaint marks this window as needing a frame; the constructor assumes open_window
        // succeeds when it calls value().
        auto opened = app.open_window(ui::WindowOptions {}, [this](ui::Window&, ui::App&) { return ui::View::of(entity); });
        handle = opened.value();
        // Running until idle lets the window settle after opening, so that a later needs_frame()
        // reflects the update that follows.
        app.run_until_idle();
    }
    // Runs f in an update and tells whether it asked for a repaint.
    template <typename F>
    bool repaints(F f)
    {
        entity.update(app, [&](Launcher& l, LauncherContext& cx) { f(l, cx); });
        // needs_frame() is read before run_until_idle(), which would draw the frame. The run
        // afterwards clears the request, so each call sees only its own.
        bool asked = app.window(handle)->needs_frame();
        app.run_until_idle();
        return asked;
    }
    Launcher& state() { return entity.cell()->value; }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const auto& line : state().log_tab.lines)
            out.push_back(line.substr(11));
        return out;
    }
};

} // namespace

TEST(DownloadProgress, PercentAndMegabytesInTheStatusLine)
{
    struct Case {
        std::uint64_t received, size;
        const char* status;
    };
    const Case cases[] = {
        { 12'300'000, 24'600'000, "Downloading Vexmor 1.4.0: 50% (12.3 of 24.6 MB)" },
        { 5'000'000, 0, "Downloading Vexmor 1.4.0: 0% (5.0 of 0.0 MB)" },
        { 24'599'999, 24'600'000, "Downloading Vexmor 1.4.0: 99% (24.6 of 24.6 MB)" },
        { 0, 24'600'000, "Downloading Vexmor 1.4.0: 0% (0.0 of 24.6 MB)" },
    };
    for (const auto& c : cases) {
        Shown shown;
        // The percent is computed by download_percent and passed in separately. Here it truncates:
        // 24,599,999 of 24,600,000 gives 99, while the megabytes round to one decimal and show
        // 24.6. A size of 0 gives 0%.
        auto percent = sys::download_percent(c.received, c.size);
        EXPECT_TRUE(shown.repaints([&](Launcher& l, LauncherContext& cx) {
            launcher::show_download_progress(l, c.received, c.size, "1.4.0", percent, cx);
        }));
        EXPECT_EQ(shown.state().play.status, c.status);
        EXPECT_TRUE(shown.state().log_tab.lines.empty()) << "progress is not logged";
    }
    // Both counts at their maximum still give 100, which shows the computation does not overflow.
    EXPECT_EQ(sys::download_percent(~std::uint64_t(0), ~std::uint64_t(0)), 100u) << "no wrap for huge counts";
}

TEST(BuildStatus, EachStepOnceInTheLogTheCounterOnlyInTheStatus)
{
    using mc::BuildPhase;
    Shown shown;
    // The status is set to "Building: starting" beforehand, so the Starting step produces the same
    // text and asks for no repaint.
    shown.state().play.status = "Building: starting";
    struct Step {
        mc::BuildProgress progress;
        bool repaint;
    };
    const Step steps[] = {
        { { BuildPhase::NotStarted }, false },
        { { BuildPhase::Starting }, false },
        { { BuildPhase::LookingUp }, true },
        { { BuildPhase::LookingUp }, false },
        { { BuildPhase::Assets, 0, 3000 }, true },
        { { BuildPhase::Assets, 1200, 3000 }, true },
        { { BuildPhase::DownloadingAssetList }, true },
    };
    for (const auto& step : steps) {
        // A repaint is asked for only when the status text changes, which is why the second
        // LookingUp step asks for none. The Assets counter changes the status each time but is
        // never logged; each other phase is logged once.
        EXPECT_EQ(shown.repaints([&](Launcher& l, LauncherContext& cx) { launcher::show_build_status(l, step.progress, cx); }),
            step.repaint)
            << mc::build_status_text(step.progress);
    }
    EXPECT_EQ(shown.state().play.status, "Building: downloading the asset list");
    EXPECT_EQ(shown.lines(),
        (std::vector<std::string> { "[build] Building: looking up Minecraft 1.8.9", "[build] Building: downloading the asset list" }));
}

TEST(GameWatch, ExitSeenOnOneTickIsReportedOnTheNext)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    Shown shown;
    shown.state().sign_in.selected = test::LauncherWorld::account("Alex", "u1");
    // The first field holds a wait status already collected: 11 << 8 encodes exit code 11 in the
    // usual POSIX layout.
    shown.state().game.process = mc::GameProcess { 11 << 8, 4242 }; // exited with 11 before anyone looked
    shown.state().game.output->lines = { "last words" };

    bool over = true;
    // The first tick records the exit and moves the output into the log but returns false, so the
    // end is reported only on the next tick. Its repaint result is not checked.
    shown.repaints([&](Launcher& l, LauncherContext& cx) { over = launcher::watch_game_tick(l, cx); });
    EXPECT_FALSE(over);
    EXPECT_EQ(shown.state().game.exit, 11 << 8);
    shown.state().game.output->lines = { "one more" };
    // The second tick logs the newer output before the error line. It clears both the process and
    // the exit and puts the Play label back.
    EXPECT_TRUE(shown.repaints([&](Launcher& l, LauncherContext& cx) { over = launcher::watch_game_tick(l, cx); }));
    EXPECT_TRUE(over);
    EXPECT_FALSE(shown.state().game.process.has_value());
    EXPECT_FALSE(shown.state().game.exit.has_value());
    EXPECT_EQ(shown.state().play.button_label, "Play");
    EXPECT_EQ(shown.lines(),
        (std::vector<std::string> { "[game] last words", "[game] one more",
            "[error] Vexmor exited with exit status: 11; its crash report, if any, is in "
                + (world.home / "crash-reports").string() }));
}

TEST(GameWatch, NoGameEndsTheWatchWithoutARepaint)
{
    Shown shown;
    shown.state().game.output->lines = { "late line" };
    bool over = false;
    // With no process, the tick returns true and asks for no repaint, yet the pending output is
    // still moved into the log.
    EXPECT_FALSE(shown.repaints([&](Launcher& l, LauncherContext& cx) { over = launcher::watch_game_tick(l, cx); }));
    EXPECT_TRUE(over);
    EXPECT_EQ(shown.lines(), (std::vector<std::string> { "[game] late line" }));
}

TEST(GameWatch, AWaitThatFailsForgetsTheGame)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    Shown shown;
    shown.state().sign_in.selected = test::LauncherWorld::account("Alex", "u1");
    // Our parent is no child of ours: the wait for it fails.
    shown.state().game.process = mc::GameProcess { std::nullopt, ::getppid() };
    bool over = false;
    EXPECT_TRUE(shown.repaints([&](Launcher& l, LauncherContext& cx) { over = launcher::watch_game_tick(l, cx); }));
    EXPECT_TRUE(over);
    ASSERT_EQ(shown.lines().size(), 1u);
    EXPECT_TRUE(shown.lines()[0].starts_with("[error] Lost track of the game: ")) << shown.lines()[0];
    EXPECT_TRUE(shown.lines()[0].ends_with("(os error 10)")) << "ECHILD";
    EXPECT_FALSE(shown.state().game.process.has_value());
    // After losing the game the status falls back to the ready text for the installed version.
    EXPECT_EQ(shown.state().play.status, "Vexmor 1.2 is ready");
}

TEST(LogLines, KeepTheNewestLinesTheLogTabShowsEachWithItsShownPartBounded)
{
    Shown shown;
    // The 20,000 lines go straight through log() on the state, outside any update.
    for (int i = 1; i <= 20'000; ++i)
        shown.state().log("game", fmt::format("line {}", i));
    const auto& lines = shown.state().log_tab.lines;
    EXPECT_GE(lines.size(), launcher::LOG_LINES_KEPT);
    EXPECT_LT(lines.size(), launcher::LOG_LINES_KEPT + launcher::LOG_LINES_TRIM_BATCH);
    EXPECT_TRUE(lines.back().ends_with("[game] line 20000")) << lines.back();
    EXPECT_TRUE(lines[lines.size() - launcher::LOG_LINES_KEPT].ends_with("[game] line 17001"));

    // show_in_log cuts a 100,000-byte line to about GAME_LINE_SHOWN_BYTES and ends it with a note
    // of how many bytes were left out.
    shown.state().show_in_log("game", std::string(100'000, 'z'));
    const auto& cut = shown.state().log_tab.lines.back();
    EXPECT_LT(cut.size(), mc::GAME_LINE_SHOWN_BYTES + 100);
    EXPECT_TRUE(cut.ends_with(" more bytes of this line left out]")) << cut.substr(cut.size() - 60);
}

TEST(GameWatch, ALaunchDoesNotSelectAnAccountLoggedOutWhileItRan)
{
    struct Case {
        const char* name;
        std::optional<auth::Account> selected_meanwhile;
        std::optional<std::string> token_after;
    };
    auto played = test::LauncherWorld::account("Alex", "u1");
    const Case cases[] = {
        { "still selected", played, "refreshed-token" },
        { "logged out", std::nullopt, std::nullopt },
        { "another picked", test::LauncherWorld::account("Bo", "u2"), "token-of-u2" },
    };
    for (const auto& c : cases) {
        Shown shown;
        shown.state().sign_in.selected = c.selected_meanwhile;
        // Giving the other account its own token shows that apply_launch leaves that account's
        // token untouched.
        if (shown.state().sign_in.selected && shown.state().sign_in.selected->uuid == "u2")
            shown.state().sign_in.selected->token = "token-of-u2";
        auto refreshed = played;
        refreshed.token = "refreshed-token";
        // A pid that is nobody's: the watch this starts is not run here.
        shown.repaints([&](Launcher& l, LauncherContext& cx) {
            launcher::apply_launch(l, launcher::LaunchedGame { refreshed, mc::GameProcess { std::nullopt, 999999 } }, cx);
        });
        // The refreshed token reaches the selection only when the selected account is still the
        // one that was played. A logged-out state stays empty, and another selected account keeps
        // its own token.
        EXPECT_EQ(shown.state().sign_in.selected ? std::optional(shown.state().sign_in.selected->token) : std::nullopt, c.token_after)
            << c.name;
    }
}
