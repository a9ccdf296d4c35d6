#pragma once
// Threads that run on their own (detached): the workers of jobs and the readers of a game's
// output. Every such thread is counted while it runs, so that a program about to end can give
// them a moment to finish, and, when one cannot (a name lookup does not stop when asked), end
// without running the exit-time teardown of OpenSSL, curl and the C++ statics under its feet.
// Thread-safe.

#include <chrono>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace vexmor::sys {

namespace detail {
void detached_thread_started();
void detached_thread_ended();
} // namespace detail

// Starts `body` on a new detached thread; throws std::system_error, as std::thread does, when
// none can be started (nothing is counted then).
template <typename Body>
void start_detached(Body body)
{
    detail::detached_thread_started();
    try {
        std::thread([body = std::move(body)]() mutable {
            struct Ended {
                ~Ended() { detail::detached_thread_ended(); }
            } ended;
            // Moved out so that what the body holds is gone before the thread counts as ended.
            auto run = std::move(body);
            std::invoke(run);
        }).detach();
    } catch (...) {
        detail::detached_thread_ended();
        throw;
    }
}

// How many detached threads are running now.
std::size_t detached_threads_running();

// Waits until no detached thread runs, at most `limit`; true when none runs.
bool wait_for_detached_threads(std::chrono::milliseconds limit);

} // namespace vexmor::sys
