#include "ui/x_visibility.hpp"

#include <utility>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace vexmor::ui {

#if VEXMOR_HAVE_XLIB && defined(SDL_VIDEO_DRIVER_X11)
namespace {

// SDL's X connection and the X window of an SDL window on X11.
std::optional<std::pair<Display*, ::Window>> x_window_of(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return std::pair { info.info.x11.display, info.info.x11.window };
}

bool is_visibility_change(const SDL_SysWMmsg* message)
{
    return message && message->subsystem == SDL_SYSWM_X11 && message->msg.x11.event.type == VisibilityNotify;
}

// Lets only the visibility changes of all the raw events into SDL's queue: each other one would
// wake the run loop for nothing (a GL driver's X events come with every frame). Runs wherever
// an event is pushed, a worker's wake-up included; raw events come from the main thread's pump.
int keep_visibility_changes(void*, SDL_Event* event)
{
    return event->type != SDL_SYSWMEVENT || is_visibility_change(event->syswm.msg);
}

} // namespace

XRawEvents::XRawEvents()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    SDL_EventFilter filter = nullptr;
    void* filter_data = nullptr;
    // SDL has one filter; one set by someone else is left alone, and windows then draw as
    // before under other windows.
    if (!driver || SDL_strcmp(driver, "x11") != 0 || SDL_GetEventFilter(&filter, &filter_data))
        return;
    SDL_SetEventFilter(keep_visibility_changes, nullptr);
    m_previous = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    m_enabled = true;
}

XRawEvents::~XRawEvents()
{
    if (!m_enabled)
        return;
    SDL_EventState(SDL_SYSWMEVENT, m_previous);
    SDL_SetEventFilter(nullptr, nullptr);
}

void watch_x_visibility(SDL_Window* window)
{
    auto x = x_window_of(window);
    if (!x)
        return;
    // An X client has one event mask per window: the one SDL chose is read back and extended,
    // so that SDL goes on getting every event it asked for.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x->first, x->second, &attributes))
        return;
    XSelectInput(x->first, x->second, attributes.your_event_mask | VisibilityChangeMask);
}

std::optional<bool> x_covered(const SDL_SysWMmsg& message, SDL_Window* window)
{
    if (!is_visibility_change(&message))
        return std::nullopt;
    const XVisibilityEvent& change = message.msg.x11.event.xvisibility;
    auto x = x_window_of(window);
    if (!x || change.window != x->second)
        return std::nullopt;
    return change.state == VisibilityFullyObscured;
}

#else

XRawEvents::XRawEvents() = default;
XRawEvents::~XRawEvents() = default;
void watch_x_visibility(SDL_Window*) { }
std::optional<bool> x_covered(const SDL_SysWMmsg&, SDL_Window*) { return std::nullopt; }

#endif

} // namespace vexmor::ui
