#pragma once
// What the small X programs of the smoke tests (close_window, cover_window) share: the mapped
// top-level windows of a process, found by their _NET_WM_PID, and the messages of the window
// manager's protocol sent to them.

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

inline bool belongs_to(Display* display, Window window, long pid)
{
    const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                     &after, &data)
            == Success
        && data && count == 1 && *reinterpret_cast<long*>(data) == pid;
    if (data)
        XFree(data);
    return found;
}

// The viewable children of the root window that belong to the process, bottom first.
inline std::vector<Window> viewable_windows_of(Display* display, long pid)
{
    std::vector<Window> found;
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
                && belongs_to(display, children[i], pid))
                found.push_back(children[i]);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Sends the window one message of the window manager's protocol (WM_PROTOCOLS), as a window
// manager does: `protocol` is WM_DELETE_WINDOW, _NET_WM_PING... The message names the window,
// as a ping's must.
inline void send_protocol_message(Display* display, Window window, const char* protocol)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
}
