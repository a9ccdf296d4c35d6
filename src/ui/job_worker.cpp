/*
 * Runs queued items one by one on a thread started by the first push; the destructor stops the
 * running item, joins the thread and drops what is still queued.
 */
#include "ui/job_worker.hpp"

#include "sys/threads.hpp"

namespace vexmor::ui {

JobWorker::~JobWorker()
{
    std::deque<std::unique_ptr<Item>> left;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        left.swap(m_items);
        if (m_running)
            m_running->stop();
    }
    m_ready.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    for (auto& item : left)
        item->drop();
}

void JobWorker::push(std::unique_ptr<Item> item)
{
    {
        std::lock_guard guard(m_lock);
        m_items.push_back(std::move(item));
    }
    if (!m_thread.joinable()) {
        // The new thread finds this item already queued under the lock, so no notify is needed.
        m_thread = sys::start_thread([this] { serve(); });
        return;
    }
    m_ready.notify_one();
}

void JobWorker::serve()
{
    for (;;) {
        std::unique_ptr<Item> item;
        {
            std::unique_lock guard(m_lock);
            m_ready.wait(guard, [&] { return m_stopping || !m_items.empty(); });
            // Stopping wins over queued items; the destructor has swapped them out and drops them.
            if (m_stopping)
                return;
            item = std::move(m_items.front());
            m_items.pop_front();
            m_running = item.get();
        }
        item->run();
        std::lock_guard guard(m_lock);
        m_running = nullptr;
    }
}

} // namespace vexmor::ui
