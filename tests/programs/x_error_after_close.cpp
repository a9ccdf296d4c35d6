// Sends a client message over the App's own connection to the X server to a window that no
// longer exists, as SDL's wake-up of a waiting loop does when it races a closing window, then
// prints "lived on" and exits with 0, unless the X error that comes back ends the process.
//
//   x_error_after_close        (on $DISPLAY)

#include <cstdio>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include "ui/app.hpp"

int main()
{
    namespace ui = vexmor::ui;
    ui::App app(ui::Platform::Windowed);
    auto opened = app.open_window(ui::WindowOptions {},
        [](ui::Window&, ui::App&) { return ui::View::from_fn([](ui::Window&, ui::App&) { return ui::div(); }); });
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.error_text().c_str());
        return 2;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(app.window(*opened)->sdl_window(), &info) || info.subsystem != SDL_SYSWM_X11)
        return 3;
    Display* display = info.info.x11.display;
    ::Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = gone;
    wake.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &wake);
    XSync(display, False);
    std::puts("lived on");
    return 0;
}
