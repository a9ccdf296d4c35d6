/*
 * Drives foreground coroutines on the main thread's loop. spawn hands a task's frame to the
 * executor, which keeps it in m_live and first resumes it through the deferred queue. run_ready
 * then runs posted calls, deferred calls and due timers in that order, and last frees the frames
 * of tasks that reached their end. Signal ties a waiting task to a timer for its time limit and to
 * a deferred resume when set.
 */
#include "ui/task.hpp"

#include <algorithm>

#include "ui/main_thread.hpp"

namespace vexmor::ui {

namespace detail {

// The header's FinalAwaiter reaches the executor through this function.
void task_finished(ForegroundExecutor& executor, std::coroutine_handle<> handle)
{
    executor.finished(handle);
}

} // namespace detail

ForegroundExecutor::ForegroundExecutor(std::function<void()> wake)
    : m_wake(std::move(wake))
{
}

ForegroundExecutor::~ForegroundExecutor()
{
    // Suspended tasks never resume once the loop is gone; their frames (and the child tasks
    // they await) are freed here.
    for (auto handle : m_finished)
        std::erase(m_live, handle);
    // The loop above took finished handles out of m_live, so no frame is destroyed twice.
    for (auto handle : m_finished)
        handle.destroy();
    for (auto handle : m_live)
        handle.destroy();
}

SpawnedTask ForegroundExecutor::spawn(Task<void> task)
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    // Released so the Task's destructor leaves the frame alone; the executor owns it from here.
    auto handle = task.release();
    auto state = std::make_shared<detail::SpawnState>();
    handle.promise().executor = this;
    handle.promise().spawn_state = state;
    m_live.push_back(handle);
    // initial_suspend always suspends, so the task's body first runs at the next run_ready, not
    // inside spawn.
    defer([handle] { handle.resume(); });
    return SpawnedTask(std::move(state));
}

void ForegroundExecutor::defer(std::function<void()> call)
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    m_deferred.push_back(std::move(call));
}

TimerId ForegroundExecutor::after(Clock::duration delay, std::function<void()> call)
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    // The sequence keeps keys unique for timers due at the same instant; cancel needs both parts.
    TimerId id { Clock::now() + delay, m_timer_sequence++ };
    m_timers.emplace(TimerKey { id.when, id.sequence }, TimerEntry { std::move(call), {} });
    return id;
}

void ForegroundExecutor::resume_at(Clock::time_point when, std::coroutine_handle<> handle)
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    m_timers.emplace(TimerKey { when, m_timer_sequence++ }, TimerEntry { {}, handle });
}

void ForegroundExecutor::cancel(TimerId timer)
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    // Erasing a missing key does nothing, which is why cancelling a timer that already ran is
    // harmless.
    m_timers.erase(TimerKey { timer.when, timer.sequence });
}

void ForegroundExecutor::post(std::function<void()> call)
{
    {
        std::lock_guard guard(m_posted_lock);
        m_posted.push_back(std::move(call));
    }
    // Woken after the lock is released.
    if (m_wake)
        m_wake();
}

void ForegroundExecutor::post_resume(std::coroutine_handle<> handle)
{
    post([handle] { handle.resume(); });
}

void ForegroundExecutor::finished(std::coroutine_handle<> handle)
{
    m_finished.push_back(handle);
}

bool ForegroundExecutor::has_ready_work() const
{
    if (!m_deferred.empty())
        return true;
    if (!m_timers.empty() && m_timers.begin()->first.first <= Clock::now())
        return true;
    std::lock_guard guard(m_posted_lock);
    return !m_posted.empty();
}

std::optional<Clock::duration> ForegroundExecutor::time_until_next() const
{
    if (has_ready_work())
        return Clock::duration::zero();
    if (m_timers.empty())
        return std::nullopt;
    // Clamped because the earliest timer may fall due between the check above and this
    // subtraction.
    return std::max(Clock::duration::zero(), m_timers.begin()->first.first - Clock::now());
}

bool ForegroundExecutor::run_ready()
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    bool ran = false;
    // Taken out under the lock and run without it, so a call may post again (it runs next turn)
    // without deadlocking.
    std::deque<std::function<void()>> posted;
    {
        std::lock_guard guard(m_posted_lock);
        posted.swap(m_posted);
    }
    for (auto& call : posted) {
        call();
        ran = true;
    }

    // Only the calls deferred before this turn run now, so a call that defers itself again
    // cannot starve the loop.
    std::deque<std::function<void()>> deferred;
    deferred.swap(m_deferred);
    for (auto& call : deferred) {
        call();
        ran = true;
    }

    auto now = Clock::now();
    while (!m_timers.empty() && m_timers.begin()->first.first <= now) {
        // Moved out and erased before it runs, so a callback that sets or cancels timers does not
        // disturb this entry.
        TimerEntry entry = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        if (entry.handle)
            entry.handle.resume();
        else if (entry.call)
            entry.call();
        ran = true;
    }

    // Frames that reached their end during this turn are freed only now, after everything ready
    // has run.
    for (auto handle : m_finished) {
        std::erase(m_live, handle);
        handle.destroy();
    }
    m_finished.clear();
    return ran;
}

void Signal::set()
{
    // A second set is ignored; a set signal stays set.
    if (m_set)
        return;
    m_set = true;
    if (m_waiting)
        m_executor->cancel(m_limit);
    // Resumed from the loop, not from inside whoever sets it (a window in the middle of its
    // frame); by then the task may have gone, and is then left alone.
    if (m_waiting)
        m_executor->defer([self = shared_from_this()] { self->resume_waiting(); });
}

void Signal::start_waiting(ForegroundExecutor& executor, Clock::duration limit, std::coroutine_handle<> handle)
{
    m_executor = &executor;
    m_waiting = handle;
    // A weak pointer, so the timer does not keep the signal alive; once the signal is gone it does
    // nothing.
    m_limit = executor.after(limit, [self = weak_from_this()] {
        if (auto signal = self.lock())
            signal->resume_waiting();
    });
}

void Signal::stop_waiting()
{
    if (!m_waiting)
        return;
    m_waiting = {};
    // When the signal is set, set() has already cancelled the limit.
    if (!m_set)
        m_executor->cancel(m_limit);
}

void Signal::resume_waiting()
{
    // Cleared before resuming, so whichever of the deferred resume or the timer comes second finds
    // nothing to resume.
    if (auto handle = std::exchange(m_waiting, {}))
        handle.resume();
}

} // namespace vexmor::ui
