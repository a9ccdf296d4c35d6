// Time from exec to the first painted frame, as a player sees it: the real launcher started
// under its own Xvfb N times with "--screen login-existing"; from outside, the X server is
// polled every millisecond for a mapped window of that process, and then for that window
// showing the sign-in card's own colours at sampled points. A second after that, with the card
// idle, the process's resident memory is read.
//
// The floor is a bare SDL program (bench/programs/bare_window.cpp) that opens a window of the
// same size and fills it with the same colours at the same points, watched the same way. It
// starts twice in every round: with the two environment variables that the launcher sets for
// itself while SDL's video starts (no session bus to autolaunch, an empty Compose table), and
// with the environment as it is, as any SDL program meets it. In every round the floors and the
// launcher start one after the other under the same X server, so that the load of the machine
// at that moment falls on all; the ratio of their medians is the launcher's start measured
// against what SDL itself costs here, with and without the environment's own costs. Both presenting paths of the
// launcher are measured in the same rounds: its own choice (the software path where GL would
// run on the processor, as under Xvfb) and OpenGL asked for by name (SDL_RENDER_DRIVER=opengl).
//
//   build/bench-startup [starts [--no-opengl] [launcher...]]     (default: 30, this build's launcher)
//
// More launchers (an older build, say) join the same rounds with their own choice of renderer,
// for a before and after measured under the same load. --no-opengl leaves out the OpenGL starts,
// which take the longest.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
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
    double resident_mib;
};

// VmRSS of a process, in MiB.
double resident_mib(pid_t pid)
{
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib / 1024;
}

// One program to start: its command line and what its environment adds.
struct Contender {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

std::optional<Start> one_start(Display* display, const std::string& display_name, const Contender& contender)
{
    vexmor::test::TempDir home;
    std::vector<std::string> env = { "DISPLAY=" + display_name, "HOME=" + home.path().string(),
        "VEXMOR_HOME=" + (home / "data").string(), "VEXMOR_RELEASE_URL=http://127.0.0.1:9", "SDL_VIDEODRIVER=x11" };
    env.insert(env.end(), contender.env.begin(), contender.env.end());
    auto started = Clock::now();
    vexmor::test::Child program(contender.argv, env);
    if (!program.started())
        return std::nullopt;
    const pid_t pid = program.pid();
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
            result = Start { *mapped, std::chrono::duration<double>(Clock::now() - started).count(), 0 };
            std::this_thread::sleep_for(1s);
            result->resident_mib = resident_mib(pid);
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
    int starts = argc > 1 ? std::atoi(argv[1]) : 30;
    if (starts < 1)
        starts = 1;
    std::vector<std::string> launchers;
    bool opengl = true;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--no-opengl")
            opengl = false;
        else
            launchers.emplace_back(argv[i]);
    }
    if (launchers.empty())
        launchers.emplace_back(VEXMOR_LAUNCHER_EXE);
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

    std::vector<Contender> contenders = { { "bare SDL window (the floor)", { VEXMOR_BARE_WINDOW_EXE }, {} },
        { "bare SDL window, environment as it is", { VEXMOR_BARE_WINDOW_EXE, "--as-is" }, {} } };
    const std::size_t floors = contenders.size();
    for (std::size_t l = 0; l < launchers.size(); ++l) {
        std::string name = launchers.size() == 1 ? std::string("launcher") : "launcher " + std::to_string(l + 1);
        contenders.push_back({ name + ", renderer of its own choice", { launchers[l], "--screen", "login-existing" }, { "SDL_RENDER_DRIVER" } });
    }
    if (opengl)
        contenders.push_back({ "launcher, renderer opengl", { launchers[0], "--screen", "login-existing" }, { "SDL_RENDER_DRIVER=opengl" } });
    if (launchers.size() > 1)
        for (std::size_t l = 0; l < launchers.size(); ++l)
            std::printf("launcher %zu: %s\n", l + 1, launchers[l].c_str());
    struct Series {
        std::vector<double> mapped, painted, resident;
    };
    std::vector<Series> series(contenders.size());
    std::vector<double> loads;
    for (int i = 0; i < starts; ++i) {
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            auto start = one_start(display, display_name, contenders[c]);
            if (!start) {
                std::fprintf(stderr, "start %d (%s): no painted window within 20 s\n", i + 1, contenders[c].name.c_str());
                continue;
            }
            series[c].mapped.push_back(start->mapped_s);
            series[c].painted.push_back(start->painted_s);
            series[c].resident.push_back(start->resident_mib);
        }
        double load[1] = {};
        if (getloadavg(load, 1) == 1)
            loads.push_back(load[0]);
    }
    XCloseDisplay(display);

    int status = 0;
    std::printf("%d rounds under one Xvfb, each starting every program once in turn; load %.2f to %.2f (median %.2f)\n",
        starts, loads.empty() ? -1 : *std::min_element(loads.begin(), loads.end()),
        loads.empty() ? -1 : *std::max_element(loads.begin(), loads.end()), loads.empty() ? -1 : percentile(loads, 0.5));
    std::printf("%-40s %8s %8s %8s %8s %8s\n", "exec to", "median", "best", "p10", "p90", "worst");
    auto row = [](const std::string& what, const std::vector<double>& values, double scale, const char* unit) {
        std::printf("%-40s", what.c_str());
        for (double p : { 0.5, 0.0, 0.1, 0.9, 1.0 })
            std::printf(" %6.1f%-2s", percentile(values, p) * scale, unit);
        std::printf("\n");
    };
    for (std::size_t c = 0; c < contenders.size(); ++c) {
        const Series& s = series[c];
        if (s.painted.empty()) {
            status = 1;
            continue;
        }
        std::printf("%s (%zu starts)\n", contenders[c].name.c_str(), s.painted.size());
        row("  window mapped", s.mapped, 1000, "ms");
        row("  first painted frame", s.painted, 1000, "ms");
        row("  idle resident", s.resident, 1, "M");
    }
    for (std::size_t f = 0; f < floors; ++f) {
        if (series[f].painted.empty())
            continue;
        double floor = percentile(series[f].painted, 0.5);
        for (std::size_t c = floors; c < contenders.size(); ++c)
            if (!series[c].painted.empty())
                std::printf("first painted frame, %s: %.3fx the %s (median against median)\n", contenders[c].name.c_str(),
                    percentile(series[c].painted, 0.5) / floor, f == 0 ? "floor" : "floor with the environment as it is");
    }
    return status;
}
