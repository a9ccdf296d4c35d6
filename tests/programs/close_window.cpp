// Asks every mapped top-level window of a process to close as a title bar's close button does:
// the WM_DELETE_WINDOW client message of the window-manager protocol, which the window may act
// on as it likes (where "xdotool windowclose" destroys the window behind the program's back).
//
//   close_window <pid>      (on $DISPLAY; exits with 0 when at least one window was asked)

#include <cstdio>
#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool belongs_to(Display* display, Window window, long pid)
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window <pid>\n");
        return 2;
    }
    const long pid = std::atol(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: no display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable
                || !belongs_to(display, children[i], pid))
                continue;
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
    }
    if (children)
        XFree(children);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("asked %d window(s) to close\n", asked);
    return asked > 0 ? 0 : 1;
}
