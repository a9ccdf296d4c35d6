/*
 * Checks jobs::spawn_job and jobs::take_job_result: a job runs on a worker, its result is polled
 * from the returned slot, a thrown exception becomes an error result, and the worker keeps running
 * after its slot is dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "headless/jobs.hpp"
#include "support/command.hpp"
#include "support/eventually.hpp"

using namespace vexmor;

namespace {

// Keeps the first result polled within 20 seconds; a taken result leaves the slot empty.
template <typename T>
T wait_for(jobs::JobSlot<T>& slot)
{
    // A job that never reports fails its test (the exception) instead of hanging it.
    std::optional<T> result;
    if (!test::eventually([&] { return (result = jobs::take_job_result(slot)).has_value(); }, std::chrono::seconds(20)))
        throw std::runtime_error("the job did not report within 20 s");
    return std::move(*result);
}

} // namespace

TEST(Jobs, ResultArrivesOnceAndTheSlotIsEmptyAgain)
{
    auto slot = jobs::spawn_job([] { return Result<int>(42); });
    auto result = wait_for(*slot);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 42);
    // A second take after the one in wait_for finds nothing, so a result is handed out once.
    EXPECT_FALSE(jobs::take_job_result(*slot));
}

TEST(Jobs, NothingWhileTheJobRuns)
{
    std::atomic<bool> release { false };
    auto slot = jobs::spawn_job([&] {
        (void)test::eventually([&] { return release.load(); }, std::chrono::seconds(20));
        return Result<void>();
    });
    // The job is held on the flag, so this take cannot see a finished result.
    EXPECT_FALSE(jobs::take_job_result(*slot));
    release = true;
    EXPECT_TRUE(wait_for(*slot).ok());
}

TEST(Jobs, WorkThatThrowsStillFillsTheSlotWithAnErrorText)
{
    auto slot = jobs::spawn_job([]() -> Result<int> { throw std::runtime_error("boom"); });
    auto result = wait_for(*slot);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), "the job failed unexpectedly (boom)");
}

TEST(Jobs, TheSettingsThatWorkersReadOutliveTheEndOfTheProcess)
{
    // The helper program must exit cleanly and print one line twice; that line, newline included,
    // must be over 16 characters long.
    auto run = test::run_program(test::test_program("settings_at_exit"), {});
    EXPECT_EQ(run.exit_status, 0);
    auto first_line = run.out.substr(0, run.out.find('\n') + 1);
    ASSERT_GT(first_line.size(), 16u) << "a URL too short to tell: " << run.out;
    EXPECT_EQ(run.out, first_line + first_line);
}

TEST(Jobs, TheWorkerOutlivesADroppedSlot)
{
    // Shared with the worker, which may outlive a failed test.
    struct Progress {
        std::mutex lock;
        std::condition_variable changed;
        bool dropped = false;
        bool finished = false;
    };
    auto progress = std::make_shared<Progress>();
    {
        // Capturing progress by value keeps the shared state alive for as long as the worker runs.
        auto slot = jobs::spawn_job([progress] {
            std::unique_lock lock(progress->lock);
            progress->changed.wait_for(lock, std::chrono::seconds(20), [&] { return progress->dropped; });
            // This is true only if the flag, not the 20-second timeout, ended the wait. If
            // dropping the slot waited for the worker, the worker would time out here and the test
            // would fail.
            progress->finished = progress->dropped;
            progress->changed.notify_all();
            return 1;
        });
    }
    std::unique_lock lock(progress->lock);
    progress->dropped = true;
    progress->changed.notify_all();
    EXPECT_TRUE(progress->changed.wait_for(lock, std::chrono::seconds(20), [&] { return progress->finished; }))
        << "the worker did not run to its end after its slot was dropped";
}
