#include "ui/task.hpp"

#include <algorithm>

namespace vexmor::ui {

namespace detail {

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
    for (auto handle : m_finished)
        handle.destroy();
    for (auto handle : m_live)
        handle.destroy();
}

SpawnedTask ForegroundExecutor::spawn(Task<void> task)
{
    auto handle = task.release();
    auto state = std::make_shared<detail::SpawnState>();
    handle.promise().executor = this;
    handle.promise().spawn_state = state;
    m_live.push_back(handle);
    defer([handle] { handle.resume(); });
    return SpawnedTask(std::move(state));
}

void ForegroundExecutor::defer(std::function<void()> call)
{
    m_deferred.push_back(std::move(call));
}

void ForegroundExecutor::after(Clock::duration delay, std::function<void()> call)
{
    m_timers.push(TimerEntry { Clock::now() + delay, m_timer_sequence++, std::move(call), {} });
}

void ForegroundExecutor::resume_at(Clock::time_point when, std::coroutine_handle<> handle)
{
    m_timers.push(TimerEntry { when, m_timer_sequence++, {}, handle });
}

void ForegroundExecutor::post(std::function<void()> call)
{
    {
        std::lock_guard guard(m_posted_lock);
        m_posted.push_back(std::move(call));
    }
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
    if (!m_timers.empty() && m_timers.top().when <= Clock::now())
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
    return std::max(Clock::duration::zero(), m_timers.top().when - Clock::now());
}

bool ForegroundExecutor::run_ready()
{
    bool ran = false;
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
    while (!m_timers.empty() && m_timers.top().when <= now) {
        TimerEntry entry = std::move(const_cast<TimerEntry&>(m_timers.top()));
        m_timers.pop();
        if (entry.handle)
            entry.handle.resume();
        else if (entry.call)
            entry.call();
        ran = true;
    }

    for (auto handle : m_finished) {
        std::erase(m_live, handle);
        handle.destroy();
    }
    m_finished.clear();
    return ran;
}

} // namespace vexmor::ui
