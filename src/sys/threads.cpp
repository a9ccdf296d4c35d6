#include "sys/threads.hpp"

#include <pthread.h>

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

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

// A thread's exit runs the handlers that libraries put on their per-thread values (OpenSSL
// frees its error queue there) in rounds, and a handler that puts its value back is run again in
// the next one. This key's handler puts its value back once, and its second round is the
// thread's count dropping: after every handler that frees and stays freed, so that a program
// that has waited for its threads to end does not start its exit-time teardown (which deletes
// OpenSSL's per-thread key, so that the queue of a thread still ending is never freed) while one
// of them is still inside its own. Not the last round: the sanitizers' runtimes end the thread
// there, and a lock taken after that would find no thread to take it.
constexpr std::uintptr_t LAST_EXIT_ROUND = 2;
static_assert(LAST_EXIT_ROUND < PTHREAD_DESTRUCTOR_ITERATIONS);

void at_exit_round(void* value);

std::optional<pthread_key_t> make_ending_key()
{
    pthread_key_t key;
    if (pthread_key_create(&key, at_exit_round) != 0)
        return std::nullopt;
    return key;
}

// Made once and never deleted: a thread may still be ending as the program does.
const std::optional<pthread_key_t>& ending_key()
{
    static const std::optional<pthread_key_t> key = make_ending_key();
    return key;
}

// Only ever run for the key above, so it is there.
void at_exit_round(void* value)
{
    const auto round = reinterpret_cast<std::uintptr_t>(value);
    if (round >= LAST_EXIT_ROUND || pthread_setspecific(*ending_key(), reinterpret_cast<void*>(round + 1)) != 0)
        detail::detached_thread_ended();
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

void detached_thread_ends_at_its_exit()
{
    const auto& key = ending_key();
    if (!key || pthread_setspecific(*key, reinterpret_cast<void*>(std::uintptr_t { 1 })) != 0)
        detached_thread_ended();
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
