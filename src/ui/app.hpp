#pragma once
// The application: the run loop on the main thread, its windows, entities, tasks and the
// platform's services (open URL, clipboard, bring to front, quit).
//
// The run loop's contract. Everything below happens on the thread that called run(), the
// main thread, one turn at a time:
//   1. Work that is ready runs, in this order: calls posted from other threads (post), calls
//      deferred on the main thread (defer, and the first step of every spawned task), then
//      timers that are due (after, and tasks waiting in `co_await timer(...)`), earliest
//      first. A call deferred during this step runs on the next turn, so nothing can starve
//      the loop.
//   2. Windows that were closed during the turn are destroyed (their root views let their
//      entities go), then every window-closed subscription runs.
//   3. Every window that asked for a frame (refresh, an entity it shows being notified,
//      input that changed its hover or pressed state, on_next_frame) draws one; its
//      next-frame callbacks run right after it has been presented.
//   4. Jobs started during the turn while a window waited for its first frame (start_job)
//      get their threads now, after the frames: a job's first steps (loading a library,
//      mapping its memory) would otherwise compete with that frame for the process's memory
//      map, and the first frame of a window is what the user waits for. Every other job gets
//      its thread at once. Before the first job's thread, at the end of the first turn at the
//      latest, the variables the windowed App set in the environment for SDL's start are
//      removed again (children get the user's environment), once the font lookup that started
//      with the App, the one thread that may read them meanwhile, has ended.
//   5. The loop sleeps until the platform has an event (input, window changes), a worker
//      wakes it, or the next timer is due, whichever comes first; it does not spin. Workers
//      wake it by pushing one registered SDL user event (post does, and so does a job whose
//      task waits for it without an interval); on the headless platform a condition
//      variable plays that part.
// quit() ends the loop after the current turn; run() then returns. Timers have millisecond
// granularity on a windowed platform.
//
// Thread-safety: post() may be called from any thread; everything else is main thread only,
// the thread that made the App (ui/main_thread.hpp). Its windows, entities and task queue and
// the run loop itself assert that they are called there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "sys/result.hpp"
#include "ui/asset_source.hpp"
#include "ui/entity.hpp"
#include "ui/job.hpp"
#include "ui/job_worker.hpp"
#include "ui/main_thread.hpp"
#include "ui/task.hpp"
#include "ui/text.hpp"
#include "ui/window.hpp"

namespace vexmor::ui {

enum class Platform : std::uint8_t {
    Windowed, // SDL video: real windows, the system clipboard and browser
    Headless, // no display: offscreen windows; clipboard and URLs are only recorded
};

class App {
public:
    // `faces_ahead`: the faces the first windows show, looked up and opened on a thread of its
    // own (TextSystem::discover) from before the platform starts, so that the font lookup's
    // set-up runs while SDL's video connects to the display and the first window is made.
    explicit App(Platform platform = Platform::Windowed, std::vector<TextSystem::FaceAhead> faces_ahead = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Platform platform() const { return m_platform; }
    // How real windows present, chosen once when video starts (see present_path.hpp).
    PresentPath present_path() const { return m_present_path; }

    // Runs `start` once at the first turn, then turns until quit().
    void run(std::function<void(App&)> start = {});
    void quit();
    bool quit_requested() const { return m_quit; }
    // Tests: runs turns without sleeping until nothing is ready and no window wants a frame
    // (timers that are not yet due stay pending).
    void run_until_idle();
    // Tests: runs turns, sleeping as the loop does, until `done` says so, quit() is called or
    // `limit` has passed; returns whether `done` became true.
    bool run_until(const std::function<bool()>& done, Clock::duration limit = std::chrono::seconds(10));

    // Windows. `build` runs once, with the new window, and returns its root view. Without a
    // display (a windowed App that found none) every open fails with
    // "there is no display to open a window on".
    [[nodiscard]] Result<WindowHandle> open_window(WindowOptions options, const std::function<View(Window&, App&)>& build);
    Window* window(WindowHandle handle) const; // null once the window is closed or closing
    std::vector<WindowHandle> windows() const; // open windows, oldest first
    // Runs f with the window when it is still open; returns whether it ran.
    bool update_window(WindowHandle handle, const std::function<void(Window&, App&)>& f);
    // Closes a window at the end of the current turn (also from its own handlers).
    void remove_window(WindowHandle handle);
    // Runs after any window has closed, for the application's whole life.
    void on_window_closed(std::function<void(App&)> callback);

    // Entities.
    template <typename T>
    Entity<T> new_entity(T value)
    {
        return Entity<T>::create(std::move(value));
    }
    // Asks the windows whose root view is this entity for a new frame.
    void notify(std::uint64_t entity_id);

    // Tasks (main thread unless stated).
    SpawnedTask spawn(Task<void> task) { return m_foreground->spawn(std::move(task)); }
    void defer(std::function<void(App&)> call);
    void after(Clock::duration delay, std::function<void(App&)> call);
    // Any thread: runs `call` on the main thread at the next turn, waking the loop.
    void post(std::function<void(App&)> call);
    // co_await app.timer(16ms): resumes on the main thread once the time has passed.
    TimerAwaiter timer(Clock::duration delay) { return TimerAwaiter { *m_foreground, Clock::now() + delay }; }
    // Starts work on a thread of its own and returns its Job, to be awaited by a task (see
    // ui/job.hpp).
    template <typename Work>
    auto start_job(Work work)
    {
        return start_job(std::move(work), std::stop_source());
    }
    // The same, with the job's stop token taken from `stop`: whoever holds the source stops the
    // job as the App's teardown does.
    template <typename Work>
    auto start_job(Work work, std::stop_source stop)
    {
        return ui::start_job(
            *m_foreground, m_jobs, std::move(work), [this](std::function<void()> start) { begin_job(std::move(start)); },
            std::move(stop));
    }
    // The same on a worker's thread, after the jobs started on it before.
    template <typename Work>
    auto start_job_on(JobWorker& worker, Work work)
    {
        return ui::start_job_on(worker, *m_foreground, m_jobs, std::move(work));
    }
    // Jobs started by this App that have not yet posted their result.
    std::size_t running_jobs() const { return m_jobs->running(); }
    ForegroundExecutor& foreground_executor() { return *m_foreground; }

    // Services.
    void set_asset_source(std::shared_ptr<const AssetSource> assets);
    const AssetSource* asset_source() const { return m_assets.get(); }
    TextSystem& text_system() { return *m_text; }
    void open_url(const std::string& url);
    void write_to_clipboard(const std::string& text);
    std::optional<std::string> read_from_clipboard() const;
    // Brings the application's windows to the front, also when another application is active.
    void activate();

    // Headless platform: what the services were asked to do.
    const std::vector<std::string>& opened_urls() const { return m_opened_urls; }
    int activations() const { return m_activations; }

private:
    struct Platform_;
    void start_video();
    void turn();
    void begin_job(std::function<void()> start);
    void restore_start_environment();
    void reap_closed_windows();
    void draw_windows();
    void wait(std::optional<Clock::duration> timeout);
    void handle_platform_event(const void* sdl_event);
    Window* window_by_sdl_id(std::uint32_t id) const;
    void apply_cursor(const Window& window);

    // First, so that it is the last to go: the teardown below it runs on the main thread.
    detail::MainThreadMark m_main_thread;
    Platform m_platform;
    PresentPath m_present_path = PresentPath::Software;
    bool m_quit = false;
    bool m_in_turn = false;
    std::vector<std::function<void()>> m_held_jobs; // started during the turn, begun after its frames
    std::unique_ptr<Platform_> m_impl;
    std::unique_ptr<TextSystem> m_text;
    std::unique_ptr<ForegroundExecutor> m_foreground;
    std::shared_ptr<detail::JobHub> m_jobs;
    std::shared_ptr<const AssetSource> m_assets;
    std::vector<std::unique_ptr<Window>> m_windows;
    std::vector<std::unique_ptr<Window>> m_closing;
    std::vector<std::function<void(App&)>> m_closed_callbacks;
    std::uint64_t m_next_window_id = 1;
    std::optional<std::string> m_clipboard;
    std::vector<std::string> m_opened_urls;
    int m_activations = 0;
};

} // namespace vexmor::ui
