#pragma once
// Jobs: blocking work that a foreground task hands to a thread of its own and waits for.
//
//     auto job = app.start_job(work);                   // the thread starts now
//     auto result = co_await job;                       // resumes as soon as the result is posted
//     auto result = co_await job.every(100ms);          // looks at once, then every 100 ms
//     auto result = co_await job.every(200ms, show);    // show() after every look that found nothing
//
// The work is a callable taking nothing, or a std::stop_token; its result reaches the task
// as a Result: work that returns a Result gives it as it is, work of any other type (void
// included) gives Result<that type>. Work that throws gives "the job failed unexpectedly
// (<what>)" whatever its type, so no waiting task is left suspended by it.
//
// A Job is awaited once, from a named local: `co_await` on a temporary Job does not compile,
// nor does every() with a temporary callable. g++ 12 destroys a lambda written inside a
// co_await expression twice, captures and all; the build's co_await check rejects such a
// lambda anywhere in the sources.
//
// The App keeps every job it started. At teardown it asks the running ones to stop (their
// stop_token) and goes without waiting for them: a worker that finishes later drops its
// result. Work that takes the token ends early by handing it down to what it waits on (the
// downloads and the build give it to their requests, the sign-in poll to its waits); work that
// takes none runs to its end. Closing a window stops nothing: only the teardown, or the holder
// of a job's own stop source, asks. A job can be started with a std::stop_source of the
// caller's (a sign-in's Cancel): its token is then that source's, so the caller's stop and the
// App's teardown are one request.
// Thread-safety: start_job, the awaits and the App's teardown are main thread only; each job's
// body runs on its own thread and touches only what it was given.

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "sys/guarded.hpp"
#include "sys/result.hpp"
#include "sys/threads.hpp"
#include "ui/task.hpp"

namespace vexmor::ui {

namespace detail {

template <typename Work>
constexpr bool TAKES_STOP_TOKEN = std::is_invocable_v<Work&, std::stop_token>;

template <typename Work>
using WorkReturn = typename std::conditional_t<TAKES_STOP_TOKEN<Work>, std::invoke_result<Work&, std::stop_token>,
    std::invoke_result<Work&>>::type;

// What a job's waiting task receives: the work's own Result, or its value wrapped in one.
template <typename R>
using JobResultOf = std::conditional_t<sys::CARRIES_FAILURE<R>, R, Result<R>>;

// The part of a job the App sees: whether it still runs, and how to ask it to stop.
struct JobControl {
    std::stop_source stop;
    std::atomic<bool> running { true };
};

// One job run: its control, its result once posted, and the task waiting without an interval.
template <typename T>
struct JobState : JobControl {
    std::mutex lock;
    std::optional<T> result;
    std::coroutine_handle<> waiting;

    // Worker side: stores the result; returns the task to resume, if one waits for it.
    std::coroutine_handle<> post(T value)
    {
        std::lock_guard guard(lock);
        result.emplace(std::move(value));
        running = false;
        return std::exchange(waiting, {});
    }
    std::optional<T> take()
    {
        std::lock_guard guard(lock);
        return std::exchange(result, std::nullopt);
    }
    // Main thread: false when the result is already there (the task then does not suspend).
    bool wait_with(std::coroutine_handle<> handle)
    {
        std::lock_guard guard(lock);
        if (result)
            return false;
        waiting = handle;
        return true;
    }
};

// The App's list of its jobs, shared with every worker so that one finishing after the App
// has gone finds out under the lock instead of touching it. Thread-safe.
class JobHub {
public:
    explicit JobHub(ForegroundExecutor& foreground)
        : m_foreground(&foreground)
    {
    }
    void add(const std::shared_ptr<JobControl>& job);
    // Worker side: resumes `waiting` on the main thread while the App is there.
    void resume(std::coroutine_handle<> waiting);
    std::size_t running() const;
    // Teardown: asks every running job to stop; from now on results go nowhere.
    void close();

private:
    mutable std::mutex m_lock;
    ForegroundExecutor* m_foreground;
    std::vector<std::weak_ptr<JobControl>> m_jobs;
};

// Runs the work under the one guard, giving it the stop token when it takes one.
template <typename T, typename Work>
T run_job_body(Work& work, std::stop_token stop)
{
    auto body = [&]() -> T {
        auto call = [&]() -> decltype(auto) {
            if constexpr (TAKES_STOP_TOKEN<Work>)
                return work(stop);
            else
                return work();
        };
        if constexpr (std::is_void_v<WorkReturn<Work>>) {
            call();
            return T();
        } else {
            return T(call());
        }
    };
    // A Result always carries the failure, so the guard never comes back empty.
    return *sys::run_guarded(body);
}

} // namespace detail

template <typename T>
class Job {
public:
    Job(Job&&) noexcept = default;
    Job& operator=(Job&&) noexcept = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // co_await job: the task resumes on the main thread as soon as the worker posts the result.
    auto operator co_await() &
    {
        struct Awaiter {
            detail::JobState<T>& state;
            bool await_ready() const noexcept { return false; }
            bool await_suspend(std::coroutine_handle<> handle) { return state.wait_with(handle); }
            T await_resume() { return std::move(*state.take()); }
        };
        return Awaiter { *m_state };
    }
    auto operator co_await() && = delete;

    // Looks at once, then every `period` on the main thread's timers, until the result is there.
    Task<T> every(Clock::duration period) &
    {
        auto nothing = [] { };
        return look_every(period, nothing);
    }
    // As every(period), running on_look() after each look that found nothing, before waiting.
    template <typename OnLook>
        requires std::is_invocable_v<OnLook&>
    Task<T> every(Clock::duration period, OnLook& on_look) &
    {
        return look_every(period, on_look);
    }

    // Made by start_job.
    Job(ForegroundExecutor& foreground, std::shared_ptr<detail::JobState<T>> state)
        : m_foreground(&foreground)
        , m_state(std::move(state))
    {
    }

private:
    // Takes the callable by value: the coroutine frame keeps its own copy.
    template <typename OnLook>
    Task<T> look_every(Clock::duration period, OnLook on_look)
    {
        for (;;) {
            if (auto result = m_state->take())
                co_return std::move(*result);
            on_look();
            co_await TimerAwaiter { *m_foreground, Clock::now() + period };
        }
    }

    ForegroundExecutor* m_foreground;
    std::shared_ptr<detail::JobState<T>> m_state;
};

// Runs `work` on a new thread of its own, known to `hub`, stopped through `stop`; stops the
// program with "failed to spawn thread" when no thread can be started. The thread starts when
// `begin` calls what it is given, now or later. Main thread; App::start_job is the way in.
template <typename Work, typename Begin>
Job<detail::JobResultOf<detail::WorkReturn<Work>>> start_job(ForegroundExecutor& foreground,
    const std::shared_ptr<detail::JobHub>& hub, Work work, Begin&& begin, std::stop_source stop = {})
{
    using T = detail::JobResultOf<detail::WorkReturn<Work>>;
    auto state = std::make_shared<detail::JobState<T>>();
    state->stop = std::move(stop);
    hub->add(state);
    // Shared, so that a start that waits can be held as an ordinary function.
    auto body = std::make_shared<Work>(std::move(work));
    std::function<void()> start = [state, hub, body] {
        sys::start_detached([state, hub, body]() mutable {
            auto waiting = state->post(detail::run_job_body<T>(*body, state->stop.get_token()));
            hub->resume(waiting);
        });
    };
    begin(std::move(start));
    return Job<T>(foreground, std::move(state));
}

} // namespace vexmor::ui
