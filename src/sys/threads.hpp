#pragma once
// Every thread of ours is started here, in one of four ways, and a thread that cannot be
// started stops the program with "failed to spawn thread" (there is no sound way on without it),
// unless the work can do without it:
//
// - start_detached: work that outlives its starter and reports through what it was given (a
//   job's slot, a GameOutput). Counted until its thread's exit is through, so that a program
//   about to end can give such threads a moment to finish and, when one cannot (a name lookup
//   does not stop when asked), end without running the exit-time teardown of OpenSSL, curl and
//   the C++ statics under its feet.
// - start_thread: a thread its owner joins, a member kept for the owner's life (a download's
//   stages, a job worker, the font lookup), or one of a batch joined before the starter goes
//   on; start_thread<std::jthread> for a batch that joins when it goes out of scope.
// - try_start_thread: a helper that only shares work its starter can do alone (the skin
//   preview's band threads): nothing when it cannot be started, and the starter does that share.
// - ui::App::start_job (ui/job.hpp), for the windows: a detached thread whose result comes
//   back to the main thread.
//
// Work is told to stop through a std::stop_token (a job's own, or the stop_source a caller
// handed it) and waits on what it waits for, with that token where it must end early: a
// std::condition_variable_any, a poll on the descriptors that change, never a sleep and a look.
// Work that ends because it was told to stop fails with STOPPED_TEXT, whichever layer it was in.
// Thread-safe.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vexmor::sys {

// The failure of work that ended because a stop was requested.
inline constexpr const char* STOPPED_TEXT = "stopped";

namespace detail {
void detached_thread_started();
void detached_thread_ended();
// Called last on a detached thread: it counts as ended once the thread's exit has run what the
// libraries it used leave to run there, or at once when that cannot be waited for.
void detached_thread_ends_at_its_exit();
// Stops the program: a thread that was needed could not be started.
[[noreturn]] void thread_start_failed();
} // namespace detail

// Starts `body` on a new detached thread; stops the program when none can be started.
template <typename Body>
void start_detached(Body body)
{
    detail::detached_thread_started();
    try {
        std::thread([body = std::move(body)]() mutable {
            struct Ended {
                ~Ended() { detail::detached_thread_ends_at_its_exit(); }
            } ended;
            // Moved out so that what the body holds is gone before the thread counts as ended.
            auto run = std::move(body);
            std::invoke(run);
        }).detach();
    } catch (const std::system_error&) {
        detail::detached_thread_ended();
        detail::thread_start_failed();
    }
}

// Starts `body` on a new thread for the caller to join (a std::jthread joins by itself); stops
// the program when none can be started. Never throws, so it is safe where an exception could
// not be let through (a C library's callback).
template <typename Thread = std::thread, typename Body>
[[nodiscard]] Thread start_thread(Body&& body) noexcept
{
    try {
        return Thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
        detail::thread_start_failed();
    }
}

// Starts `body` on a new thread for the caller to join; nothing when none can be started.
template <typename Thread = std::thread, typename Body>
[[nodiscard]] std::optional<Thread> try_start_thread(Body&& body) noexcept
{
    try {
        return Thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// How many detached threads are running now.
std::size_t detached_threads_running();

// Waits until no detached thread runs, at most `limit`; true when none runs.
bool wait_for_detached_threads(std::chrono::milliseconds limit);

} // namespace vexmor::sys
