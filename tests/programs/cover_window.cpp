// Lays another program's window over a process's main window, as the game's or a browser's
// window covers the launcher: an override-redirect window (no window manager places it) at the
// same place and size, mapped on top. Then it asks the covered window's program for the answer
// to a _NET_WM_PING and waits for it: the program reads its X events in order, so once the
// answer is back it has read the visibility change the cover caused. It prints "covered" then
// and keeps the window until it is ended (SIGTERM); the X server then uncovers the window.
//
//   cover_window <pid> [<columns>]    (on $DISPLAY)
//       <columns>: that many columns at the covered window's right edge are left showing

#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <unistd.h>

#include "x_windows.hpp"

namespace {

// The largest viewable top-level window of the process: its main window.
Window main_window_of(Display* display, long pid)
{
    Window found = 0;
    long largest = 0;
    for (Window window : viewable_windows_of(display, pid)) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            continue;
        long area = long(attributes.width) * attributes.height;
        if (area > largest) {
            largest = area;
            found = window;
        }
    }
    return found;
}

// Sends the ping and reads events until its answer comes back to the root window, at most 20 s.
bool ping(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom net_wm_ping = XInternAtom(display, "_NET_WM_PING", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    send_protocol_message(display, window, "_NET_WM_PING");
    XFlush(display);
    XEvent event;
    for (int waited_ms = 0; waited_ms < 20000;) {
        while (XPending(display)) {
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols
                && static_cast<Atom>(event.xclient.data.l[0]) == net_wm_ping
                && static_cast<Window>(event.xclient.data.l[2]) == window)
                return true;
        }
        pollfd connection { ConnectionNumber(display), POLLIN, 0 };
        poll(&connection, 1, 100);
        waited_ms += 100;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: cover_window <pid> [<columns>]\n");
        return 2;
    }
    const long pid = std::atol(argv[1]);
    const int columns = argc == 3 ? std::atoi(argv[2]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cover_window: no display\n");
        return 2;
    }
    const Window covered = main_window_of(display, pid);
    XWindowAttributes attributes;
    if (!covered || !XGetWindowAttributes(display, covered, &attributes)) {
        std::fprintf(stderr, "cover_window: process %ld shows no window\n", pid);
        return 1;
    }
    int x = 0;
    int y = 0;
    Window child;
    XTranslateCoordinates(display, covered, DefaultRootWindow(display), 0, 0, &x, &y, &child);

    XSetWindowAttributes cover_attributes {};
    cover_attributes.override_redirect = True;
    cover_attributes.background_pixel = 0x404850;
    const unsigned width = static_cast<unsigned>(attributes.width - columns > 1 ? attributes.width - columns : 1);
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, width,
        static_cast<unsigned>(attributes.height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &cover_attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    if (!ping(display, covered)) {
        std::fprintf(stderr, "cover_window: the covered window's program did not answer\n");
        return 1;
    }
    std::printf("covered\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
