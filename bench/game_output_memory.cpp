// The launcher's peak resident memory while a game floods it with output, as a player would
// run it: the real launcher under its own Xvfb, a saved account, the game installed and built,
// "Play" pressed on the card and then on the bottom bar with real pointer events, and the fake
// game writing 100 MB of 100-byte lines, or one line of 50 MB. Once the exit is in launcher.log
// the process's peak (VmHWM) and current (VmRSS) resident sizes are read from /proc.
//
//   build/bench-game_output_memory

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "auth.hpp"
#include "support/command.hpp"
#include "support/launcher_world.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
using namespace std::chrono_literals;

namespace {

constexpr int WIDTH = 882;
constexpr int HEIGHT = 536;
// The card's "Play" beside the saved account, and the bottom bar's primary button.
const test::Probe CARD_PLAY { "card Play button", 252 + 244 + 4, 132 + 181 + 4, { 0xE0, 0x52, 0x1C }, 12 };
const test::Probe PRIMARY_ENABLED { "primary button, enabled", 295 + 10, 481 + 10, { 0xE0, 0x52, 0x1C }, 16 };

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A "Vm...:" figure of /proc/<pid>/status in MiB.
double status_mib(pid_t pid, const std::string& field)
{
    std::istringstream status(read_all("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    return -1;
}

bool one_run(const char* mode, const char* what)
{
    test::VirtualScreen screen(WIDTH, HEIGHT);
    if (screen.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    world.publish_manifest("", "");
    auth::save_and_select(test::LauncherWorld::account("Alex", "u1"));
    test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), mode), -1,
        world.home / "output.txt");
    const auto log = world.home / "logs/launcher.log";
    auto shot = test::wait_for_probes(screen, launcher, { CARD_PLAY }, world.home / "card.png", WIDTH, HEIGHT);
    if (!test::mismatches(shot, { CARD_PLAY }).empty() || !screen.click(CARD_PLAY.x + 20, CARD_PLAY.y + 8))
        return false;
    shot = test::wait_for_probes(screen, launcher, { PRIMARY_ENABLED }, world.home / "play.png", WIDTH, HEIGHT);
    if (!test::mismatches(shot, { PRIMARY_ENABLED }).empty())
        return false;
    const double before = status_mib(launcher.pid(), "VmRSS");
    const auto started = std::chrono::steady_clock::now();
    if (!screen.click(PRIMARY_ENABLED.x + 135, PRIMARY_ENABLED.y + 15))
        return false;
    while (read_all(log).find("[game] Vexmor exited") == std::string::npos) {
        if (!launcher.running() || std::chrono::steady_clock::now() - started > 300s) {
            std::fprintf(stderr, "%s: the game's exit was never reported\n", what);
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-28s %10.1f %10.1f %10.1f %9.1fs %10.1f\n", what, before, status_mib(launcher.pid(), "VmHWM"),
        status_mib(launcher.pid(), "VmRSS"), seconds,
        static_cast<double>(std::filesystem::file_size(log)) / (1024.0 * 1024.0));
    return true;
}

} // namespace

int main()
{
    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = -1;
    std::printf("launcher resident memory in MiB while the game writes (load %.2f)\n", load[0]);
    std::printf("%-28s %10s %10s %10s %10s %10s\n", "game output", "before", "peak", "after", "to exit", "log MiB");
    bool ok = one_run("spam:100", "100 MB of 100-byte lines");
    ok = one_run("long:50", "one 50 MB line") && ok;
    return ok ? 0 : 1;
}
