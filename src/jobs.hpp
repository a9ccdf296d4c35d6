#pragma once
// Background jobs of the command line: a long operation runs on a detached worker thread of
// its own and hands its result back through a JobSlot, which the caller looks at with
// take_job_result at a fixed period (the windows wait for theirs through ui/job.hpp). Slots
// and progress records are shared (reference-counted) so whichever side finishes last drops
// them. Thread-safe as documented per function.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "sys/errors.hpp"
#include "sys/guarded.hpp"
#include "sys/result.hpp"
#include "sys/threads.hpp"

namespace vexmor::jobs {

// One job run's result: filled once by its worker, emptied once by its poll task.
template <typename T>
struct JobSlot {
    std::mutex lock;
    std::optional<T> result;
};

template <typename T>
using JobSlotHandle = std::shared_ptr<JobSlot<T>>;

// Bytes received so far by the current attempt of one download; written by the download with
// plain atomic stores, read by a poll task without a lock.
struct DownloadProgress {
    std::atomic<std::uint64_t> bytes { 0 };
};

// Whole percent of the size received so far: received x 100 / size rounded down, 0 when the
// size is unknown (0). It passes 100 when a server sends more than was published, and never
// wraps, whatever the counts.
[[nodiscard]] std::uint64_t download_percent(std::uint64_t received, std::uint64_t size);

// A byte count as megabytes (10^6 bytes) with one decimal, without the unit: "12.3" for
// 12 345 678, "0.0" for 0; the texts that show it add " MB" themselves.
[[nodiscard]] std::string megabytes_text(std::uint64_t bytes);

// Starts `work` on a new detached thread and returns its empty slot at once. Stops the program
// with "failed to spawn thread" when the thread cannot be started. Work that throws still fills
// its slot, so its poll task ends: with "the job failed unexpectedly (<what>)" when the result
// type is a Result (sys::run_guarded). Call from any thread.
template <typename Work>
auto spawn_job(Work work) -> JobSlotHandle<std::invoke_result_t<Work>>
{
    using T = std::invoke_result_t<Work>;
    auto slot = std::make_shared<JobSlot<T>>();
    try {
        sys::start_detached([slot, work = std::move(work)]() mutable {
            std::optional<T> result = sys::run_guarded(work);
            if (result) {
                std::lock_guard guard(slot->lock);
                slot->result = std::move(result);
            }
        });
    } catch (const std::system_error&) {
        sys::fatal("failed to spawn thread");
    }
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

} // namespace vexmor::jobs
