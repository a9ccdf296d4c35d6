/*
 * Holds the App's job list and foreground executor under one mutex; once close() nulls the
 * executor, a worker's later resume() finds it gone under the lock and drops the task.
 */
#include "ui/job.hpp"

#include <algorithm>

namespace vexmor::ui::detail {

void JobHub::add(const std::shared_ptr<JobControl>& job)
{
    std::lock_guard guard(m_lock);
    // Drops expired and finished entries before each add, so the list stays bounded by the jobs
    // still running.
    std::erase_if(m_jobs, [](const auto& weak) {
        auto known = weak.lock();
        return !known || !known->running;
    });
    m_jobs.push_back(job);
}

void JobHub::resume(std::coroutine_handle<> waiting)
{
    std::lock_guard guard(m_lock);
    if (waiting && m_foreground)
        m_foreground->post_resume(waiting);
}

std::size_t JobHub::running() const
{
    std::lock_guard guard(m_lock);
    return std::size_t(std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& weak) {
        auto known = weak.lock();
        return known && known->running;
    }));
}

void JobHub::close()
{
    std::lock_guard guard(m_lock);
    m_foreground = nullptr;
    for (const auto& weak : m_jobs)
        if (auto known = weak.lock(); known && known->running)
            known->stop.request_stop();
    m_jobs.clear();
}

} // namespace vexmor::ui::detail
