// The signed-in home view animating under Xvfb, the real launcher signed in through its window
// against loopback servers, with VEXMOR_FPS set. For 10 s each: the normal pace, fast mode (the
// left button held on the player panel) and the log tab (no frames). Prints the figures a
// second that the launcher reports, the whole process's CPU use in per cent of one core, the
// main thread's wake-ups a second and the resident memory at the phase's end, each with the
// machine's load. Not a test: it
// only reports. Both presenting paths run one after the other in the same run: the one the
// launcher picks by itself (the software path where GL would run on the processor, as under
// Xvfb) and OpenGL asked for by name (SDL_RENDER_DRIVER=opengl).
//
//   build/bench-preview_animation [driver...]   (default: the launcher's own choice, then "opengl";
//                                                "auto" names the launcher's own choice)

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using namespace std::chrono_literals;

namespace {

constexpr auto PHASE = 10s;

// utime + stime of the whole process, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto rest = text.substr(text.rfind(')') + 2);
    std::istringstream fields(rest);
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The main thread's voluntary context switches: each is one sleep of its run loop.
long main_thread_wakes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("voluntary_ctxt_switches:"))
            return std::stol(line.substr(line.find(':') + 1));
    return 0;
}

// The "figures a second" values the log gained after `from` bytes.
std::vector<double> reported_figures(const std::string& log, std::size_t from)
{
    std::vector<double> figures;
    std::istringstream lines(log.substr(std::min(from, log.size())));
    std::string line;
    while (std::getline(lines, line)) {
        auto at = line.find("[skin] ");
        if (at != std::string::npos && line.find(" figures a second") != std::string::npos)
            figures.push_back(std::stod(line.substr(at + 7)));
    }
    return figures;
}

void xdotool(const test::VirtualScreen& screen, const std::string& arguments)
{
    auto command = "DISPLAY=" + screen.display() + " xdotool " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "xdotool %s failed\n", arguments.c_str());
}

// Resident memory of the process now, MiB.
double resident_mib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

struct Phase {
    double resident = 0;
    double cpu_percent = 0;
    double wakes_per_second = 0;
    std::vector<double> figures;
    std::string last_report;
};

Phase measure(test::WindowedSignIn& run)
{
    pid_t pid = run.launcher().pid();
    auto log_from = run.log().size();
    double cpu = cpu_seconds(pid);
    long wakes = main_thread_wakes(pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(PHASE);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Phase phase;
    phase.cpu_percent = (cpu_seconds(pid) - cpu) / seconds * 100;
    phase.wakes_per_second = static_cast<double>(main_thread_wakes(pid) - wakes) / seconds;
    phase.resident = resident_mib(pid);
    auto log = run.log();
    phase.figures = reported_figures(log, log_from);
    if (auto at = log.rfind(" figures a second"); at != std::string::npos && at > log_from) {
        auto begin = log.rfind('\n', at);
        phase.last_report = log.substr(begin + 1, log.find('\n', at) - begin - 1);
    }
    return phase;
}

double load_average()
{
    double load[1] = { -1 };
    getloadavg(load, 1);
    return load[0];
}

void print(const char* name, const Phase& phase)
{
    std::printf("%-12s CPU %5.1f %% of one core (load %5.2f), main thread wakes %6.1f /s, resident %5.1f MiB, figures a second:",
        name, phase.cpu_percent, load_average(), phase.wakes_per_second, phase.resident);
    for (double f : phase.figures)
        std::printf(" %.0f", f);
    std::printf("\n");
    if (!phase.last_report.empty())
        std::printf("             last report: %s\n", phase.last_report.c_str());
}

int run_one(const std::string& driver)
{
    std::vector<std::string> env = { "VEXMOR_FPS=1" };
    if (driver != "auto")
        env.push_back("SDL_RENDER_DRIVER=" + driver);
    test::WindowedSignIn run(env);
    if (run.screen().display().empty() || !run.sign_in()) {
        std::fprintf(stderr, "could not sign in under Xvfb:\n%s\n", run.output().c_str());
        return 1;
    }
    if (!test::eventually([&] { return run.log().find("[skin] Loaded your") != std::string::npos; }, 20s)) {
        std::fprintf(stderr, "the skin did not load:\n%s\n", run.log().c_str());
        return 1;
    }
    std::this_thread::sleep_for(3s); // the first report window and the caches settle
    std::printf("renderer: %s\n", driver == "auto" ? "the launcher's own choice" : driver.c_str());

    print("normal pace", measure(run));

    // Holding the left button on the player panel keeps fast mode on without moving.
    const int panel_x = 6 + 1 + (test::WindowedSignIn::WIDTH - 304) + 145;
    const int panel_y = 34 + 1 + 220;
    xdotool(run.screen(), "mousemove --sync " + std::to_string(panel_x) + " " + std::to_string(panel_y) + " mousedown 1");
    std::this_thread::sleep_for(2s);
    print("fast mode", measure(run));
    xdotool(run.screen(), "mouseup 1");

    // The "Vexmor Log" tab: no frames, only the idle look.
    xdotool(run.screen(), "mousemove --sync 144 20 click 1");
    std::this_thread::sleep_for(1s);
    print("log tab", measure(run));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> drivers(argv + 1, argv + argc);
    if (drivers.empty())
        drivers = { "auto", "opengl" };
    int status = 0;
    for (const auto& driver : drivers)
        status |= run_one(driver);
    return status;
}
