// Jobs on threads of their own and the tasks that wait for them, on a headless App's run loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "ui/app.hpp"

namespace vexmor::ui {
namespace {

using namespace std::chrono_literals;

// Bounds every wait of these tests, so that a fault fails them instead of hanging the suite.
constexpr auto GIVE_UP = 10s;

// Holds jobs' bodies until the test lets them go, and counts the bodies that have ended.
struct Gate {
    std::promise<void> open;
    // Shared, so that more than one job body can wait on the same opening.
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> ended { 0 };

    // Holds the calling body until the gate opens or GIVE_UP passes. The wait's status is ignored,
    // so a gate never opened still lets the body go, and counts it, after GIVE_UP.
    void pass()
    {
        opened.wait_for(GIVE_UP);
        // Counted after the wait, so `ended` stays 0 while bodies are held and reaches 2 only once
        // both have passed.
        ++ended;
    }
};

// Spins on the main thread until every job of `app` has posted its result.
bool wait_for_jobs_to_post(const App& app)
{
    return test::eventually([&] { return app.running_jobs() == 0; }, GIVE_UP);
}

// What a task saw while it waited for a job: its result, the threads involved, how often its look
// ran and when.
struct Resumed {
    std::optional<Result<int>> result;
    std::thread::id worker;
    std::thread::id resumed_on;
    // Calls of the look callback given to `every`; a look that takes the result does not call it,
    // as the tests expect.
    int looks = 0;
    Clock::time_point first_look;
    Clock::time_point resumed_at;
};

// Awaits the job with no interval, then quits the loop so that `app.run()` returns.
Task<void> wait_without_interval(App& app, Resumed& seen)
{
    // Returns a plain int, yet the await yields a Result<int>: the test reads 7 * 7 = 49 through
    // `**seen.result`.
    auto square = [&seen] {
        // Kept so the test can check the body ran off the main thread.
        seen.worker = std::this_thread::get_id();
        return 7 * 7;
    };
    auto job = app.start_job(square);
    seen.result = co_await job;
    seen.resumed_on = std::this_thread::get_id();
    // Without this quit, `run()` would end only when the GIVE_UP timer fires, which sets
    // `gave_up`.
    app.quit();
}

TEST(UiJob, AResultPostedFromTheJobWakesATaskWithoutAnIntervalAtOnce)
{
    App app(Platform::Headless);
    Resumed seen;
    bool gave_up = false;
    app.spawn(wait_without_interval(app, seen));
    // No other timer is set: only the worker's post can wake the sleeping loop before this.
    app.after(GIVE_UP, [&](App& a) {
        gave_up = true;
        a.quit();
    });
    app.run();
    // False only if the task's quit ended the loop before the fallback timer.
    EXPECT_FALSE(gave_up);
    ASSERT_TRUE(seen.result && seen.result->ok());
    EXPECT_EQ(**seen.result, 49);
    // The body ran on a worker thread, while the line below checks that the task resumed on the
    // test's own thread.
    EXPECT_NE(seen.worker, std::this_thread::get_id());
    EXPECT_EQ(seen.resumed_on, std::this_thread::get_id());
}

// Awaits a gated job by looking every `period`. The first look opens the gate and blocks until the
// result is posted, so the second look must find it.
Task<void> wait_with_interval(App& app, Clock::duration period, std::shared_ptr<Gate> gate, Resumed& seen)
{
    // Copies the shared_ptr, so the gate lives as long as the body does.
    auto held = [gate] {
        gate->pass();
        // A body that already returns a Result<int> is not wrapped again: the test reads 5
        // straight from it.
        return Result<int>(5);
    };
    auto job = app.start_job(held);
    auto look = [&] {
        // Post-increment: only the call that finds `looks` at 0 goes on; any later call would only
        // count.
        if (seen.looks++ > 0)
            return;
        // The first look found nothing; the result is posted before the task starts waiting.
        seen.first_look = Clock::now();
        // Opened only here, so the result cannot be there when the first look is made.
        gate->open.set_value();
        // Blocks the main thread inside the look until the worker has posted, so the post lands
        // while the task is between looks.
        wait_for_jobs_to_post(app);
    };
    seen.result = co_await job.every(period, look);
    seen.resumed_at = Clock::now();
}

TEST(UiJob, AResultPostedWhileATaskWaitsItsIntervalIsTakenAtItsNextLook)
{
    App app(Platform::Headless);
    constexpr auto PERIOD = 100ms;
    Resumed seen;
    // One gate is shared by the task and the job body through the shared_ptr.
    auto task = app.spawn(wait_with_interval(app, PERIOD, std::make_shared<Gate>(), seen));
    ASSERT_TRUE(app.run_until([&] { return task.finished(); }));
    ASSERT_TRUE(seen.result && seen.result->ok());
    EXPECT_EQ(**seen.result, 5);
    EXPECT_EQ(seen.looks, 1) << "the second look found the result";
    EXPECT_GE(seen.resumed_at - seen.first_look, PERIOD) << "the post did not cut the wait short";
}

// Takes the job by reference; it lives in the test's frame, which outlives the task because the
// test runs the loop until the task finishes.
Task<void> wait_for_finished_job(Job<Result<int>>& job, Resumed& seen)
{
    // Expected never to run: a look that finds the result does not call it.
    auto look = [&] { ++seen.looks; };
    // A ten-minute period: if the first look missed the result, the test would give up long before
    // a second look.
    seen.result = co_await job.every(10min, look);
}

TEST(UiJob, AJobThatEndedBeforeItsTaskLooksIsTakenAtTheFirstLook)
{
    App app(Platform::Headless);
    auto three = [] { return 3; };
    auto job = app.start_job(three);
    // The job has posted before any task exists to wait for it.
    ASSERT_TRUE(wait_for_jobs_to_post(app));
    Resumed seen;
    auto task = app.spawn(wait_for_finished_job(job, seen));
    ASSERT_TRUE(app.run_until([&] { return task.finished(); }, GIVE_UP));
    ASSERT_TRUE(seen.result && seen.result->ok());
    EXPECT_EQ(**seen.result, 3);
    // Zero calls: the first look took the result without calling `look`.
    EXPECT_EQ(seen.looks, 0);
}

// A result type that cannot carry an error of its own.
struct Pair {
    // Has no ok() of its own, so any failure has to be carried by the Result that the await
    // yields.
    int first = 0;
    int second = 0;
};

// Awaits a job and reduces what it yields to "ok" or its error text.
template <typename Work>
Task<void> await_text(App& app, Work work, std::string& seen)
{
    auto job = app.start_job(std::move(work));
    auto result = co_await job;
    // The awaited result has ok() and error_text() whether the body returns Pair, Result<int> or
    // nothing.
    seen = result.ok() ? "ok" : result.error_text();
}

template <typename Work>
Task<void> look_text(App& app, Work work, std::string& seen)
{
    auto job = app.start_job(std::move(work));
    // Looks every 1ms with no callback, the path of a failure taken through looking rather than a
    // plain await.
    auto result = co_await job.every(1ms);
    seen = result.ok() ? "ok" : result.error_text();
}

TEST(UiJob, ABodyThatThrowsEndsItsTaskWithTheFailureWhateverItsType)
{
    struct Case {
        const char* name;
        std::function<Task<void>(App&, std::string&)> task;
        std::string expected;
    };
    // The explicit return types fix each job's result type, even though the body only throws.
    auto throws_pair = []() -> Pair { throw std::runtime_error("boom"); };
    auto throws_result = []() -> Result<int> { throw std::runtime_error("boom"); };
    // Throws an int, which is no std::exception, hence the expected "(unknown failure)".
    auto throws_void = [] { throw 7; };
    // A control case: a Pair that returns normally yields "ok".
    auto returns_pair = [] { return Pair { 1, 2 }; };
    std::vector<Case> cases {
        { "a plain struct", [&](App& a, std::string& s) { return await_text(a, throws_pair, s); },
            "the job failed unexpectedly (boom)" },
        { "a plain struct, looked at", [&](App& a, std::string& s) { return look_text(a, throws_pair, s); },
            "the job failed unexpectedly (boom)" },
        { "a Result", [&](App& a, std::string& s) { return await_text(a, throws_result, s); },
            "the job failed unexpectedly (boom)" },
        { "void, throwing no exception", [&](App& a, std::string& s) { return await_text(a, throws_void, s); },
            "the job failed unexpectedly (unknown failure)" },
        { "a plain struct that returns", [&](App& a, std::string& s) { return await_text(a, returns_pair, s); }, "ok" },
    };
    // A fresh App for each case, so no job or task of one case reaches the next.
    for (const auto& c : cases) {
        App app(Platform::Headless);
        std::string seen;
        auto task = app.spawn(c.task(app, seen));
        EXPECT_TRUE(app.run_until([&] { return task.finished(); }, GIVE_UP)) << c.name;
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

// What a job still running at teardown saw, kept apart from the test's stack.
struct Probe {
    // Both bodies wait at this gate; the test never opens it until after teardown.
    Gate gate;
    // Set by the stop callback on whichever thread asks for the stop.
    std::atomic<bool> told_to_stop { false };
    // Bumped by each body once it is in place, so the test can wait for both.
    std::atomic<int> started { 0 };
};

// Starts two jobs held at the probe's gate and awaits them, so both are still running when the App
// is destroyed.
Task<void> wait_for_held_jobs(App& app, std::shared_ptr<Probe> probe)
{
    // Takes a stop_token, so only this body can see the teardown's stop request.
    auto stoppable = [probe](std::stop_token stop) {
        // The callback runs when a stop is requested, or at once if one already was; it is
        // unregistered when the body returns.
        std::stop_callback on_stop(stop, [&] { probe->told_to_stop = true; });
        // Counted after the callback is registered, so `started >= 2` means the callback is in
        // place.
        ++probe->started;
        probe->gate.pass();
        return 1;
    };
    // Takes no stop_token, so it runs to its end however the teardown asks.
    auto plain = [probe] {
        ++probe->started;
        probe->gate.pass();
        return 2;
    };
    // Both jobs are started before the first await, so both bodies run at once.
    auto first = app.start_job(stoppable);
    auto second = app.start_job(plain);
    // The look callback for `every`, with nothing to do.
    auto nothing = [] { };
    (void)co_await first;
    (void)co_await second.every(100ms, nothing);
}

TEST(UiJob, TeardownTellsRunningJobsToStopAndGoesWithoutWaitingForThem)
{
    // Kept outside the App's scope: the bodies' copies of this pointer keep the probe alive after
    // the App is gone.
    auto probe = std::make_shared<Probe>();
    {
        App app(Platform::Headless);
        app.spawn(wait_for_held_jobs(app, probe));
        // Lets the task start both jobs and suspend at its first await.
        app.run_until_idle();
        EXPECT_EQ(app.running_jobs(), 2u);
        // Both bodies hold at the gate, the first with its stop callback in place.
        (void)test::eventually([&] { return probe->started >= 2; }, GIVE_UP);
        // Asserted after the wait, because the wait's own result is ignored.
        ASSERT_EQ(probe->started, 2);
    }
    // The bodies are still held: a teardown that waited would have taken GIVE_UP.
    EXPECT_TRUE(probe->told_to_stop);
    // No body has passed the gate yet, so teardown did not wait for either.
    EXPECT_EQ(probe->gate.ended, 0);

    // Let them post into the App that is gone; each thread drops its copy of the probe last.
    probe->gate.open.set_value();
    (void)test::eventually([&] { return probe.use_count() == 1; }, GIVE_UP);
    EXPECT_EQ(probe.use_count(), 1);
    // Both bodies passed the gate, even though their App had already been destroyed.
    EXPECT_EQ(probe->gate.ended, 2);
}

// A body that waits for nothing but a stop request, and says whether one came.
bool wait_until_stopped(std::stop_token stop)
{
    // A local mutex and condition variable, used only for `wait_for` with a stop_token, which
    // returns when a stop is requested.
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock guard(lock);
    (void)woken.wait_for(guard, stop, GIVE_UP, [] { return false; });
    // True if a stop came; false if GIVE_UP passed without one.
    return stop.stop_requested();
}

// Starts a job tied to `cancel`, then stops it through `cancel` at once, and keeps what the body
// saw.
Task<void> cancel_a_job_of_its_own(App& app, std::stop_source cancel, std::optional<Result<bool>>& seen)
{
    // The body gets its stop_token from the given source, so a stop asked of `cancel` reaches it.
    auto job = app.start_job(&wait_until_stopped, cancel);
    // A stop already requested when the body begins waiting also ends its wait at once, so the
    // body returns true either way.
    cancel.request_stop();
    seen.emplace(co_await job);
}

// A job started with the caller's stop source: the caller's stop and the App's teardown are one
// request, so work such as a sign-in's poll has one way of being told to end.
TEST(UiJob, AJobGivenAStopSourceStopsWhenEitherItsOwnerOrTheTeardownAsks)
{
    {
        App app(Platform::Headless);
        std::optional<Result<bool>> seen;
        // Passed by value; the copy shares its stop state with the original.
        auto task = app.spawn(cancel_a_job_of_its_own(app, std::stop_source(), seen));
        ASSERT_TRUE(app.run_until([&] { return task.finished(); }, GIVE_UP));
        ASSERT_TRUE(seen && seen->ok());
        EXPECT_TRUE(seen->value()) << "the owner's stop reached the job";
    }
    // Outlives the App, so the test can check after teardown whether a stop was requested of it.
    std::stop_source cancel;
    {
        App app(Platform::Headless);
        // Never awaited: only the App's teardown can end this wait before GIVE_UP.
        auto job = app.start_job(&wait_until_stopped, cancel);
        app.run_until_idle();
        EXPECT_EQ(app.running_jobs(), 1u);
        // Nothing has asked for a stop before the App goes.
        EXPECT_FALSE(cancel.stop_requested());
    }
    EXPECT_TRUE(cancel.stop_requested()) << "the teardown asked the owner's source";
}

// Bodies' run order and threads, and the results in the order the task awaited them.
struct WorkerRuns {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<Result<int>> results;
};

// Queues three jobs on one worker and awaits them out of order (3, 1, 2).
Task<void> three_jobs_on_one_worker(App& app, JobWorker& worker, WorkerRuns& seen)
{
    // Lives in the coroutine's frame, which outlives every body, because the task awaits all three
    // before it ends.
    std::mutex lock;
    // Makes a body that records `n` and its thread, and returns n * 10.
    auto numbered = [&](int n) {
        // `n` is captured by value, because numbered's parameter ends when numbered returns.
        return [&, n] {
            std::lock_guard guard(lock);
            seen.order.push_back(n);
            seen.threads.push_back(std::this_thread::get_id());
            return n * 10;
        };
    };
    // All three go to the same worker, which the test expects to run them in the order they were
    // started.
    auto first = app.start_job_on(worker, numbered(1));
    auto second = app.start_job_on(worker, numbered(2));
    auto third = app.start_job_on(worker, numbered(3));
    // Awaiting in a different order from the run order leaves results 30, 10, 20 in each round.
    seen.results.push_back(co_await third);
    seen.results.push_back(co_await first);
    seen.results.push_back(co_await second);
}

TEST(UiJob, JobsOnOneWorkerRunInTurnOnItsOneThread)
{
    App app(Platform::Headless);
    JobWorker worker;
    WorkerRuns seen;
    // The same worker serves all three rounds, so equal thread ids across rounds show that its
    // thread is kept.
    for (int round = 0; round < 3; ++round) {
        auto task = app.spawn(three_jobs_on_one_worker(app, worker, seen));
        ASSERT_TRUE(app.run_until([&] { return task.finished(); }, GIVE_UP));
    }
    // Nine entries, three rounds of 1, 2, 3.
    ASSERT_EQ(seen.order, (std::vector<int> { 1, 2, 3, 1, 2, 3, 1, 2, 3 }));
    for (auto id : seen.threads) {
        EXPECT_EQ(id, seen.threads.front()) << "the same thread, kept";
        EXPECT_NE(id, std::this_thread::get_id());
    }
    ASSERT_EQ(seen.results.size(), 9u);
    // Steps by round: each group of three holds the results of jobs 3, 1 and 2.
    for (std::size_t i = 0; i < seen.results.size(); i += 3) {
        EXPECT_EQ(*seen.results[i], 30);
        EXPECT_EQ(*seen.results[i + 1], 10);
        EXPECT_EQ(*seen.results[i + 2], 20);
    }
    // Every job of every round has posted.
    EXPECT_EQ(app.running_jobs(), 0u);
}

struct Dropped {
    std::atomic<bool> started { false };
    std::atomic<bool> told_to_stop { false };
    // The result of the job that was running when the worker went, and that of the job still
    // queued behind it.
    std::optional<Result<int>> running;
    std::optional<Result<int>> waiting;
    // Written only if the queued body ever runs.
    bool second_ran = false;
};

Task<void> await_both(App& app, JobWorker& worker, Dropped& seen)
{
    // Polls its stop_token for up to GIVE_UP, then records whether the stop came.
    auto until_stopped = [&seen](std::stop_token stop) {
        seen.started = true;
        (void)test::eventually([&] { return stop.stop_requested(); }, GIVE_UP);
        seen.told_to_stop = stop.stop_requested();
        return 1;
    };
    auto never = [&seen] {
        seen.second_ran = true;
        return 2;
    };
    // Both jobs go to one worker, so `never` waits behind `until_stopped`.
    auto first = app.start_job_on(worker, until_stopped);
    auto second = app.start_job_on(worker, never);
    seen.running = co_await first;
    seen.waiting = co_await second;
}

TEST(UiJob, AWorkerThatGoesStopsItsRunningJobAndFailsThoseNotBegun)
{
    App app(Platform::Headless);
    // Kept on the heap so the test can destroy the worker while its job runs.
    auto worker = std::make_unique<JobWorker>();
    Dropped seen;
    auto task = app.spawn(await_both(app, *worker, seen));
    // Lets the task start both jobs before it suspends.
    app.run_until_idle();
    (void)test::eventually([&] { return seen.started.load(); }, GIVE_UP);
    ASSERT_TRUE(seen.started);
    worker.reset(); // returns once the running job has ended
    // Read right after the reset, since the reset returns only once the running job has ended.
    EXPECT_TRUE(seen.told_to_stop);
    // The task still gets both results after the worker is gone.
    ASSERT_TRUE(app.run_until([&] { return task.finished(); }, GIVE_UP));
    ASSERT_TRUE(seen.running && seen.running->ok());
    EXPECT_EQ(**seen.running, 1);
    ASSERT_TRUE(seen.waiting);
    ASSERT_FALSE(seen.waiting->ok());
    EXPECT_EQ(seen.waiting->error_text(), "the job was dropped before it began");
    // The queued body never ran.
    EXPECT_FALSE(seen.second_ran);
}

// Awaits two jobs held in optionals, which are filled at different moments by the window's
// callbacks.
Task<void> await_both(std::optional<Job<Result<int>>>& first, std::optional<Job<Result<int>>>& later, int& results)
{
    auto one = co_await *first;
    auto two = co_await *later;
    // A sum of 3 only when both jobs yield their values; the test runs the loop until then.
    results = (one.ok() ? *one : 0) + (two.ok() ? *two : 0);
}

TEST(UiJob, AJobStartedWhileAWindowWaitsForItsFirstFrameBeginsAfterItAndLaterOnesAtOnce)
{
    App app(Platform::Headless);
    // Orders events across threads: the frame callback and the first job's body each take the next
    // number.
    std::atomic<int> sequence { 0 };
    // Written by the job's thread and read by the test, hence atomic.
    std::atomic<int> job_began { -1 };
    int frame_presented = -1;
    std::promise<void> later_began;
    bool later_began_at_once = false;
    std::promise<void> first_began;
    bool first_began_before_frame = false;
    // Declared in the test, so the jobs outlive the callbacks that start them.
    std::optional<Job<Result<int>>> first;
    std::optional<Job<Result<int>>> later;
    int results = 0;
    // Deferred, so that the window is opened and the jobs are started from inside the running
    // loop.
    app.defer([&](App& app) {
        auto opened = app.open_window(WindowOptions {}, [](Window&, App&) { return View::from_fn([](Window&, App&) { return div().size_full(); }); });
        ASSERT_TRUE(opened.ok());
        // Registered before the first job starts; it starts the later job and spawns the awaiting
        // task.
        app.window(*opened)->on_next_frame([&](Window&, App& app) {
            frame_presented = sequence++;
            // The window has its frame now: a job started from here gets its thread at once.
            later.emplace(app.start_job([&] {
                later_began.set_value();
                return Result<int>(2);
            }));
            // Blocks this frame callback until the later body begins, or GIVE_UP passes.
            later_began_at_once = later_began.get_future().wait_for(GIVE_UP) == std::future_status::ready;
            // Spawned only here, once both optionals hold jobs.
            app.spawn(await_both(first, later, results));
        });
        // Started while the new window has not yet drawn its first frame.
        first.emplace(app.start_job([&] {
            job_began = sequence++;
            first_began.set_value();
            return Result<int>(1);
        }));
        // Given a moment, a thread started at once would begin before the frame is drawn.
        first_began_before_frame = first_began.get_future().wait_for(200ms) == std::future_status::ready;
    });
    // Runs until both jobs' results have been summed.
    ASSERT_TRUE(app.run_until([&] { return results == 3; }, GIVE_UP));
    // Within the 200ms given to it, the first body did not begin.
    EXPECT_FALSE(first_began_before_frame);
    EXPECT_LT(frame_presented, job_began) << "the job's thread began before the window's first frame";
    EXPECT_TRUE(later_began_at_once);
}

} // namespace
} // namespace vexmor::ui
