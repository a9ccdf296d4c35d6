// The floor of bench-startup: the least an SDL program does to show a painted window. It
// starts SDL's video, opens a window of the main window's size, fills its own framebuffer with
// the sign-in card's three sampled colours (the scene, the card's panel and its Play button,
// each where bench-startup looks for it), presents that and then waits to be ended. It links
// SDL and nothing else; whatever the launcher takes beyond this before its first frame is the
// launcher's own.
//
// Two variables the launcher sets for itself while its video starts, where the user left them
// unset, are set here the same way: without them SDL's start spends its time on a missing
// session bus and the locale's Compose table, which is the environment's cost and not the
// launcher's, and the floor would sink under the launcher's own start.
//
//   build/bench-programs/bare_window [--as-is]   (--as-is: leave the environment alone)

#include <cstdlib>
#include <cstring>

#include <SDL2/SDL.h>

namespace {

constexpr int WIDTH = 882;
constexpr int HEIGHT = 536;

void fill(SDL_Surface* surface, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Rect area { x, y, w, h };
    SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, r, g, b));
}

} // namespace

int main(int argc, char** argv)
{
    bool as_is = argc > 1 && std::strcmp(argv[1], "--as-is") == 0;
    if (!as_is) {
        if (!std::getenv("XDG_RUNTIME_DIR"))
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
        setenv("XCOMPOSEFILE", "/dev/null", 0);
    }
    // The window's own framebuffer, written by the processor and shown through X11, as the
    // launcher's software path does; without the hint SDL would show it through an OpenGL
    // texture and start the GL driver for one picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT, 0);
    if (!window)
        return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
        return 1;
    fill(surface, 0, 0, WIDTH, HEIGHT, 0x23, 0x21, 0x1D);
    fill(surface, 250, 362, 20, 20, 0x17, 0x14, 0x13);
    fill(surface, 490, 307, 20, 20, 0xE0, 0x52, 0x1C);
    SDL_UpdateWindowSurface(window);
    // Frames come only from exposure after this: the window shows what it was given until it
    // is ended.
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT)
            break;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(window);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
