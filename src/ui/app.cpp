#include "ui/app.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <SDL2/SDL.h>

#include "sys/errors.hpp"
#include "ui/main_thread.hpp"
#include "ui/sdl_memory.hpp"
#include "ui/x_errors.hpp"
#include "ui/x_visibility.hpp"

namespace vexmor::ui {

namespace detail {

std::uint64_t next_entity_id()
{
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add(1);
}

void notify_entity(App& app, std::uint64_t entity_id)
{
    app.notify(entity_id);
}

} // namespace detail

namespace {

constexpr std::string_view NO_DISPLAY = "there is no display to open a window on";

// Environment variables set only while SDL's video starts, and only where the user left them
// unset. Setting and unsetting variables is safe only while no other thread can read the
// environment: the windowed App is made before the process starts any thread of its own, sets
// them before it starts the font lookup and restores them once that lookup has ended, before
// any job gets a thread (App::restore_start_environment).
class StartEnvironment {
public:
    StartEnvironment()
    {
        // With no session bus running, libdbus would fork and exec dbus-launch to start one for
        // SDL's screensaver and input-method calls, which this toolkit does not use.
        const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
        std::error_code failed;
        bool bus_socket = runtime_dir && *runtime_dir && std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", failed);
        if (!bus_socket)
            set_for_start("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // libX11's input method parses the locale's whole Compose table (thousands of lines)
        // when SDL opens it; no window of this toolkit takes typed text, so an empty table
        // does.
        set_for_start("XCOMPOSEFILE", "/dev/null");
    }

    ~StartEnvironment()
    {
        // Children (the game, a browser opened for a link) get the user's environment.
        for (const auto& name : m_set)
            ::unsetenv(name.c_str());
    }

    StartEnvironment(const StartEnvironment&) = delete;
    StartEnvironment& operator=(const StartEnvironment&) = delete;

private:
    void set_for_start(const char* name, const char* value)
    {
        if (std::getenv(name) || ::setenv(name, value, 0) != 0)
            return;
        m_set.emplace_back(name);
    }

    std::vector<std::string> m_set;
};

} // namespace

// The platform side of the loop: SDL video and its event queue, or nothing but a condition
// variable for the headless platform.
struct App::Platform_ {
    bool video = false;
    // Why windows cannot open here; reported by open_window, where a caller can stop cleanly.
    std::optional<std::string> no_display;
    std::uint32_t wake_event = 0;
    std::mutex lock;
    std::condition_variable woken;
    bool wake_pending = false;
    SDL_Cursor* cursors[3] = { nullptr, nullptr, nullptr };
    Cursor current_cursor = Cursor::Arrow;
    // Held from before the font lookup starts until it has ended.
    std::unique_ptr<StartEnvironment> start_environment;
    // The X server's word on windows covered by others, while video runs.
    std::optional<XRawEvents> raw_x_events;

    ~Platform_()
    {
        raw_x_events.reset();
        for (auto* cursor : cursors)
            if (cursor)
                SDL_FreeCursor(cursor);
        if (video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        else
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    void wake()
    {
        if (video) {
            SDL_Event event {};
            event.type = wake_event;
            SDL_PushEvent(&event);
            return;
        }
        {
            std::lock_guard guard(lock);
            wake_pending = true;
        }
        woken.notify_one();
    }
};

namespace {

// An open hand drawn for this toolkit: SDL offers no such system cursor.
SDL_Cursor* make_open_hand_cursor()
{
    static const char* const rows[16] = {
        "       ##       ",
        "   ## #..###    ",
        "  #..##..#..#   ",
        "  #..##..#..# # ",
        "   #..#..#..##.#",
        "   #..#..#..#..#",
        " ## #.......#..#",
        "#..##..........#",
        "#...#.........# ",
        " #............# ",
        "  #...........# ",
        "  #..........#  ",
        "   #.........#  ",
        "    #.......#   ",
        "     #......#   ",
        "     ########   ",
    };
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    for (int y = 0; y < 16; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < 16; ++x)
            row[x] = rows[y][x] == '#' ? 0xFF000000u : rows[y][x] == '.' ? 0xFFFFFFFFu : 0u;
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 8, 8);
    SDL_FreeSurface(surface);
    return cursor ? cursor : SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
}

SDL_Cursor* make_cursor(Cursor cursor)
{
    switch (cursor) {
    case Cursor::Arrow:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    case Cursor::PointingHand:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    case Cursor::OpenHand:
        return make_open_hand_cursor();
    }
    return nullptr;
}

} // namespace

App::App(Platform platform, std::vector<TextSystem::FaceAhead> faces_ahead)
    : m_platform(platform)
    , m_impl(std::make_unique<Platform_>())
{
    use_large_blocks_in_sdl();
    // The text system needs FreeType alone, not SDL's video: it is made first, so that the
    // lookup of the faces ahead (fontconfig's set-up reads and parses its whole configuration)
    // overlaps with the start of the video below instead of following it.
    m_text = std::make_unique<TextSystem>();
    if (platform == Platform::Windowed) {
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        install_x_error_filter();
        m_impl->start_environment = std::make_unique<StartEnvironment>();
        if (!faces_ahead.empty())
            m_text->discover(std::move(faces_ahead));
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            m_impl->no_display = fmt::format("{} ({})", NO_DISPLAY, SDL_GetError());
            SDL_InitSubSystem(SDL_INIT_EVENTS);
        } else {
            start_video();
        }
    } else {
        if (!faces_ahead.empty())
            m_text->discover(std::move(faces_ahead));
        SDL_InitSubSystem(SDL_INIT_EVENTS);
    }
    Platform_* impl = m_impl.get();
    m_foreground = std::make_unique<ForegroundExecutor>([impl] { impl->wake(); });
    m_jobs = std::make_shared<detail::JobHub>(*m_foreground);
}

void App::start_video()
{
    m_impl->video = true;
    m_present_path = choose_present_path(read_present_environment());
    // Without a display SDL falls back to drivers that show nothing; windows then must
    // fail to open rather than run invisibly. Asking for such a driver by name is fine.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!requested || !*requested) && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0))
        m_impl->no_display = std::string(NO_DISPLAY);
    m_impl->wake_event = SDL_RegisterEvents(1);
    m_impl->raw_x_events.emplace();
}

App::~App()
{
    restore_start_environment();
    // Jobs are asked to stop first, work that outlives its windows (a sign-in poll) among them,
    // and left to end on their own: their threads outlive the App safely, since a result
    // posted from now on goes nowhere.
    m_jobs->close();
    // Windows and the entities their views keep go before the tasks: an entity may tell its
    // work to stop when it goes.
    m_closing.clear();
    m_windows.clear();
    m_foreground.reset();
    m_text.reset();
}

void App::quit()
{
    VEXMOR_ASSERT_MAIN_THREAD("an App runs on the thread that made it");
    m_quit = true;
    m_impl->wake();
}

void App::defer(std::function<void(App&)> call)
{
    m_foreground->defer([this, call = std::move(call)] { call(*this); });
}

void App::after(Clock::duration delay, std::function<void(App&)> call)
{
    m_foreground->after(delay, [this, call = std::move(call)] { call(*this); });
}

void App::post(std::function<void(App&)> call)
{
    m_foreground->post([this, call = std::move(call)] { call(*this); });
}

void App::notify(std::uint64_t entity_id)
{
    VEXMOR_ASSERT_MAIN_THREAD("entities are read and updated on the main thread only");
    for (auto& window : m_windows)
        if (window->view().entity_id() == entity_id)
            window->refresh();
}

void App::set_asset_source(std::shared_ptr<const AssetSource> assets)
{
    m_assets = std::move(assets);
}

Result<WindowHandle> App::open_window(WindowOptions options, const std::function<View(Window&, App&)>& build)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    if (m_impl->no_display)
        return Error { *m_impl->no_display };
    WindowHandle handle { m_next_window_id++ };
    auto window = std::make_unique<Window>(*this, handle, std::move(options));
    TRY(window->create_surface());
    Window& ref = *window;
    m_windows.push_back(std::move(window));
    if (build)
        ref.set_view(build(ref, *this));
    ref.refresh();
    return handle;
}

Window* App::window(WindowHandle handle) const
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    for (const auto& window : m_windows)
        if (window->handle() == handle)
            return window.get();
    return nullptr;
}

std::vector<WindowHandle> App::windows() const
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    std::vector<WindowHandle> handles;
    for (const auto& window : m_windows)
        handles.push_back(window->handle());
    return handles;
}

bool App::update_window(WindowHandle handle, const std::function<void(Window&, App&)>& f)
{
    Window* w = window(handle);
    if (!w)
        return false;
    f(*w, *this);
    return true;
}

void App::remove_window(WindowHandle handle)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w->handle() == handle; });
    if (it == m_windows.end())
        return;
    if (SDL_Window* sdl = (*it)->sdl_window())
        SDL_HideWindow(sdl);
    m_closing.push_back(std::move(*it));
    m_windows.erase(it);
    m_impl->wake();
}

void App::on_window_closed(std::function<void(App&)> callback)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    m_closed_callbacks.push_back(std::move(callback));
}

void App::reap_closed_windows()
{
    if (m_closing.empty())
        return;
    auto closing = std::move(m_closing);
    m_closing.clear();
    for (std::size_t i = 0; i < closing.size(); ++i) {
        closing[i].reset();
        auto callbacks = m_closed_callbacks;
        for (auto& callback : callbacks)
            callback(*this);
    }
}

void App::draw_windows()
{
    // A window's draw may open or close windows; walk over handles.
    for (auto handle : windows()) {
        Window* w = window(handle);
        if (w && w->needs_frame()) {
            w->draw();
            // The tree under a resting pointer may have changed its pointer shape.
            if (m_impl->video && w->sdl_window() && SDL_GetMouseFocus() == w->sdl_window())
                apply_cursor(*w);
        }
    }
    m_text->end_frame();
}

void App::turn()
{
    m_in_turn = true;
    m_foreground->run_ready();
    reap_closed_windows();
    draw_windows();
    reap_closed_windows();
    m_in_turn = false;
    // The first turn has opened the first windows and drawn their first frames.
    restore_start_environment();
    auto held = std::exchange(m_held_jobs, {});
    for (auto& start : held)
        start();
}

void App::begin_job(std::function<void()> start)
{
    VEXMOR_ASSERT_MAIN_THREAD("the foreground executor is main thread only; other threads post");
    bool first_frame_due = std::any_of(m_windows.begin(), m_windows.end(), [](const auto& w) { return w->frames_drawn() == 0; });
    if (m_in_turn && first_frame_due) {
        m_held_jobs.push_back(std::move(start));
        return;
    }
    restore_start_environment();
    start();
}

void App::restore_start_environment()
{
    if (!m_impl->start_environment)
        return;
    // The font lookup may read the environment until it ends; the first frame's text has
    // normally waited for it already.
    m_text->settle();
    m_impl->start_environment.reset();
}

void App::run(std::function<void(App&)> start)
{
    VEXMOR_ASSERT_MAIN_THREAD("an App runs on the thread that made it");
    m_quit = false;
    if (start)
        defer(std::move(start));
    while (!m_quit) {
        turn();
        if (m_quit)
            break;
        bool frame_wanted = std::any_of(m_windows.begin(), m_windows.end(), [](const auto& w) { return w->needs_frame(); });
        wait(frame_wanted || !m_closing.empty() ? std::optional<Clock::duration>(Clock::duration::zero()) : m_foreground->time_until_next());
    }
}

void App::run_until_idle()
{
    VEXMOR_ASSERT_MAIN_THREAD("an App runs on the thread that made it");
    for (int guard = 0; guard < 10000; ++guard) {
        if (m_impl->video)
            wait(Clock::duration::zero());
        bool frame_wanted = std::any_of(m_windows.begin(), m_windows.end(), [](const auto& w) { return w->needs_frame(); });
        if (!frame_wanted && m_closing.empty() && !m_foreground->has_ready_work())
            return;
        turn();
    }
}

bool App::run_until(const std::function<bool()>& done, Clock::duration limit)
{
    VEXMOR_ASSERT_MAIN_THREAD("an App runs on the thread that made it");
    auto deadline = Clock::now() + limit;
    m_quit = false;
    while (!m_quit) {
        turn();
        if (done())
            return true;
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        bool frame_wanted = std::any_of(m_windows.begin(), m_windows.end(), [](const auto& w) { return w->needs_frame(); });
        std::optional<Clock::duration> timeout = frame_wanted ? Clock::duration::zero() : m_foreground->time_until_next().value_or(deadline - now);
        wait(std::min(*timeout, deadline - now));
    }
    return done();
}

void App::wait(std::optional<Clock::duration> timeout)
{
    if (!m_impl->video) {
        std::unique_lock guard(m_impl->lock);
        auto ready = [&] { return m_impl->wake_pending || m_foreground->has_ready_work(); };
        if (!timeout)
            m_impl->woken.wait(guard, ready);
        else if (*timeout > Clock::duration::zero())
            m_impl->woken.wait_for(guard, *timeout, ready);
        m_impl->wake_pending = false;
        return;
    }
    SDL_Event event;
    int got = 0;
    if (!timeout) {
        got = SDL_WaitEvent(&event);
    } else {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
        got = ms <= 0 ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, int(std::min<long long>(ms, 1 << 30)));
    }
    while (got) {
        handle_platform_event(&event);
        got = SDL_PollEvent(&event);
    }
}

Window* App::window_by_sdl_id(std::uint32_t id) const
{
    for (const auto& window : m_windows)
        if (window->sdl_window() && SDL_GetWindowID(window->sdl_window()) == id)
            return window.get();
    return nullptr;
}

void App::handle_platform_event(const void* raw)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(raw);
    if (event.type == m_impl->wake_event)
        return;
    switch (event.type) {
    case SDL_QUIT:
        quit();
        return;
    case SDL_WINDOWEVENT: {
        Window* w = window_by_sdl_id(event.window.windowID);
        if (!w)
            return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            remove_window(w->handle());
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w->platform_resized();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            w->send_mouse_leave();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            w->set_visible(false);
            // The X server reports a window's visibility anew when it is mapped again; where
            // it does not, the window draws as one in sight rather than waiting for word.
            w->set_covered(false);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            w->set_visible(true);
            w->refresh_whole();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            w->refresh_whole();
            break;
        default:
            break;
        }
        return;
    }
    case SDL_SYSWMEVENT:
        if (!event.syswm.msg)
            return;
        for (auto& w : m_windows) {
            auto covered = x_covered(*event.syswm.msg, w->sdl_window());
            if (!covered)
                continue;
            bool was_visible = w->is_visible();
            w->set_covered(*covered);
            if (!was_visible && w->is_visible())
                w->refresh_whole();
        }
        return;
    case SDL_MOUSEMOTION:
        if (Window* w = window_by_sdl_id(event.motion.windowID)) {
            w->send_mouse_move(Point { float(event.motion.x), float(event.motion.y) });
            apply_cursor(*w);
        }
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (Window* w = window_by_sdl_id(event.button.windowID)) {
            MouseButton button = event.button.button == SDL_BUTTON_RIGHT ? MouseButton::Right
                : event.button.button == SDL_BUTTON_MIDDLE                ? MouseButton::Middle
                                                                          : MouseButton::Left;
            Point p { float(event.button.x), float(event.button.y) };
            if (event.type == SDL_MOUSEBUTTONDOWN)
                w->send_mouse_down(p, button);
            else
                w->send_mouse_up(p, button);
        }
        return;
    case SDL_MOUSEWHEEL:
        if (Window* w = window_by_sdl_id(event.wheel.windowID)) {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            float delta = event.wheel.preciseY;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                delta = -delta;
            // One wheel notch scrolls about three lines of text.
            w->send_scroll(Point { float(x), float(y) }, -delta * 48);
        }
        return;
    default:
        return;
    }
}

void App::apply_cursor(const Window& window)
{
    Cursor c = window.cursor();
    if (c == m_impl->current_cursor || !m_impl->video)
        return;
    // Each cursor is made when it is first shown: making one reads the cursor theme's files and
    // sends its pictures to the X server, none of which the first frame needs. The window
    // system shows its arrow until then.
    SDL_Cursor*& cursor = m_impl->cursors[int(c)];
    if (!cursor)
        cursor = make_cursor(c);
    if (cursor) {
        SDL_SetCursor(cursor);
        m_impl->current_cursor = c;
    }
}

void App::open_url(const std::string& url)
{
    if (!m_impl->video) {
        m_opened_urls.push_back(url);
        return;
    }
    SDL_OpenURL(url.c_str());
}

void App::write_to_clipboard(const std::string& text)
{
    if (!m_impl->video) {
        m_clipboard = text;
        return;
    }
    SDL_SetClipboardText(text.c_str());
}

std::optional<std::string> App::read_from_clipboard() const
{
    if (!m_impl->video)
        return m_clipboard;
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    std::optional<std::string> result;
    if (text)
        result = std::string(text);
    SDL_free(text);
    return result;
}

void App::activate()
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    ++m_activations;
    if (!m_impl->video)
        return;
    SDL_SetHint(SDL_HINT_FORCE_RAISEWINDOW, "1");
    for (auto& window : m_windows)
        window->activate();
}

} // namespace vexmor::ui
