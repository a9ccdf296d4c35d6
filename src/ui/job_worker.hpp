#pragma once
// A thread kept for a stream of jobs, such as the frames of a live preview: each job would
// otherwise start and end a thread of its own, which for work of a few milliseconds costs
// more than the work (and throws away whatever the thread kept, its caches and memory). Jobs
// given to one worker run one after another, in the order they were started.
//
//     ui::JobWorker worker;                              // its thread starts with the first job
//     auto job = app.start_job_on(worker, work);         // a Job as app.start_job gives
//     auto result = co_await job;
//
// The App's teardown asks the worker's running job to stop, as for any job. Destroying the
// worker asks the job that runs to stop too, waits for it, joins the thread and hands every
// job not yet begun the failure "the job was dropped before it began", so no task is left
// waiting on one.
// Thread-safety: start and the destructor are main thread only (or one owner's thread); the
// jobs run on the worker's thread.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/job.hpp"

namespace vexmor::ui {

class JobWorker {
public:
    JobWorker() = default;
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // One queued job: run() on the worker's thread, or drop() when the worker goes first;
    // stop() asks a running one to stop (any thread).
    struct Item {
        virtual ~Item() = default;
        virtual void run() = 0;
        virtual void drop() = 0;
        virtual void stop() = 0;
    };
    void push(std::unique_ptr<Item> item);

private:
    void serve();

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::unique_ptr<Item>> m_items;
    Item* m_running = nullptr;
    bool m_stopping = false;
    std::thread m_thread;
};

// As start_job, on the worker's thread instead of a new one. Main thread; App::start_job_on
// is the way in.
template <typename Work>
Job<detail::JobResultOf<detail::WorkReturn<Work>>> start_job_on(JobWorker& worker, ForegroundExecutor& foreground,
    const std::shared_ptr<detail::JobHub>& hub, Work work)
{
    using T = detail::JobResultOf<detail::WorkReturn<Work>>;
    struct Queued final : JobWorker::Item {
        std::shared_ptr<detail::JobState<T>> state;
        std::shared_ptr<detail::JobHub> hub;
        Work work;
        Queued(std::shared_ptr<detail::JobState<T>> s, std::shared_ptr<detail::JobHub> h, Work w)
            : state(std::move(s))
            , hub(std::move(h))
            , work(std::move(w))
        {
        }
        void run() override { hub->resume(state->post(detail::run_job_body<T>(work, state->stop.get_token()))); }
        void drop() override { hub->resume(state->post(T(Error { "the job was dropped before it began" }))); }
        void stop() override { state->stop.request_stop(); }
    };
    auto state = std::make_shared<detail::JobState<T>>();
    hub->add(state);
    worker.push(std::make_unique<Queued>(state, hub, std::move(work)));
    return Job<T>(foreground, std::move(state));
}

} // namespace vexmor::ui
