#pragma once
// Background jobs of the command line: a long operation runs on a detached worker thread of
// its own and hands its result back through a JobSlot, which the command line waits on with
// wait_for_job_result (take_job_result looks without waiting; the windows wait for theirs
// through ui/job.hpp). A slot is shared (reference-counted), so whichever side finishes last drops it.
// Thread-safe as documented per function.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "sys/guarded.hpp"
#include "sys/result.hpp"
#include "sys/threads.hpp"

namespace vexmor::jobs {

// One job run's result: filled once by its worker (which then wakes `stored`), emptied once by
// its poll task.
template <typename T>
struct JobSlot {
    std::mutex lock;
    std::condition_variable stored;
    std::optional<T> result;
};

template <typename T>
using JobSlotHandle = std::shared_ptr<JobSlot<T>>;

// Starts `work` on a new detached thread and returns its empty slot at once (a thread that
// cannot be started stops the program, sys::start_detached). Work that throws still fills
// its slot, so its poll task ends: with "the job failed unexpectedly (<what>)" when the result
// type is a Result (sys::run_guarded). Call from any thread.
template <typename Work>
auto spawn_job(Work work) -> JobSlotHandle<std::invoke_result_t<Work>>
{
    using T = std::invoke_result_t<Work>;
    auto slot = std::make_shared<JobSlot<T>>();
    sys::start_detached([slot, work = std::move(work)]() mutable {
        std::optional<T> result = sys::run_guarded(work);
        if (result) {
            {
                std::lock_guard guard(slot->lock);
                slot->result = std::move(result);
            }
            slot->stored.notify_all();
        }
    });
    return slot;
}

// The job's result when its worker has stored it, leaving the slot empty; nothing while the
// job runs. Never blocks longer than the worker's own store. Call from the poll side.
template <typename T>
std::optional<T> take_job_result(JobSlot<T>& slot)
{
    std::lock_guard guard(slot.lock);
    std::optional<T> result = std::move(slot.result);
    slot.result.reset();
    return result;
}

// As take_job_result, but waits for the result as long as `limit` when it is not there yet:
// the wait ends the moment the worker stores it. Call from the poll side.
template <typename T, typename Rep, typename Period>
std::optional<T> wait_for_job_result(JobSlot<T>& slot, std::chrono::duration<Rep, Period> limit)
{
    std::unique_lock guard(slot.lock);
    slot.stored.wait_for(guard, limit, [&] { return slot.result.has_value(); });
    std::optional<T> result = std::move(slot.result);
    slot.result.reset();
    return result;
}

} // namespace vexmor::jobs
