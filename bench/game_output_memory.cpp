// The launcher's peak resident memory while a game floods it with output, as a player would
// run it.
//
// The window: the real launcher under its own Xvfb, a saved account, the game installed and
// built, "Play" pressed on the card and then on the bottom bar with real pointer events, and the
// fake game writing 100 MB of 100-byte lines, or one line of 50 MB. Once the exit is in
// launcher.log the process's peak (VmHWM) and current (VmRSS) resident sizes are read from /proc.
//
// The command line: the real "--play" with its standard output going to a file, for a game
// that writes 0, 100,000 and 1,000,000 lines of 100 bytes as fast as it can; its peak resident
// size (VmHWM) is read from /proc every millisecond until it has ended.
//
//   build/bench-game_output_memory [window|command-line]     (both without an argument)

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "headless/auth/accounts.hpp"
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
    if (!auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok()) {
        std::fprintf(stderr, "the account could not be saved\n");
        return false;
    }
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

extern "C" char** environ;

struct PlayRun {
    double peak_mib = 0;
    double seconds = 0;
};

// One "--play" of a game that writes `megabytes` MB of 100-byte lines; nothing when it did not
// print every line and the exit.
std::optional<PlayRun> one_play(int megabytes)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    if (!auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok()) {
        std::fprintf(stderr, "the account could not be saved\n");
        return std::nullopt;
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("VEXMOR_FAKE_GAME="))
            env.emplace_back(*entry);
    env.push_back("VEXMOR_FAKE_GAME=spam:" + std::to_string(megabytes));
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = test::test_program("launcher_under_test");
    std::string command = "--play";
    char* argv[] = { program.data(), command.data(), nullptr };
    const auto printed = world.home / "printed.txt";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const auto started = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s could not start: %s\n", program.c_str(), std::strerror(spawned));
        return std::nullopt;
    }
    // The peak is the launcher's own VmHWM, read until it is gone: the kernel's figure at the
    // reaping would also count what the spawning process had resident at the spawn.
    PlayRun run;
    int status = 0;
    for (;;) {
        run.peak_mib = std::max(run.peak_mib, status_mib(pid, "VmHWM"));
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            break;
        if (waited < 0) {
            std::fprintf(stderr, "--play could not be waited for: %s\n", std::strerror(errno));
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "--play did not end by itself with 0\n");
        return std::nullopt;
    }

    const std::string text = read_all(printed);
    const long lines = std::count(text.begin(), text.end(), '\n');
    const long expected = long(megabytes) * 10'000 + 1;
    if (lines != expected || !text.ends_with("game exited: exit status: 0\n")) {
        std::fprintf(stderr, "--play printed %ld lines instead of %ld, or no exit line last\n", lines, expected);
        return std::nullopt;
    }
    return run;
}

bool play_runs()
{
    constexpr int RUNS = 3;
    std::printf("\n\"--play\" peak resident memory in MiB, median of %d runs (min to max)\n", RUNS);
    std::printf("%-28s %10s %16s %10s\n", "game output", "peak", "range", "to exit");
    for (int megabytes : { 0, 10, 100 }) {
        std::vector<PlayRun> runs;
        for (int i = 0; i < RUNS; ++i) {
            auto run = one_play(megabytes);
            if (!run)
                return false;
            runs.push_back(*run);
        }
        std::sort(runs.begin(), runs.end(), [](const PlayRun& a, const PlayRun& b) { return a.peak_mib < b.peak_mib; });
        std::vector<double> seconds;
        for (const auto& run : runs)
            seconds.push_back(run.seconds);
        std::sort(seconds.begin(), seconds.end());
        const std::string what = std::to_string(megabytes * 10'000) + " lines of 100 bytes";
        std::printf("%-28s %10.1f %7.1f to %5.1f %9.2fs\n", what.c_str(), runs[RUNS / 2].peak_mib, runs.front().peak_mib,
            runs.back().peak_mib, seconds[RUNS / 2]);
    }
    return true;
}

void print_load(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) < 0)
        load[0] = load[1] = load[2] = -1;
    std::printf("load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "window" && only != "command-line") {
        std::fprintf(stderr, "usage: %s [window|command-line]\n", argv[0]);
        return 2;
    }
    print_load("before");
    bool ok = true;
    if (only != "command-line") {
        std::printf("launcher resident memory in MiB while the game writes\n");
        std::printf("%-28s %10s %10s %10s %10s %10s\n", "game output", "before", "peak", "after", "to exit", "log MiB");
        ok = one_run("spam:100", "100 MB of 100-byte lines") && ok;
        ok = one_run("long:50", "one 50 MB line") && ok;
    }
    if (only != "window")
        ok = play_runs() && ok;
    print_load("after");
    return ok ? 0 : 1;
}
