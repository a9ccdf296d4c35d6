// The main thread's contract: entities, windows and the foreground executor stop the program,
// naming the contract, when another thread touches them; the ways in for other threads (post,
// a job's result) do not; each App's thread is its own.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/app.hpp"

namespace vexmor::ui {
namespace {

using namespace std::chrono_literals;

constexpr const char* ENTITIES = "entities are read and updated on the main thread only";
constexpr const char* WINDOWS = "windows are main thread only";
constexpr const char* EXECUTOR = "the foreground executor is main thread only; other threads post";
constexpr const char* RUN_LOOP = "an App runs on the thread that made it";

struct Panel {
    int value = 0;
    Element render(Window&, Context<Panel>&) { return div().size_full(); }
};

Task<void> nothing_to_do() { co_return; }

Task<void> take_result(Job<Result<bool>>& job, std::optional<Result<bool>>& result) { result = co_await job; }

// A headless App showing one entity in one window, drawn once, on the test's thread.
struct Shown {
    App app { Platform::Headless };
    Entity<Panel> panel = app.new_entity(Panel {});
    WindowHandle handle;
    Window* window = nullptr;

    Shown()
    {
        WindowOptions options;
        options.size = { 40, 30 };
        handle = app.open_window(options, [this](Window&, App&) { return View::of(panel); }).value();
        window = app.window(handle);
        app.run_until_idle();
    }
};

void on_another_thread(const std::function<void()>& call) { std::thread(call).join(); }

// Each of these, called from a thread that is not the App's, aborts with its contract's words.
TEST(UiMainThread, TouchingTheUiFromAnotherThreadAbortsNamingTheContract)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(Shown&)> call;
        const char* contract;
    };
    const std::vector<Case> cases = {
        { "reading an entity", [](Shown& s) { (void)s.panel.read(); }, ENTITIES },
        { "updating an entity", [](Shown& s) { s.panel.update(s.app, [](Panel& p, Context<Panel>&) { ++p.value; }); }, ENTITIES },
        { "updating through a weak handle",
            [](Shown& s) { (void)s.panel.downgrade().update(s.app, [](Panel& p, Context<Panel>&) { ++p.value; }); }, ENTITIES },
        { "notifying an entity's windows", [](Shown& s) { s.app.notify(s.panel.id()); }, ENTITIES },
        { "asking a window for a frame", [](Shown& s) { s.window->refresh(); }, WINDOWS },
        { "drawing a window", [](Shown& s) { s.window->draw(); }, WINDOWS },
        { "sending a window input", [](Shown& s) { s.window->send_click(Point { 5, 5 }); }, WINDOWS },
        { "resizing a window", [](Shown& s) { s.window->resize(Size { 50, 40 }); }, WINDOWS },
        { "registering a next-frame callback", [](Shown& s) { s.window->on_next_frame([](Window&, App&) { }); }, WINDOWS },
        { "looking a window up", [](Shown& s) { (void)s.app.window(s.handle); }, WINDOWS },
        { "opening a window", [](Shown& s) { (void)s.app.open_window(WindowOptions {}, {}); }, WINDOWS },
        { "closing a window", [](Shown& s) { s.app.remove_window(s.handle); }, WINDOWS },
        { "deferring a call", [](Shown& s) { s.app.defer([](App&) { }); }, EXECUTOR },
        { "setting a timer", [](Shown& s) { s.app.after(1ms, [](App&) { }); }, EXECUTOR },
        { "spawning a task", [](Shown& s) { (void)s.app.spawn(nothing_to_do()); }, EXECUTOR },
        { "starting a job", [](Shown& s) { (void)s.app.start_job([] { }); }, EXECUTOR },
        { "turning the run loop", [](Shown& s) { s.app.run_until_idle(); }, RUN_LOOP },
        { "asking the loop to quit", [](Shown& s) { s.app.quit(); }, RUN_LOOP },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        EXPECT_EXIT(on_another_thread([&] { c.call(shown); }), testing::KilledBySignal(SIGABRT),
            std::string("assertion failed: .*") + c.contract);
    }
}

// What other threads are given to reach the main thread checks nothing and arrives there.
TEST(UiMainThread, PostsAndJobResultsFromOtherThreadsRunOnTheMainThread)
{
    Shown shown;
    const auto main_thread = std::this_thread::get_id();
    std::atomic<bool> posted_on_main { false };
    on_another_thread([&] {
        EXPECT_FALSE(on_main_thread());
        shown.app.post([&](App& app) {
            posted_on_main = on_main_thread() && std::this_thread::get_id() == main_thread;
            shown.panel.update(app, [](Panel& p, Context<Panel>& cx) {
                ++p.value;
                cx.notify();
            });
        });
    });
    auto job = shown.app.start_job([] { return on_main_thread(); });
    std::optional<Result<bool>> job_saw;
    shown.app.spawn(take_result(job, job_saw));
    ASSERT_TRUE(shown.app.run_until([&] { return job_saw.has_value(); }));
    shown.app.run_until_idle();
    EXPECT_TRUE(posted_on_main);
    EXPECT_EQ(shown.panel.read().value, 1);
    ASSERT_TRUE(job_saw->ok());
    EXPECT_FALSE(job_saw->value()) << "the job's body ran on a main thread";
}

// Apps made one after another, or one inside another, each mark the thread that made them,
// and only while they live; no other thread is marked meanwhile. (No App is made on another
// thread here: SDL keeps a block for every thread it did not start, a leak once it ends.)
TEST(UiMainThread, EachAppMarksTheThreadThatMadeItWhileItLives)
{
    EXPECT_FALSE(on_main_thread()) << "no App yet";
    {
        App first(Platform::Headless);
        EXPECT_TRUE(on_main_thread());
        {
            App nested(Platform::Headless);
            EXPECT_TRUE(on_main_thread());
        }
        EXPECT_TRUE(on_main_thread()) << "the first App still lives";
        bool other_marked = true;
        on_another_thread([&] { other_marked = on_main_thread(); });
        EXPECT_FALSE(other_marked);
    }
    EXPECT_FALSE(on_main_thread()) << "both Apps have gone";
    Shown later;
    later.app.defer([&](App& app) {
        later.panel.update(app, [](Panel& p, Context<Panel>& cx) {
            ++p.value;
            cx.notify();
        });
    });
    later.app.run_until_idle();
    EXPECT_EQ(later.panel.read().value, 1) << "a later App's entities are this thread's again";
    EXPECT_EQ(later.window->frames_drawn(), 2u);
}

} // namespace
} // namespace vexmor::ui
