// The skin preview's cost, for two skins: the test skin (outer layers transparent but for a rim
// of hair) and the same skin with every outer-layer pixel opaque (hat, jacket, sleeves and
// pants over every face), the worst a player may have.
//
// 1. Frames (in this process): a full turn of the figure, one frame per degree with the idle
//    animation running, at the preview's size in the main window at scale 1 and 2. For each
//    skin it prints one hash over all frames of the turn for every band count, drawn by a
//    kept FrameRenderer, and checks it against a renderer new for each frame: a change that
//    must not move a pixel shows the same hashes before and after. Then the CPU time of the launcher's path
//    (a kept renderer with the launcher's band count) per frame, as per cent of one core at
//    the normal pace (a frame every 16 ms) and in fast mode (every 10 ms); the median of the
//    rounds, with the machine's load.
// 2. Window: the signed-in home view animating under Xvfb, the real launcher signed in through
//    its window against loopback servers, with VEXMOR_FPS set, once per skin. For 10 s each:
//    the normal pace, covered (another program's window laid exactly over the launcher's, as
//    tests/programs/cover_window does), fast mode (the left button held on the player panel)
//    and the log tab (no frames). Prints the figures a second that the launcher reports, the
//    whole process's CPU use in per cent of one core, the main thread's wake-ups a second and
//    the resident memory at the phase's end, each with the machine's load. Both presenting paths run one after the
//    other in the same run: the one the launcher picks by itself (the software path where GL
//    would run on the processor, as under Xvfb) and OpenGL asked for by name
//    (SDL_RENDER_DRIVER=opengl).
//
// Not a test: it only reports.
//
//   build/bench-preview_animation [--frames | --window] [--no-hashes] [--rounds N] [driver...]
//       --frames, --window   only that part (default: both)
//       --no-hashes          the frames part without its hashes (they take minutes)
//       --rounds N           rounds of the frames part's timing (default 5)
//       driver               default: the launcher's own choice, then "opengl"; "auto" names
//                            the launcher's own choice

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "headless/skinview/model.hpp"
#include "headless/skinview/raster.hpp"
#include "support/covering_window.hpp"
#include "support/eventually.hpp"
#include "support/identity_server.hpp"
#include "support/png_images.hpp"
#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using namespace std::chrono_literals;

namespace {

constexpr auto PHASE = 10s;

// --- The skins -----------------------------------------------------------------------------

struct Skin {
    const char* name;
    sys::RgbaImage image;
};

// The test skin with every outer-layer pixel opaque: each layer a darker, checked copy of the
// base part it covers (hair rim kept), so the rasterizer meets both layers on every face.
sys::RgbaImage opaque_overlay_skin()
{
    sys::RgbaImage skin = test::test_skin();
    // Outer-layer rectangles (x, y, width, height) and where their base part lies (dx, dy).
    struct Layer {
        std::uint32_t x, y, width, height;
        int dx, dy;
    };
    const Layer layers[] = {
        { 32, 0, 32, 16, -32, 0 },  // hat over the head
        { 0, 32, 56, 16, 0, -16 },  // right pants, jacket, right sleeve over their base parts
        { 0, 48, 16, 16, 16, 0 },   // left pants over the left leg
        { 48, 48, 16, 16, -16, 0 }, // left sleeve over the left arm
    };
    for (const Layer& layer : layers)
        for (std::uint32_t y = layer.y; y < layer.y + layer.height; ++y)
            for (std::uint32_t x = layer.x; x < layer.x + layer.width; ++x) {
                std::uint8_t* pixel = skin.pixel(x, y);
                if (pixel[3] == 255)
                    continue;
                const std::uint8_t* base = skin.pixel(static_cast<std::uint32_t>(int(x) + layer.dx),
                    static_cast<std::uint32_t>(int(y) + layer.dy));
                const unsigned percent = (x + y) % 2 == 0 ? 70 : 85;
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>(base[c] * percent / 100);
                pixel[3] = 255;
            }
    return skin;
}

std::vector<Skin> bench_skins()
{
    std::vector<Skin> all;
    all.push_back({ "test skin", test::test_skin() });
    all.push_back({ "opaque outer layers", opaque_overlay_skin() });
    return all;
}

double load_average()
{
    double load[1] = { -1 };
    getloadavg(load, 1);
    return load[0];
}

// --- 1. Frames -----------------------------------------------------------------------------

// The preview area of the main window at its opening size (home view: 240 logical pixels wide,
// two thirds of the player panel high), at scale 1 and 2.
constexpr std::pair<std::uint32_t, std::uint32_t> FRAME_SIZES[] = { { 240, 323 }, { 480, 646 } };
constexpr int TURN_FRAMES = 360;
constexpr float DEGREE = 0.017453292f;

// Frame k of the turn: one degree further round, the idle animation 1/60 s on.
skinview::SkinModel turn_frame(const skinview::SkinModel& model, int k)
{
    skinview::SkinModel frame = model;
    frame.turntable.yaw = static_cast<float>(k - 180) * DEGREE;
    frame.turntable.clock = static_cast<float>(k) / 60.0f;
    return frame;
}

struct FrameHash {
    std::uint64_t value = 1469598103934665603ull; // FNV-1a, 64 bits
    void add(const sys::RgbaImage& image)
    {
        for (std::uint32_t word : { image.width, image.height })
            add_bytes(&word, sizeof word);
        add_bytes(image.pixels.data(), image.pixels.size());
    }
    void add_bytes(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

double process_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void print_frame_hashes(const std::vector<Skin>& all)
{
    std::printf("frame hashes, %d frames of a full turn (FNV-1a of every frame in turn), bands 1 to 6:\n", TURN_FRAMES);
    for (const Skin& skin : all) {
        const skinview::SkinModel model = skinview::build_model({ skin.image, test::test_cape(), false });
        for (auto [width, height] : FRAME_SIZES) {
            std::printf("  %-20s %4u x %-4u", skin.name, width, height);
            for (unsigned bands = 1; bands <= 6; ++bands) {
                FrameHash kept, fresh;
                skinview::FrameRenderer renderer(bands);
                for (int k = 0; k < TURN_FRAMES; ++k) {
                    const skinview::SkinModel frame = turn_frame(model, k);
                    kept.add(renderer.render(frame, width, height));
                    fresh.add(skinview::FrameRenderer(bands).render(frame, width, height));
                }
                std::printf(" %016llx", static_cast<unsigned long long>(kept.value));
                if (fresh.value != kept.value)
                    std::printf(" (new renderer each frame: %016llx, differs)", static_cast<unsigned long long>(fresh.value));
            }
            std::printf("\n");
        }
    }
}

void print_frame_costs(const std::vector<Skin>& all, int rounds)
{
    skinview::FrameRenderer renderer;
    const auto [width, height] = FRAME_SIZES[0];
    std::printf("frame cost, %u x %u, %u bands (the launcher's), median of %d rounds of %d frames:\n", width, height,
        renderer.bands(), rounds, TURN_FRAMES);
    std::vector<std::vector<double>> per_frame(all.size());
    std::vector<std::vector<double>> wall(all.size());
    const double load_before = load_average();
    for (int round = 0; round < rounds; ++round)
        for (std::size_t s = 0; s < all.size(); ++s) {
            skinview::SkinModel model = skinview::build_model({ all[s].image, std::nullopt, false });
            const double cpu = process_cpu_seconds();
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < TURN_FRAMES; ++k) {
                model.turntable.yaw = static_cast<float>(k - 180) * DEGREE;
                model.turntable.clock = static_cast<float>(k) / 60.0f;
                // The preview loop hands the renderer a copy of the model each frame.
                const skinview::SkinModel copy = model;
                const sys::RgbaImage image = renderer.render(copy, width, height);
                if (image.pixels.empty())
                    std::abort();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            per_frame[s].push_back((process_cpu_seconds() - cpu) / TURN_FRAMES);
            wall[s].push_back(seconds / TURN_FRAMES);
        }
    for (std::size_t s = 0; s < all.size(); ++s) {
        const double cpu = median(per_frame[s]);
        std::printf("  %-20s CPU %.3f ms a frame (wall %.3f ms): %5.1f %% of one core at 16 ms, %5.1f %% at 10 ms"
                    " (load %.2f -> %.2f)\n",
            all[s].name, cpu * 1000, median(wall[s]) * 1000, cpu / 0.016 * 100, cpu / 0.010 * 100, load_before,
            load_average());
    }
    std::fflush(stdout);
}

// --- 2. Window -----------------------------------------------------------------------------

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

int run_one(const std::string& driver, const Skin& skin)
{
    std::vector<std::string> env = { "VEXMOR_FPS=1" };
    if (driver != "auto")
        env.push_back("SDL_RENDER_DRIVER=" + driver);
    test::WindowedSignIn run(env);
    run.skins().serve_player(test::IdentityServer::PROFILE_ID, test::png_file(skin.image));
    if (run.screen().display().empty() || !run.sign_in()) {
        std::fprintf(stderr, "could not sign in under Xvfb:\n%s\n", run.output().c_str());
        return 1;
    }
    if (!test::eventually([&] { return run.log().find("[skin] Loaded your") != std::string::npos; }, 20s)) {
        std::fprintf(stderr, "the skin did not load:\n%s\n", run.log().c_str());
        return 1;
    }
    std::this_thread::sleep_for(3s); // the first report window and the caches settle
    std::printf("renderer: %s, %s\n", driver == "auto" ? "the launcher's own choice" : driver.c_str(), skin.name);

    print("normal pace", measure(run));

    // Another program's window laid exactly over the launcher's, as the game's covers it while
    // it runs; ended (and the launcher shown again) before the next phase.
    {
        test::CoveringWindow cover(run.screen(), run.launcher().pid(), run.home() / "cover.txt");
        if (!cover.wait_until_covered()) {
            std::fprintf(stderr, "the window could not be covered: %s\n", cover.said().c_str());
            return 1;
        }
        std::this_thread::sleep_for(1s);
        print("covered", measure(run));
    }
    std::this_thread::sleep_for(1s);

    // Holding the left button on the player panel keeps fast mode on without moving.
    const int panel_x = int(test::WindowedSignIn::PANEL_X) + 145;
    const int panel_y = int(test::WindowedSignIn::PANEL_Y) + 220;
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
    bool frames = true, window = true, hashes = true;
    int rounds = 5;
    std::vector<std::string> drivers;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--frames")
            window = false;
        else if (argument == "--window")
            frames = false;
        else if (argument == "--no-hashes")
            hashes = false;
        else if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            drivers.push_back(argument);
    }
    if (drivers.empty())
        drivers = { "auto", "opengl" };
    const std::vector<Skin> all = bench_skins();
    int status = 0;
    if (frames) {
        if (hashes)
            print_frame_hashes(all);
        print_frame_costs(all, rounds);
    }
    if (window)
        for (const auto& driver : drivers)
            for (const Skin& skin : all)
                status |= run_one(driver, skin);
    return status;
}
