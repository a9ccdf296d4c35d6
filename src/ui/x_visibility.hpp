#pragma once
// Whether the X server counts a window as wholly covered by other windows. SDL reports a window
// minimised or hidden, not covered; the X server tells a client that asks for it
// (VisibilityNotify). So windows on X11 ask for it next to the events SDL asked for, and the App
// reads SDL's copies of the raw X events while an XRawEvents lives. Elsewhere, and where the
// server cannot tell (a compositing manager reports every window unobscured), nothing is ever
// reported covered. Main thread only.

#include <cstdint>
#include <optional>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace vexmor::ui {

// While one lives, SDL hands on the visibility changes among the raw events of its X connection
// as SDL_SYSWMEVENTs (through SDL's event filter, which drops the other raw events); SDL's
// settings are put back when it goes. Does nothing unless SDL's video runs on X11 and no other
// event filter is set. Made once the video has started, gone before it stops.
class XRawEvents {
public:
    XRawEvents();
    ~XRawEvents();
    XRawEvents(const XRawEvents&) = delete;
    XRawEvents& operator=(const XRawEvents&) = delete;

private:
    bool m_enabled = false;
    std::uint8_t m_previous = 0;
};

// Asks the X server to report the window's visibility changes as well as what SDL asked for.
// Called before the window is first shown, so that the report of its first mapping comes too.
void watch_x_visibility(SDL_Window* window);

// What a raw X event says about the window: wholly covered (true), in sight at least in part
// (false), or nothing (another kind of event, another window's).
std::optional<bool> x_covered(const SDL_SysWMmsg& message, SDL_Window* window);

} // namespace vexmor::ui
