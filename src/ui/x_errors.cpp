#include "ui/x_errors.hpp"

#if VEXMOR_HAVE_XLIB
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace vexmor::ui {

#if VEXMOR_HAVE_XLIB
namespace {

XErrorHandler previous_x_error_handler = nullptr;

// SDL wakes a waiting event loop by sending a client message to one of its windows over a
// second connection to the X server, so a wake-up from a worker can reach the server after
// the window it names was destroyed. The server answers with BadWindow, and Xlib's default
// handler would end the process for it (seen as a launcher quitting with status 1 while a job
// posted its result). A wake-up that finds no window has nothing left to wake.
int filter_x_errors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previous_x_error_handler ? previous_x_error_handler(display, error) : 0;
}

} // namespace

void install_x_error_filter()
{
    static std::once_flag installed;
    std::call_once(installed, [] { previous_x_error_handler = XSetErrorHandler(filter_x_errors); });
}

#else
void install_x_error_filter() { }
#endif

} // namespace vexmor::ui
