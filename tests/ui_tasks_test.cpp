// Foreground tasks, timers, deferred and posted calls, work that is told to stop and entity
// handles, on a headless App's run loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "ui/app.hpp"
#include "ui/offscreen.hpp"

namespace vexmor::ui {
namespace {

using namespace std::chrono_literals;

// Waits on three 1 ms timers in turn, records each tick, then quits the loop that runs it.
Task<void> tick_three_times(App& app, std::vector<int>& ticks)
{
    for (int i = 0; i < 3; ++i) {
        co_await app.timer(1ms);
        ticks.push_back(i);
    }
    app.quit();
}

TEST(UiTasks, TaskWaitsOnTimersAndEndsTheLoop)
{
    App app(Platform::Headless);
    std::vector<int> ticks;
    auto start = Clock::now();
    // The spawned task has not started running before run is called, so it cannot be finished yet.
    auto task = app.spawn(tick_three_times(app, ticks));
    EXPECT_FALSE(task.finished());
    app.run();
    // Three 1 ms waits in sequence take at least 3 ms in all.
    EXPECT_GE(Clock::now() - start, 3ms);
    EXPECT_EQ(ticks, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE(task.finished());
    // The finished coroutine leaves no task behind on the executor.
    EXPECT_EQ(app.foreground_executor().live_tasks(), 0u);
}

TEST(UiTasks, TimersFireInDeadlineOrderAndDeferredCallsComeFirst)
{
    App app(Platform::Headless);
    std::vector<std::string> order;
    app.after(3ms, [&](App&) { order.push_back("3ms"); });
    app.after(1ms, [&](App&) { order.push_back("1ms"); });
    // The deferred call runs before every timer, even those registered earlier; the timers then
    // fire by deadline, not by the order they were added.
    app.defer([&](App&) { order.push_back("deferred"); });
    app.after(5ms, [&](App& a) { order.push_back("5ms"); a.quit(); });
    app.run();
    EXPECT_EQ(order, (std::vector<std::string> { "deferred", "1ms", "3ms", "5ms" }));
}

TEST(UiTasks, PostedCallsFromAWorkerWakeTheSleepingLoop)
{
    App app(Platform::Headless);
    std::atomic<bool> ran_on_main { false };
    auto main_id = std::this_thread::get_id();
    // The worker posts from its own thread after 5 ms, while run has nothing else pending.
    std::thread worker([&] {
        std::this_thread::sleep_for(5ms);
        app.post([&](App& a) {
            // Records whether the posted call ran on the thread that called run.
            ran_on_main = std::this_thread::get_id() == main_id;
            a.quit();
        });
    });
    auto start = Clock::now();
    app.run(); // no timer is set: only the post can end this
    worker.join();
    EXPECT_TRUE(ran_on_main);
    // The 5 s bound tells a wakeup apart from a loop that never woke.
    EXPECT_LT(Clock::now() - start, 5s);
}

struct Counter {
    int value = 0;
};

// Bumps the counter every 1 ms for as long as update reports the entity alive; once update returns
// false, the task quits the loop.
Task<void> watch_counter(App& app, WeakEntity<Counter> counter, std::vector<int>& seen)
{
    for (;;) {
        bool alive = counter.update(app, [&](Counter& c, Context<Counter>&) { seen.push_back(++c.value); });
        if (!alive)
            break;
        co_await app.timer(1ms);
    }
    app.quit();
}

TEST(UiTasks, TaskHoldingAWeakHandleEndsOnceTheEntityIsGone)
{
    App app(Platform::Headless);
    std::vector<int> seen;
    // The optional lets the timer callback drop the only strong handle by resetting it.
    std::optional<Entity<Counter>> counter = app.new_entity(Counter {});
    WeakEntity<Counter> weak = counter->downgrade();
    app.spawn(watch_counter(app, weak, seen));
    app.after(3ms, [&](App&) {
        EXPECT_GE(counter->read().value, 1);
        counter.reset();
    });
    app.run();
    EXPECT_TRUE(weak.is_gone());
    EXPECT_FALSE(weak.upgrade());
    ASSERT_FALSE(seen.empty());
    // Each update pushes the incremented value, so the values run 1, 2, ... n and the last equals
    // the number of updates.
    EXPECT_EQ(seen.back(), int(seen.size()));
}

struct Shown {
    int renders = 0;
    std::string label = "before";
    // Counts renders so tests can see which views were drawn again.
    Element render(Window&, Context<Shown>&)
    {
        ++renders;
        return div().size_full().child(text(label).id("label"));
    }
};

TEST(UiTasks, NotifyRepaintsOnlyTheWindowsShowingTheEntity)
{
    App app(Platform::Headless);
    Entity<Shown> shown = app.new_entity(Shown {});
    Entity<Shown> other = app.new_entity(Shown {});
    WindowOptions options;
    options.size = { 100, 40 };
    auto first = app.open_window(options, [&](Window&, App&) { return View::of(shown); });
    auto second = app.open_window(options, [&](Window&, App&) { return View::of(other); });
    ASSERT_TRUE(first && second);
    app.run_until_idle();
    EXPECT_EQ(shown.read().renders, 1);
    EXPECT_EQ(other.read().renders, 1);
    // notify after the label change marks only this entity, so only the window showing it renders
    // again.
    shown.update(app, [](Shown& s, Context<Shown>& cx) {
        s.label = "after";
        cx.notify();
    });
    app.run_until_idle();
    EXPECT_EQ(shown.read().renders, 2);
    EXPECT_EQ(other.read().renders, 1);
}

TEST(UiTasks, ClosingAWindowReleasesItsEntityAndTellsTheSubscribers)
{
    App app(Platform::Headless);
    std::vector<std::size_t> open_after_close;
    // Records how many windows are still open each time one closes.
    app.on_window_closed([&](App& a) { open_after_close.push_back(a.windows().size()); });
    WeakEntity<Shown> weak;
    WindowOptions options;
    // The builder makes the entity itself, and the weak handle shows when the window lets it go.
    auto handle = app.open_window(options, [&](Window&, App& a) {
        auto entity = a.new_entity(Shown {});
        weak = entity.downgrade();
        return View::of(entity);
    });
    auto other = app.open_window(options, {});
    ASSERT_TRUE(handle && other);
    app.run_until_idle();
    EXPECT_FALSE(weak.is_gone());
    // Removal takes effect at once for lookups, so the window is gone and update_window fails, but
    // the entity is released only when the loop next runs.
    app.window(*handle)->remove();
    EXPECT_EQ(app.window(*handle), nullptr);
    EXPECT_FALSE(app.update_window(*handle, [](Window&, App&) {}));
    app.run_until_idle();
    EXPECT_TRUE(weak.is_gone());
    app.remove_window(*other);
    app.run_until_idle();
    // The first close leaves one window open and the second leaves none.
    EXPECT_EQ(open_after_close, (std::vector<std::size_t> { 1, 0 }));
}

// An entity that tells its background work to stop when it goes, as a sign-in does.
struct StopsItsWorkWhenGone {
    // Shared so the background job can still read the flag after the entity is gone.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    StopsItsWorkWhenGone() = default;
    StopsItsWorkWhenGone(StopsItsWorkWhenGone&&) = default;
    ~StopsItsWorkWhenGone()
    {
        // After the defaulted move the moved-from object holds a null pointer, so only the live
        // entity sets the flag.
        if (stop)
            *stop = true;
    }
    Element render(Window&, Context<StopsItsWorkWhenGone>&) { return Element(); }
};

// What the work saw, kept apart from the test's stack: the App does not wait for it.
struct WorkSeen {
    std::atomic<bool> stopped_by_entity { false };
    std::atomic<bool> ended { false };
};

Task<void> wait_for_work(App& app, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<WorkSeen> seen)
{
    // The job runs apart from the loop and captures shared pointers, so what it touches outlives
    // the App.
    auto work = app.start_job([stop, seen] {
        // Work that only ends when told, bounded so that a fault cannot hang the suite.
        (void)test::eventually([&] { return stop->load(); }, 10s);
        seen->stopped_by_entity = stop->load();
        seen->ended = true;
    });
    (void)co_await work;
}

TEST(UiTasks, QuittingLetsAnEntityTellItsRunningWorkToStop)
{
    auto seen = std::make_shared<WorkSeen>();
    {
        App app(Platform::Headless);
        auto handle = app.open_window(WindowOptions {}, [&](Window&, App& a) {
            auto entity = a.new_entity(StopsItsWorkWhenGone {});
            // The task gets the entity's own stop flag, which the entity's destructor sets.
            a.spawn(wait_for_work(a, entity.cell()->value.stop, seen));
            return View::of(entity);
        });
        ASSERT_TRUE(handle);
        // The predicate is never true, so the loop runs for 50 ms; leaving the scope then destroys
        // the App along with the entity.
        app.run_until([] { return false; }, 50ms);
    }
    (void)test::eventually([&] { return seen->ended.load(); }, 10s);
    EXPECT_TRUE(seen->stopped_by_entity);
}

TEST(UiTasks, AWindowClosedByItsOwnClickHandlerGoesAtTheEndOfTheTurn)
{
    Offscreen screen({ 100, 40 });
    int closed = 0;
    screen.app().on_window_closed([&](App&) { ++closed; });
    screen.show([](Window&, App&) {
        // The click handler removes its own window while the click is still being handled.
        return div().size_full().child(div().id("cancel").at(0, 0).size(50, 40).on_click([](const ClickEvent&, Window& w, App&) { w.remove(); }));
    });
    // The click reports as handled, and afterwards the window is closed, the subscriber has run
    // once and the button has no bounds.
    EXPECT_TRUE(screen.click("cancel"));
    EXPECT_FALSE(screen.is_open());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(screen.bounds("cancel"));
}

TEST(UiTasks, NextFrameCallbackRunsAfterTheFrameIsDrawn)
{
    App app(Platform::Headless);
    auto handle = app.open_window(WindowOptions {}, {});
    ASSERT_TRUE(handle);
    app.run_until_idle();
    Window* w = app.window(*handle);
    std::size_t frames_seen = 0;
    // The callback runs after the next frame is drawn, so it sees a count of 2: the first frame
    // from the earlier idle run, then this one.
    w->on_next_frame([&](Window& window, App&) { frames_seen = window.frames_drawn(); });
    EXPECT_EQ(frames_seen, 0u);
    app.run_until_idle();
    EXPECT_EQ(frames_seen, 2u);
}

TEST(UiTasks, AWindowOutOfSightDrawsNothingUntilAnyPartOfItShowsAgain)
{
    // Each case pairs a way to take the window out of sight with the step that brings it back.
    struct Case {
        const char* name;
        std::function<void(Window&)> out_of_sight;
        std::function<void(Window&)> back;
    };
    const Case cases[] = {
        { "minimised or hidden", [](Window& w) { w.set_visible(false); }, [](Window& w) { w.set_visible(true); } },
        { "wholly covered by other windows", [](Window& w) { w.set_covered(true); }, [](Window& w) { w.set_covered(false); } },
        { "restored from minimised under other windows",
            [](Window& w) {
                // Covered, minimised, then restored: the window is shown again but still covered,
                // so it stays out of sight.
                w.set_covered(true);
                w.set_visible(false);
                w.set_visible(true);
            },
            [](Window& w) { w.set_covered(false); } },
        { "covered while minimised",
            [](Window& w) {
                // Minimised, then covered and uncovered: the window is still minimised, so it
                // stays out of sight.
                w.set_visible(false);
                w.set_covered(true);
                w.set_covered(false);
            },
            [](Window& w) { w.set_visible(true); } },
    };
    for (const auto& c : cases) {
        App app(Platform::Headless);
        auto handle = app.open_window(WindowOptions {}, {});
        ASSERT_TRUE(handle);
        app.run_until_idle();
        Window* w = app.window(*handle);
        std::size_t frames = w->frames_drawn();
        c.out_of_sight(*w);
        EXPECT_FALSE(w->is_visible()) << c.name;
        // The signal taken here is set when the window shows again; a later call gives a fresh,
        // unset one.
        auto shown = w->shown_again();
        w->refresh();
        // The loop runs on (a timer 50 ms away fires) without drawing the frame asked for.
        bool fired = false;
        // The timer keeps the loop running, so a run that draws nothing can be told apart from one
        // that stalls.
        app.after(std::chrono::milliseconds(50), [&](App&) { fired = true; });
        ASSERT_TRUE(app.run_until([&] { return fired; }, std::chrono::seconds(5))) << c.name;
        EXPECT_EQ(w->frames_drawn(), frames) << c.name;
        EXPECT_FALSE(shown->is_set()) << c.name;
        c.back(*w);
        EXPECT_TRUE(w->is_visible()) << c.name;
        EXPECT_TRUE(shown->is_set()) << c.name << ": whoever waits for the window goes on";
        EXPECT_FALSE(w->shown_again()->is_set()) << c.name << ": the next signal is for the next time";
        app.run_until_idle();
        // Exactly one frame is drawn once the window is back, and it repaints the whole window.
        EXPECT_EQ(w->frames_drawn(), frames + 1) << c.name << ": the frame asked for while out of sight";
        EXPECT_EQ(w->last_damage().kind, FrameDamage::Kind::Whole) << c.name;
    }
}

// What a wait saw: set stays empty until the wait ends, then holds true if the signal came and
// false at the limit.
struct SignalWait {
    std::optional<bool> set;
    Clock::time_point began;
    Clock::time_point resumed;
    std::size_t frames_when_resumed = 0;
};

Task<void> wait_for_signal(App& app, std::shared_ptr<Signal> signal, Clock::duration limit, SignalWait& seen)
{
    seen.began = Clock::now();
    // The task resumes on the foreground executor with the wait's result.
    seen.set = co_await signal->wait(app.foreground_executor(), limit);
    seen.resumed = Clock::now();
    // The frame count is recorded only when a window is open.
    if (auto windows = app.windows(); !windows.empty())
        seen.frames_when_resumed = app.window(windows.front())->frames_drawn();
}

TEST(UiTasks, ASignalSetAtTheNextFrameResumesItsTaskAtOnceAndLeavesNoTimer)
{
    App app(Platform::Headless);
    auto handle = app.open_window(WindowOptions {}, {});
    ASSERT_TRUE(handle);
    app.run_until_idle();
    Window* w = app.window(*handle);
    auto signal = std::make_shared<Signal>();
    SignalWait seen;
    // The limit is far beyond the test's own bound: only the signal can end the wait in time.
    auto task = app.spawn(wait_for_signal(app, signal, 1h, seen));
    app.run_until_idle();
    EXPECT_FALSE(task.finished());
    // While the task waits, its limit is held as a pending timer.
    EXPECT_TRUE(app.foreground_executor().time_until_next()) << "the limit waits on a timer";
    std::size_t frames = w->frames_drawn();
    // The signal is set from inside the next-frame callback, so the task resumes only after that
    // frame.
    w->on_next_frame([signal](Window&, App&) { signal->set(); });
    ASSERT_TRUE(app.run_until([&] { return task.finished(); }, 10s));
    EXPECT_EQ(seen.set, true);
    EXPECT_EQ(seen.frames_when_resumed, frames + 1) << "resumed after the frame, not inside it";
    EXPECT_FALSE(app.foreground_executor().time_until_next()) << "the limit's timer went with the wait";
    EXPECT_TRUE(signal->is_set());

    // Set already: no wait at all.
    SignalWait again;
    // The signal is already set, so this wait finishes during the idle run without waiting.
    auto second = app.spawn(wait_for_signal(app, signal, 1h, again));
    app.run_until_idle();
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(again.set, true);
}

TEST(UiTasks, ASignalNotSetInTimeEndsTheWaitAtItsLimit)
{
    App app(Platform::Headless);
    auto signal = std::make_shared<Signal>();
    SignalWait seen;
    constexpr auto LIMIT = 30ms;
    auto task = app.spawn(wait_for_signal(app, signal, LIMIT, seen));
    ASSERT_TRUE(app.run_until([&] { return task.finished(); }, 10s));
    EXPECT_EQ(seen.set, false);
    // At the limit the wait returns false no earlier than 30 ms after it began.
    EXPECT_GE(seen.resumed - seen.began, LIMIT);
    // Set too late: the task that gave up is not resumed again.
    signal->set();
    app.run_until_idle();
    EXPECT_TRUE(signal->is_set());
}

TEST(UiTasks, ASignalSetAfterItsWaitingTaskWentWithTheAppResumesNothing)
{
    auto signal = std::make_shared<Signal>();
    SignalWait seen;
    {
        App app(Platform::Headless);
        app.spawn(wait_for_signal(app, signal, 1h, seen));
        app.run_until_idle();
        // The task is still waiting when the App is destroyed at the end of the scope.
        ASSERT_TRUE(seen.set == std::nullopt);
    }
    signal->set();
    // Setting the signal afterwards leaves seen untouched, so nothing of the destroyed task ran.
    EXPECT_TRUE(seen.set == std::nullopt);
}

TEST(UiTasks, ACancelledTimerNeverRuns)
{
    App app(Platform::Headless);
    std::vector<std::string> order;
    auto& executor = app.foreground_executor();
    // after returns a handle that cancel takes.
    auto cancelled = executor.after(1ms, [&] { order.push_back("cancelled"); });
    executor.after(2ms, [&] { order.push_back("kept"); });
    executor.cancel(cancelled);
    executor.cancel(cancelled); // twice is no matter
    executor.after(5ms, [&] { app.quit(); });
    app.run();
    EXPECT_EQ(order, (std::vector<std::string> { "kept" }));
    // No timers remain once the loop has quit.
    EXPECT_FALSE(executor.time_until_next());
}

struct Restless {
    int renders = 0;
    // Each render notifies its own entity and asks for a callback after the next frame; even so,
    // the view must render only once before the app goes idle.
    Element render(Window& window, Context<Restless>& cx)
    {
        ++renders;
        cx.notify();
        window.on_next_frame([](Window&, App&) {});
        return div().size_full();
    }
};

TEST(UiTasks, AViewNotifyingItselfWhileRenderingDrawsOnce)
{
    App app(Platform::Headless);
    Entity<Restless> restless = app.new_entity(Restless {});
    auto handle = app.open_window(WindowOptions {}, [&](Window&, App&) { return View::of(restless); });
    ASSERT_TRUE(handle);
    app.run_until_idle();
    EXPECT_EQ(restless.read().renders, 1);
}

TEST(UiTasks, ServicesOfTheHeadlessPlatformAreRecorded)
{
    App app(Platform::Headless);
    // The headless platform records these services instead of carrying them out; the clipboard
    // keeps only the last write, and activations are counted.
    app.open_url("https://example.com/a");
    app.write_to_clipboard("ABCD");
    app.write_to_clipboard("EFGH");
    app.activate();
    EXPECT_EQ(app.opened_urls(), (std::vector<std::string> { "https://example.com/a" }));
    EXPECT_EQ(app.read_from_clipboard(), "EFGH");
    EXPECT_EQ(app.activations(), 1);
}

} // namespace
} // namespace vexmor::ui
