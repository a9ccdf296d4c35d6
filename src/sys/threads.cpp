#include "sys/threads.hpp"

#include <condition_variable>
#include <mutex>

#include "sys/errors.hpp"

namespace vexmor::sys {

namespace {

struct Running {
    std::mutex lock;
    std::condition_variable ended;
    std::size_t count = 0;
};

Running& running()
{
    // Never destroyed: a thread that ends during the program's exit still finds it.
    static Running* threads = new Running;
    return *threads;
}

} // namespace

namespace detail {

void detached_thread_started()
{
    auto& threads = running();
    std::lock_guard guard(threads.lock);
    ++threads.count;
}

void thread_start_failed() { fatal("failed to spawn thread"); }

void detached_thread_ended()
{
    auto& threads = running();
    std::lock_guard guard(threads.lock);
    if (--threads.count == 0)
        threads.ended.notify_all();
}

} // namespace detail

std::size_t detached_threads_running()
{
    auto& threads = running();
    std::lock_guard guard(threads.lock);
    return threads.count;
}

bool wait_for_detached_threads(std::chrono::milliseconds limit)
{
    auto& threads = running();
    std::unique_lock guard(threads.lock);
    return threads.ended.wait_for(guard, limit, [&] { return threads.count == 0; });
}

} // namespace vexmor::sys
