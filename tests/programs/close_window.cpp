// Asks every mapped top-level window of a process to close as a title bar's close button does:
// the WM_DELETE_WINDOW client message of the window-manager protocol, which the window may act
// on as it likes (where "xdotool windowclose" destroys the window behind the program's back).
//
//   close_window <pid>      (on $DISPLAY; exits with 0 when at least one window was asked)

#include <cstdio>
#include <cstdlib>

#include "x_windows.hpp"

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
    int asked = 0;
    for (Window window : viewable_windows_of(display, pid)) {
        send_protocol_message(display, window, "WM_DELETE_WINDOW");
        ++asked;
    }
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("asked %d window(s) to close\n", asked);
    return asked > 0 ? 0 : 1;
}
