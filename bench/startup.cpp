// Time from exec to the first painted frame, as a player sees it: the real launcher started
// under its own Xvfb N times with "--screen login-existing"; from outside, the X server is
// polled every millisecond for a mapped window of that process, and then for that window
// showing the sign-in card's own colours at sampled points.
//
//   build/bench-startup [starts [executable]]     (default: 10, this build's launcher)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/environment.hpp"
#include "support/virtual_screen.hpp"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::optional<long> window_pid(Display* display, Window window)
{
    static const Atom NET_WM_PID = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, NET_WM_PID, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// The mapped top-level window of the process, if there is one yet.
std::optional<Window> mapped_window_of(Display* display, pid_t pid)
{
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && window_pid(display, children[i]) == pid)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

unsigned long pixel_at(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

bool near(unsigned long pixel, unsigned long expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

// The sign-in card as the launcher paints it: the scene's top-left cell, the card's panel and
// its Play button. An unpainted window shows none of these.
bool shows_the_card(Display* display, Window window)
{
    return near(pixel_at(display, window, 1, 1), 0x23211D, 2) && near(pixel_at(display, window, 260, 372), 0x171413, 3)
        && near(pixel_at(display, window, 500, 317), 0xE0521C, 12);
}

struct Start {
    double mapped_s;
    double painted_s;
};

std::optional<Start> one_start(Display* display, const std::string& display_name, const std::string& executable)
{
    vexmor::test::TempDir home;
    auto started = Clock::now();
    vexmor::test::Child launcher({ executable, "--screen", "login-existing" },
        { "DISPLAY=" + display_name, "HOME=" + home.path().string(), "VEXMOR_HOME=" + (home / "data").string(),
            "VEXMOR_RELEASE_URL=http://127.0.0.1:9",
            "SDL_VIDEODRIVER=x11" });
    if (!launcher.started())
        return std::nullopt;
    const pid_t pid = launcher.pid();
    std::optional<Window> window;
    std::optional<double> mapped;
    std::optional<Start> result;
    auto deadline = started + 20s;
    while (Clock::now() < deadline) {
        if (!window) {
            window = mapped_window_of(display, pid);
            if (window)
                mapped = std::chrono::duration<double>(Clock::now() - started).count();
        }
        if (window && shows_the_card(display, *window)) {
            result = Start { *mapped, std::chrono::duration<double>(Clock::now() - started).count() };
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return result;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    double rank = p * static_cast<double>(values.size() - 1);
    auto low = static_cast<std::size_t>(rank);
    auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

int x_error(Display*, XErrorEvent*) { return 0; } // a window that went away between two calls

} // namespace

int main(int argc, char** argv)
{
    int starts = argc > 1 ? std::atoi(argv[1]) : 10;
    if (starts < 1)
        starts = 1;
    std::string executable = argc > 2 ? argv[2] : VEXMOR_LAUNCHER_EXE;
    vexmor::test::VirtualScreen screen(882, 536);
    if (screen.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string display_name = screen.display();
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) {
        std::fprintf(stderr, "cannot connect to %s\n", display_name.c_str());
        return 1;
    }
    XSetErrorHandler(x_error);

    std::vector<double> mapped, painted;
    for (int i = 0; i < starts; ++i) {
        auto start = one_start(display, display_name, executable);
        if (!start) {
            std::fprintf(stderr, "start %d: no painted window within 20 s\n", i + 1);
            continue;
        }
        mapped.push_back(start->mapped_s);
        painted.push_back(start->painted_s);
    }
    XCloseDisplay(display);
    if (painted.empty())
        return 1;

    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = -1;
    std::printf("%zu starts of --screen login-existing (load %.2f)\n", painted.size(), load[0]);
    std::printf("%-22s %8s %8s %8s %8s %8s\n", "exec to", "median", "best", "p10", "p90", "worst");
    auto row = [](const char* what, const std::vector<double>& values) {
        std::printf("%-22s %7.3fs %7.3fs %7.3fs %7.3fs %7.3fs\n", what, percentile(values, 0.5), percentile(values, 0),
            percentile(values, 0.1), percentile(values, 0.9), percentile(values, 1));
    };
    row("window mapped", mapped);
    row("first painted frame", painted);
    return 0;
}
