// The preview loop: the frame tick at chosen instants (time step, drag input, fast mode, sizes,
// when no frame is made), the show step with its image swap, presented flag and frame-rate
// report, the pacing, and the loop itself in a headless main window.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "launcher/main_window.hpp"
#include "launcher/preview.hpp"
#include "support/element_checks.hpp"
#include "support/loopback.hpp"
#include "support/main_window_driver.hpp"
#include "support/mojang_server.hpp"
#include "support/png_images.hpp"
#include "ui/offscreen.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using launcher::FrameRequest;
using launcher::FrameWait;
using launcher::Launcher;
using launcher::LoginState;

namespace {

// The turntable advances in whole steps of this length, so the time checks below allow one or two
// steps of slack.
constexpr float STEP = 1.0f / 120;

// Each call builds a new figure from the shared test skin, so a Launcher given one starts from the
// model's initial turntable state.
skinview::SkinModel test_model()
{
    return skinview::build_model(skins::PlayerSkin { test::test_skin(), std::nullopt, false });
}

// A signed-in Launcher on the Home tab with a figure and the default preview area.
Launcher showing(ui::Clock::time_point built)
{
    // The sign-in state, the selected account, a figure and a non-zero size are the conditions the
    // first tick test removes one at a time.
    Launcher l;
    l.sign_in.state = LoginState::SignedIn;
    l.sign_in.selected = auth::Account { .name = "Notch", .uuid = "069a79f444e94726a5befca90e38aaf5", .token = "", .refresh = "", .expires = 0 };
    l.preview.skin_view = test_model();
    l.preview.size = { 240, 290 };
    // Setting the animation clock, the fast-mode deadline and the frame-rate window all to `built`
    // makes it the last tick: a tick at `now` takes `now - built` as its step, fast mode has
    // already run out, and the report window opens at `built`.
    l.preview.anim_clock = built;
    l.preview.fast_frames_until = built;
    l.preview.fps_window_start = built;
    return l;
}

// A Launcher as the main window holds it: an entity of the window's App.
ui::Entity<Launcher> held(ui::Offscreen& screen, Launcher l) { return screen.app().new_entity(std::move(l)); }

// The frame tick as the preview loop runs it: inside an update of the window's Launcher.
launcher::FrameReply tick(ui::Offscreen& screen, const ui::Entity<Launcher>& entity, ui::Clock::time_point now)
{
    // The reply is assigned only inside the update closure, so it needs a value before the update
    // runs.
    launcher::FrameReply reply = FrameWait {};
    // The tick runs inside the entity's update, as the preview loop runs it, so it gets a Context
    // and its changes land on the Launcher the entity holds.
    entity.update(screen.app(), [&](Launcher& l, ui::Context<Launcher>& cx) {
        reply = launcher::prepare_preview_frame(l, screen.window(), now, cx);
    });
    return reply;
}

// Gives null when the reply is a wait, so one call serves both as the test for a frame and as
// access to it.
const FrameRequest* frame(const launcher::FrameReply& reply) { return std::get_if<FrameRequest>(&reply); }

// True only for a wait of exactly 200 ms, the interval at which the idle look repeats when no
// frame is made.
bool waits_200ms(const launcher::FrameReply& reply)
{
    auto* wait = std::get_if<FrameWait>(&reply);
    return wait && wait->duration == 200ms;
}

} // namespace

TEST(PreviewTick, FramesOnlyForASignedInHomeTabWithAFigureOfUsableSize)
{
    // `width` and `height` are the expected device pixels and are read only when `frame` is true;
    // `hidden` and `covered` set the window's state before the tick.
    struct Case {
        const char* name;
        std::function<void(Launcher&)> change;
        float scale;
        bool frame;
        std::uint32_t width;
        std::uint32_t height;
        bool hidden = false;
        bool covered = false;
    };
    // Sizes are checked in device pixels after scaling: 240 x 158.4 at scale 2 is 480 x 316.8,
    // which rounds to 317; 7.5 logical at scale 2 is 15 device pixels, below the 16 that the "16 x
    // 16" case shows is the least that makes a frame.
    const Case cases[] = {
        { "home tab", [](Launcher&) { }, 1, true, 240, 290 },
        { "signed out", [](Launcher& l) { l.sign_in.state = LoginState::Existing; }, 1, false, 0, 0 },
        { "busy", [](Launcher& l) { l.sign_in.state = LoginState::Busy; }, 1, false, 0, 0 },
        { "log tab", [](Launcher& l) { l.tab = launcher::Tab::Log; }, 1, false, 0, 0 },
        { "no figure", [](Launcher& l) { l.preview.skin_view.reset(); }, 1, false, 0, 0 },
        { "never laid out", [](Launcher& l) { l.preview.size = {}; }, 1, false, 0, 0 },
        { "15 wide", [](Launcher& l) { l.preview.size = { 15, 300 }; }, 1, false, 0, 0 },
        { "16 x 16", [](Launcher& l) { l.preview.size = { 16, 16 }; }, 1, true, 16, 16 },
        { "scale 2 rounds to the nearest device pixel", [](Launcher& l) { l.preview.size = { 240, 158.4f }; }, 2, true,
            480, 317 },
        { "7.5 logical at scale 2 is 15 device pixels", [](Launcher& l) { l.preview.size = { 7.5f, 100 }; }, 2, false, 0, 0 },
        { "negative size", [](Launcher& l) { l.preview.size = { -240, 290 }; }, 1, false, 0, 0 },
        { "window minimised or hidden", [](Launcher&) { }, 1, false, 0, 0, true },
        { "window wholly covered by other windows", [](Launcher&) { }, 1, false, 0, 0, false, true },
    };
    auto now = ui::Clock::now();
    for (const auto& c : cases) {
        // Each case gets its own screen at its own scale, because the scale decides how the
        // logical size becomes device pixels.
        ui::Offscreen screen({ 300, 300 }, c.scale);
        screen.window().set_visible(!c.hidden);
        screen.window().set_covered(c.covered);
        // The Launcher is built 200 ms before the tick, so the tick has a non-zero time step to
        // apply.
        auto entity = held(screen, showing(now - 200ms));
        auto& l = entity.cell()->value;
        c.change(l);
        // A held drag that moved 12 units since the last tick; every case checks the tick consumed
        // it, whether or not a frame was made.
        l.preview.drag_last_x = 40;
        l.preview.drag_dx = 12;
        // The yaw before the tick, or 0 when the case removed the figure, so that the figure can
        // be shown to stand still or to turn.
        float yaw = l.preview.skin_view ? l.preview.skin_view->turntable.yaw : 0;
        auto reply = tick(screen, entity, now);
        EXPECT_EQ(l.preview.drag_dx, 0) << c.name << ": the drag distance is taken on every tick";
        // The animation clock moves to the tick's instant on every tick, even one that makes no
        // frame.
        EXPECT_EQ(l.preview.anim_clock, now) << c.name;
        if (!c.frame) {
            EXPECT_TRUE(waits_200ms(reply)) << c.name;
            if (l.preview.skin_view) {
                EXPECT_EQ(l.preview.skin_view->turntable.yaw, yaw) << c.name << ": the figure does not move";
            }
            continue;
        }
        ASSERT_NE(frame(reply), nullptr) << c.name;
        EXPECT_EQ(frame(reply)->width, c.width) << c.name;
        EXPECT_EQ(frame(reply)->height, c.height) << c.name;
        EXPECT_EQ(frame(reply)->model.turntable.yaw, l.preview.skin_view->turntable.yaw) << c.name << ": a copy after the step";
        EXPECT_NE(l.preview.skin_view->turntable.yaw, yaw) << c.name << ": the drag turned it";
    }
}

// The step is `now` minus the last tick: 200 ms gives 0.2 s, 16 ms about 0.0167 s, 5 s is capped
// at 0.25 s, and a clock that went backwards gives no step at all.
TEST(PreviewTick, TimeStepIsTheClockSinceTheLastTickCapped)
{
    struct Case {
        const char* name;
        ui::Clock::duration since;
        float expected;
    };
    const Case cases[] = {
        { "after the idle look", 200ms, 0.2f },
        { "one frame", 16ms, 0.0166667f },
        { "after a stall", 5s, 0.25f },
        { "clock earlier than the last tick", -1s, 0 },
    };
    auto now = ui::Clock::now();
    // One screen serves every case, but each case holds a new Launcher with a new figure, so the
    // turntable clock read back is that case's step alone.
    ui::Offscreen screen({ 300, 300 });
    for (const auto& c : cases) {
        auto entity = held(screen, showing(now - c.since));
        auto reply = tick(screen, entity, now);
        ASSERT_NE(frame(reply), nullptr) << c.name;
        // The turntable runs whole steps of 1/120 s.
        EXPECT_NEAR(frame(reply)->model.turntable.clock, c.expected, STEP * 1.01f) << c.name;
    }
}

TEST(PreviewTick, FastModeLastsFourSecondsAfterTheLastSignOfDragging)
{
    auto start = ui::Clock::now();
    ui::Offscreen screen({ 300, 300 });
    auto entity = held(screen, showing(start));
    auto& l = entity.cell()->value;
    // Reports false whenever no frame is made, so after the switch to the Log tab below, the
    // deadline is what shows that fast mode was still extended.
    auto fast_at = [&](ui::Clock::duration at) {
        auto reply = tick(screen, entity, start + at);
        return frame(reply) && frame(reply)->fast;
    };
    EXPECT_FALSE(fast_at(16ms)) << "no drag yet";
    // A drag position that is set counts as a sign of dragging even though nothing moved; the
    // deadline becomes 32 ms + 4 s.
    l.preview.drag_last_x = 100; // held without moving
    EXPECT_TRUE(fast_at(32ms));
    l.preview.drag_last_x.reset(); // released
    // After the release there is no new sign, so the deadline set at 32 ms holds: still fast at 4
    // s + 31 ms, no longer at 4 s + 32 ms.
    EXPECT_TRUE(fast_at(3s));
    EXPECT_TRUE(fast_at(4s + 31ms));
    EXPECT_FALSE(fast_at(4s + 32ms));
    // A NaN distance at 5 s moves the deadline to 5 s + 4 s = 9 s.
    l.preview.drag_dx = NAN; // a distance that is not a number still counts as movement
    EXPECT_TRUE(fast_at(5s));
    EXPECT_EQ(l.preview.fast_frames_until, start + 9s);

    // Signs of dragging are taken while no frame is made, too.
    l.tab = launcher::Tab::Log;
    // A distance of 5 units at 10 s moves the deadline to 14 s and is consumed, even though the
    // Log tab means no frame is made.
    l.preview.drag_dx = 5;
    EXPECT_FALSE(fast_at(10s));
    EXPECT_EQ(l.preview.fast_frames_until, start + 14s);
    EXPECT_EQ(l.preview.drag_dx, 0);
}

TEST(PreviewTick, NametagIsKeptUpOnlyWithASelectedAccount)
{
    test::TempDir dir;
    // A new, empty home, so the game files are absent and no font can be read for the nametag.
    test::ScopedEnv home("VEXMOR_HOME", dir.path().string());
    auto now = ui::Clock::now();
    ui::Offscreen screen({ 300, 300 }, 2);
    auto entity = held(screen, showing(now));
    (void)tick(screen, entity, now);
    EXPECT_EQ(entity.read().nametag.key, (nametag::NametagKey { "Notch", 6, false })) << "no font before the game files";

    // The same Launcher in the New sign-in state; after a tick its nametag key stays empty.
    auto signed_out = showing(now);
    signed_out.sign_in.state = LoginState::New;
    auto signed_out_entity = held(screen, std::move(signed_out));
    (void)tick(screen, signed_out_entity, now);
    EXPECT_EQ(signed_out_entity.read().nametag.key, std::nullopt);
}

TEST(PreviewPacing, WaitsForWhatIsLeftOfTheFramesTarget)
{
    struct Case {
        ui::Clock::duration took;
        bool fast;
        ui::Clock::duration wait;
    };
    // The target is 16 ms, or 10 ms in fast mode: 4 ms taken leaves 12 ms, or 6 ms when fast; 16,
    // 100 and (fast) 10 ms leave nothing, so the wait never goes below zero.
    const Case cases[] = {
        { 4ms, false, 12ms },
        { 4ms, true, 6ms },
        { 16ms, false, 0ms },
        { 100ms, false, 0ms },
        { 10ms, true, 0ms },
    };
    auto start = ui::Clock::now();
    for (const auto& c : cases)
        EXPECT_EQ(launcher::pacing_wait(start, start + c.took, c.fast), c.wait);
}

// The fixture shows the Launcher's view in the offscreen window, so settling the screen draws it
// and sets the flag passed to the show step.
class PreviewShow : public ::testing::Test {
protected:
    ui::Offscreen screen { { 300, 300 } };
    ui::Clock::time_point built = ui::Clock::now();
    ui::Entity<Launcher> entity = screen.app().new_entity(showing(built));

    void SetUp() override { screen.show(ui::View::of(entity)); }

    // Hands a 24 x 32 filled image to the show step inside the entity's update, as the preview
    // loop would once a frame has been rendered.
    void show(ui::Clock::time_point now, const launcher::PresentedFlag& presented)
    {
        entity.update(screen.app(), [&](Launcher& l, ui::Context<Launcher>& cx) {
            launcher::show_preview_frame(
                l, screen.window(), widgets::to_render_image(test::filled_image(24, 32, { 200, 10, 10, 255 })), presented, now, cx);
        });
    }

    // As if the window had been rebuilt `count` times, in `micros` in all, since the last report.
    void set_renders(std::uint64_t count, std::uint64_t micros)
    {
        entity.update(screen.app(), [&](Launcher& l, ui::Context<Launcher>&) {
            l.preview.render_count = count;
            l.preview.render_micros = micros;
        });
    }
};

TEST_F(PreviewShow, NewPictureReplacesTheOldAndIsFlaggedOncePresented)
{
    // With the variable unset no frame-rate report is made, which is why the frame count stays at
    // 0 below.
    test::ScopedEnv fps("VEXMOR_FPS", std::nullopt);
    auto first = std::make_shared<ui::Signal>();
    show(built, first);
    // The first image is kept to show that the second call swaps in a different one.
    auto image = entity.read().preview.image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 24u);
    EXPECT_EQ(image->height(), 32u);
    EXPECT_FALSE(first->is_set()) << "set only once the window has drawn";
    // The show step asks the window for a frame; the flag is set only when `settle` draws that
    // frame.
    EXPECT_TRUE(screen.window().needs_frame());
    screen.settle();
    EXPECT_TRUE(first->is_set());

    auto second = std::make_shared<ui::Signal>();
    show(built + 3s, second);
    EXPECT_NE(entity.read().preview.image, image);
    screen.settle();
    EXPECT_TRUE(second->is_set());
    EXPECT_EQ(entity.read().preview.frame_count, 0u) << "frames are counted only for the report";
}

TEST_F(PreviewShow, FrameRateReportClosesWindowsOfAtLeastTwoSeconds)
{
    // With the variable present, frames are counted and reports are written to the Log tab.
    test::ScopedEnv fps("VEXMOR_FPS", "");
    set_renders(0, 0);
    auto flag = std::make_shared<ui::Signal>();
    // Two frames inside the window that opened at `built`; after 1.5 s the window is still shorter
    // than 2 s, so no report is made.
    show(built + 1s, flag);
    show(built + 1500ms, flag);
    EXPECT_EQ(entity.read().preview.frame_count, 2u);
    EXPECT_TRUE(entity.read().log_tab.lines.empty());

    set_renders(0, 0);
    // At 2.5 s the window is at least 2 s long, so it closes: one line is logged, the count
    // returns to 0 and a new window opens at 2.5 s.
    show(built + 2500ms, flag);
    ASSERT_EQ(entity.read().log_tab.lines.size(), 1u);
    EXPECT_TRUE(entity.read().log_tab.lines[0].ends_with(
        "[skin] 1 figures a second, the window rebuilt 0 times a second, 0.00 ms each"))
        << entity.read().log_tab.lines[0];
    EXPECT_EQ(entity.read().preview.frame_count, 0u);
    EXPECT_EQ(entity.read().preview.fps_window_start, built + 2500ms);

    // Renders counted since the previous report, over the new window.
    screen.settle();
    // The next window runs from 2.5 s to 5.5 s, 3 s in all: 9 rebuilds give 3 a second, 4500 µs
    // over 9 gives 0.50 ms each, and one frame in 3 s reports as 0.
    set_renders(9, 4500);
    show(built + 5500ms, flag);
    ASSERT_EQ(entity.read().log_tab.lines.size(), 2u);
    EXPECT_TRUE(entity.read().log_tab.lines[1].ends_with(
        "[skin] 0 figures a second, the window rebuilt 3 times a second, 0.50 ms each"))
        << entity.read().log_tab.lines[1];
    EXPECT_EQ(entity.read().preview.render_count, 0u);
    EXPECT_EQ(entity.read().preview.render_micros, 0u);
}

class PreviewLoop : public ::testing::Test {
protected:
    test::LauncherHome home;
    // Profile and texture requests go to the test home's `nowhere` server rather than to any
    // outside service.
    std::string nowhere = home.nowhere.base_url() + "/";
    test::ScopedSettings settings { [this](settings::Settings& s) {
        s.session_profile_url = nowhere + "session/minecraft/profile/";
        s.texture_base_url = nowhere;
    } };
    // The frame-rate report must be on for `frame_count` to grow, and the first loop test counts
    // frames.
    test::ScopedEnv fps { "VEXMOR_FPS", "" };
    ui::App app { ui::Platform::Headless };
    // A real main window on a headless App, with its own preview loop running against the Launcher
    // it holds.
    launcher::MainWindow main = launcher::open_main_window(app, LoginState::SignedIn, false,
        auth::Account { .name = "Notch", .uuid = "069a79f444e94726a5befca90e38aaf5", .token = "", .refresh = "", .expires = 0 });

    template <typename F>
    void update(F f)
    {
        // Changes go through the window's entity, so the loop sees them as it would see any other
        // change.
        main.launcher.update(app, [&](Launcher& l, ui::Context<Launcher>&) { f(l); });
    }
    // Reads through the window's weak handle, which must still be alive.
    const Launcher& launcher() { return main.launcher.upgrade()->read(); }
};

TEST_F(PreviewLoop, ShowsFramesNoFasterThanItsPaceAndLooksEvery200msWhenIdle)
{
    update([](Launcher& l) {
        l.preview.skin_view = test_model();
        l.preview.size = { 240, 290 };
        // An hour ahead, the report window never closes during the test, so no report resets the
        // frame count this test measures.
        l.preview.fps_window_start = ui::Clock::now() + 1h; // no report in this test
    });
    ASSERT_TRUE(app.run_until([&] { return launcher().preview.image != nullptr; }, 5s));
    auto first = launcher().preview.image;
    EXPECT_EQ(first->width(), 240u);
    EXPECT_EQ(first->height(), 290u);

    // However busy the machine, frames never come closer than 16 ms apart; a few frames are
    // awaited, however slowly they come.
    auto counted_from = launcher().preview.frame_count;
    auto start = ui::Clock::now();
    EXPECT_TRUE(app.run_until([&] { return launcher().preview.frame_count - counted_from >= 5; }, 20s));
    auto elapsed = std::chrono::duration<double>(ui::Clock::now() - start).count();
    auto frames = launcher().preview.frame_count - counted_from;
    // No more than one frame per 16 ms, plus 2 for frames at the edges of the measured time: over
    // 1 s, at most 64 frames.
    EXPECT_LE(frames, elapsed / 0.016 + 2) << frames << " frames in " << elapsed << " s";
    EXPECT_NE(launcher().preview.image, first);

    // On the log tab only the idle look runs: the tick's clock moves at most every 200 ms. The
    // loop's first look after the switch comes after any frame in flight has landed.
    update([](Launcher& l) { l.tab = launcher::Tab::Log; });
    // Waiting for the clock to move past this value skips the first look after the switch, so the
    // ticks counted next are idle looks only.
    const auto switched = launcher().preview.anim_clock;
    ASSERT_TRUE(app.run_until([&] { return launcher().preview.anim_clock != switched; }, 20s));
    auto kept = launcher().preview.image;
    std::set<ui::Clock::time_point> ticks;
    start = ui::Clock::now();
    EXPECT_TRUE(app.run_until([&] {
        ticks.insert(launcher().preview.anim_clock);
        return ticks.size() >= 4;
    }, 20s));
    elapsed = std::chrono::duration<double>(ui::Clock::now() - start).count();
    // At most one tick per 200 ms, plus 2: over 0.6 s, at most 5 distinct tick instants.
    EXPECT_LE(ticks.size(), elapsed / 0.2 + 2) << ticks.size() << " ticks in " << elapsed << " s";
    EXPECT_EQ(launcher().preview.image, kept) << "the last picture stays";
}

TEST_F(PreviewLoop, StopsWhileTheWindowIsOutOfSightAndGoesOnAtOnceWhereTheFigureWasWhenItShows)
{
    struct Case {
        const char* name;
        void (*out_of_sight)(ui::Window&);
        void (*back)(ui::Window&);
    };
    const Case cases[] = {
        { "minimised or hidden", [](ui::Window& w) { w.set_visible(false); }, [](ui::Window& w) { w.set_visible(true); } },
        { "wholly covered by other windows", [](ui::Window& w) { w.set_covered(true); },
            [](ui::Window& w) { w.set_covered(false); } },
    };
    update([](Launcher& l) {
        l.preview.skin_view = test_model();
        l.preview.size = { 240, 290 };
    });
    for (const auto& c : cases) {
        ASSERT_TRUE(app.run_until([&] { return launcher().preview.image != nullptr; }, 5s)) << c.name;
        auto* window = app.window(main.window);
        c.out_of_sight(*window);
        // A predicate that is never true just lets 150 ms pass while the loop runs.
        app.run_until([] { return false; }, 150ms); // a frame in flight lands
        auto kept = launcher().preview.image;
        float clock = launcher().preview.skin_view->turntable.clock;
        // Frames drawn so far, to show that none are drawn while the window is out of sight.
        auto frames = window->frames_drawn();

        // The ticks go on (each takes its time step), but no frame is made or drawn.
        std::set<ui::Clock::time_point> ticks;
        ASSERT_TRUE(app.run_until([&] {
            ticks.insert(launcher().preview.anim_clock);
            return ticks.size() >= 4;
        }, 5s)) << c.name;
        EXPECT_EQ(launcher().preview.image, kept) << c.name;
        EXPECT_EQ(launcher().preview.skin_view->turntable.clock, clock) << c.name << ": the figure waits";
        EXPECT_EQ(window->frames_drawn(), frames) << c.name;

        // Shown again right after a tick, the next tick comes at once: the turns that run what
        // is ready now, without the 200 ms timer of the next look being due.
        auto looked = launcher().preview.anim_clock;
        ASSERT_TRUE(app.run_until([&] { return launcher().preview.anim_clock != looked; }, 5s)) << c.name;
        looked = launcher().preview.anim_clock;
        c.back(*window);
        // Runs only what is ready now; a changed tick clock afterwards means the tick did not wait
        // for the idle timer.
        app.run_until_idle();
        EXPECT_NE(launcher().preview.anim_clock, looked) << c.name << ": the figure waited for the next look";

        // It moves on from where it stood by no more than one tick's capped step.
        ASSERT_TRUE(app.run_until([&] { return launcher().preview.image != kept; }, 5s)) << c.name;
        EXPECT_GT(window->frames_drawn(), frames) << c.name;
        ASSERT_TRUE(app.run_until([&] { return launcher().preview.skin_view->turntable.clock != clock; }, 5s)) << c.name;
        float resumed = launcher().preview.skin_view->turntable.clock;
        EXPECT_GT(resumed, clock) << c.name;
        // The figure's time out of sight is not made up: it moves on by at most one capped step,
        // plus up to two whole steps of rounding.
        EXPECT_LE(resumed - clock, launcher::MAX_TIME_STEP + 2 * STEP) << c.name;
    }
}

TEST_F(PreviewLoop, EndsWithItsWindow)
{
    app.run_until_idle();
    // Removing the window drops its Launcher entity, because the loop holds only a weak handle to
    // it.
    app.remove_window(main.window);
    app.run_until_idle();
    EXPECT_TRUE(main.launcher.is_gone()) << "the loop holds only a weak handle";
    // No tasks left on the foreground executor means the loop task ended once its entity was gone.
    EXPECT_TRUE(app.run_until([&] { return app.foreground_executor().live_tasks() == 0; }, 5s));
}

TEST_F(PreviewLoop, PlayerPanelDrawsTheFrameAndTheNametagInTheGamesFont)
{
    // The game files are built: the client jar holds the font sheet (every glyph a full cell).
    test::write_file(mc::client_jar_path(),
        test::make_zip({ { std::string(nametag::FONT_SHEET_ENTRY),
            test::png_file(test::filled_image(128, 128, { 255, 255, 255, 255 })) } }));
    // No size is set here: the home view's layout gives the preview its size.
    update([](Launcher& l) { l.preview.skin_view = test_model(); });
    ASSERT_TRUE(app.run_until([&] { return launcher().preview.image && launcher().nametag.image; }, 5s));
    // A further 100 ms of running before the nametag and preview fields are read.
    app.run_until([] { return false; }, 100ms);
    EXPECT_EQ(launcher().nametag.key, (nametag::NametagKey { "Notch", 3, true }));
    EXPECT_FLOAT_EQ(launcher().nametag.size.height, 27);
    EXPECT_EQ(launcher().preview.size.width, 240) << "the home view lays the preview out";

    auto* window = app.window(main.window);
    // Draws once so that `last_tree` holds the current element tree, then looks for image elements
    // holding the very same shared images.
    window->draw();
    auto shows = [&](const ui::SharedImage& image) {
        return test::find_element(*window->last_tree(), [&](const ui::Element& e) {
            return e.kind() == ui::Element::Kind::Image && e.image() == image;
        }) != nullptr;
    };
    EXPECT_TRUE(shows(launcher().nametag.image));
    EXPECT_TRUE(shows(launcher().preview.image));
}
