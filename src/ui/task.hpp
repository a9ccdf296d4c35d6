#pragma once
// Tasks and executors.
//
// Foreground tasks are C++20 coroutines (`Task<T>`) that run on the main thread, inside the
// App's run loop. They wait with `co_await app.timer(duration)`, wait for blocking work handed
// to a job (ui/job.hpp), wait for a Signal that other main-thread code sets (with a time
// limit), and can await other tasks (`co_await other_task()`). `app.spawn(task)`
// starts one on the loop's next turn; it then runs until it ends (the returned handle only
// tells whether it has). Write tasks as free functions that take their arguments by value: a
// coroutine lambda's captures die with the lambda. A task must not throw.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sys/errors.hpp"

namespace vexmor::ui {

using Clock = std::chrono::steady_clock;

class ForegroundExecutor;

namespace detail {

// Bookkeeping of a spawned (top-level) task.
struct SpawnState {
    bool finished = false;
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    ForegroundExecutor* executor = nullptr; // set for spawned tasks only
    std::shared_ptr<SpawnState> spawn_state;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { sys::fatal("a foreground task threw an exception"); }
};

void task_finished(ForegroundExecutor& executor, std::coroutine_handle<> handle);

template <typename Promise>
struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept
    {
        auto& promise = handle.promise();
        if (promise.continuation)
            return promise.continuation;
        if (promise.spawn_state)
            promise.spawn_state->finished = true;
        if (promise.executor)
            task_finished(*promise.executor, handle);
        return std::noop_coroutine();
    }
    void await_resume() noexcept { }
};

template <typename T>
struct ValuePromise : PromiseBase {
    std::optional<T> value;
    template <typename V>
    void return_value(V&& v) { value.emplace(std::forward<V>(v)); }
    T take() { return std::move(*value); }
};

template <>
struct ValuePromise<void> : PromiseBase {
    void return_void() { }
    void take() { }
};

} // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::ValuePromise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
    };

    Task(Task&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    ~Task() { destroy(); }

    // Awaiting a task runs it to its end and yields its result.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_handle.promise().continuation = awaiting;
        return m_handle;
    }
    T await_resume() { return m_handle.promise().take(); }

    std::coroutine_handle<promise_type> release() { return std::exchange(m_handle, {}); }

private:
    explicit Task(std::coroutine_handle<promise_type> handle)
        : m_handle(handle)
    {
    }
    void destroy()
    {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }
    std::coroutine_handle<promise_type> m_handle;
};

// Returned by App::spawn. A spawned task runs to its end whether this is kept or not.
class SpawnedTask {
public:
    explicit SpawnedTask(std::shared_ptr<detail::SpawnState> state)
        : m_state(std::move(state))
    {
    }
    bool finished() const { return m_state->finished; }

private:
    std::shared_ptr<detail::SpawnState> m_state;
};

// Names a timer set with ForegroundExecutor::after, to cancel it.
struct TimerId {
    Clock::time_point when;
    std::uint64_t sequence = 0;
};

// The main thread's queue of ready work: deferred calls, posted calls (from any thread),
// due timers and resumed tasks. Owned by the App. The main-thread side asserts that it is
// called there; post and post_resume are the way in from other threads and check nothing.
class ForegroundExecutor {
public:
    explicit ForegroundExecutor(std::function<void()> wake);
    ~ForegroundExecutor();
    ForegroundExecutor(const ForegroundExecutor&) = delete;
    ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;

    // Main thread.
    SpawnedTask spawn(Task<void> task);
    void defer(std::function<void()> call);
    TimerId after(Clock::duration delay, std::function<void()> call);
    void resume_at(Clock::time_point when, std::coroutine_handle<> handle);
    // Forgets a timer that has not run yet; one that has run or was cancelled is no matter.
    void cancel(TimerId timer);
    // Any thread: runs `call` on the main thread at the loop's next turn and wakes the loop.
    void post(std::function<void()> call);
    void post_resume(std::coroutine_handle<> handle);

    // Run loop side (main thread). Runs everything ready now (posted, deferred, due timers);
    // returns whether anything ran.
    bool run_ready();
    // Time until the earliest timer, or nothing when no timer is set; zero when work is ready.
    std::optional<Clock::duration> time_until_next() const;
    bool has_ready_work() const;
    std::size_t live_tasks() const { return m_live.size(); }

    void finished(std::coroutine_handle<> handle);

private:
    struct TimerEntry {
        std::function<void()> call;
        std::coroutine_handle<> handle;
    };
    // Earliest first; among timers due at the same time, in the order they were set.
    using TimerKey = std::pair<Clock::time_point, std::uint64_t>;

    std::function<void()> m_wake;
    std::deque<std::function<void()>> m_deferred;
    std::map<TimerKey, TimerEntry> m_timers;
    std::uint64_t m_timer_sequence = 0;
    mutable std::mutex m_posted_lock;
    std::deque<std::function<void()>> m_posted;
    std::vector<std::coroutine_handle<>> m_live;
    std::vector<std::coroutine_handle<>> m_finished;
};

// A one-shot mark on the main thread that a task can wait for with a time limit: set() (a
// window's next-frame callback, say) resumes the waiting task at the loop's next turn instead
// of the task looking again and again. Held by shared pointer by the side that sets it and the
// task that waits; make it with std::make_shared. Main thread only.
class Signal : public std::enable_shared_from_this<Signal> {
public:
    bool is_set() const { return m_set; }
    void set();

    // `co_await signal->wait(executor, limit)`: resumes once the signal is set, or once `limit`
    // has passed (at once when it is set already); yields whether it was set. One task waits
    // at a time.
    auto wait(ForegroundExecutor& executor, Clock::duration limit)
    {
        struct Awaiter {
            std::shared_ptr<Signal> signal;
            ForegroundExecutor& executor;
            Clock::duration limit;
            bool await_ready() const noexcept { return signal->m_set; }
            void await_suspend(std::coroutine_handle<> handle) { signal->start_waiting(executor, limit, handle); }
            bool await_resume() const noexcept { return signal->m_set; }
            // A task destroyed while it waits (the loop's teardown) is never resumed.
            ~Awaiter()
            {
                if (signal)
                    signal->stop_waiting();
            }
        };
        return Awaiter { shared_from_this(), executor, limit };
    }

private:
    void start_waiting(ForegroundExecutor& executor, Clock::duration limit, std::coroutine_handle<> handle);
    void stop_waiting();
    void resume_waiting();

    bool m_set = false;
    ForegroundExecutor* m_executor = nullptr;
    std::coroutine_handle<> m_waiting;
    TimerId m_limit;
};

// `co_await` a duration on the main thread's timers.
struct TimerAwaiter {
    ForegroundExecutor& executor;
    Clock::time_point when;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { executor.resume_at(when, handle); }
    void await_resume() const noexcept { }
};

} // namespace vexmor::ui
