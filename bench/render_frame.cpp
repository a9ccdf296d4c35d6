// Milliseconds per preview frame of a skin with a cape, at the preview's usual device sizes
// and band counts: with a new FrameRenderer for each frame (its band threads started and
// ended, its buffers fresh) and with one FrameRenderer kept from frame to frame, as the
// preview keeps it. Wall time, and the process's CPU time per frame (all threads, the
// starting and ending of threads included). `bench-render_frame --write frame.png [width height [yaw-degrees]]` instead
// writes one frame to look at.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "headless/skinview/model.hpp"
#include "headless/skinview/raster.hpp"
#include "support/png_images.hpp"
#include "sys/files.hpp"

using namespace vexmor;

namespace {

skinview::SkinModel model_with_cape()
{
    skins::PlayerSkin skin { test::test_skin(), test::test_cape(), false };
    skinview::SkinModel model = skinview::build_model(std::move(skin));
    // Mid-turn and mid-animation, so that every kind of face is on screen.
    skinview::step_turntable(model.turntable, false, 1.5f, 0.0f);
    return model;
}

struct Timing {
    double median_ms;
    double best_ms;
    double cpu_ms; // per frame, every thread of the process
};

double process_cpu_ms()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <typename Render>
Timing time_frames(const Render& render)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i)
        (void)render();
    std::vector<double> frames;
    const double cpu_before = process_cpu_ms();
    const auto start = Clock::now();
    while (frames.size() < 50 || Clock::now() - start < std::chrono::seconds(1)) {
        const auto before = Clock::now();
        sys::RgbaImage frame = render();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        if (frame.pixels.empty())
            std::abort();
    }
    const double cpu_per_frame = (process_cpu_ms() - cpu_before) / static_cast<double>(frames.size());
    std::sort(frames.begin(), frames.end());
    return { frames[frames.size() / 2], frames.front(), cpu_per_frame };
}

} // namespace

int main(int argc, char** argv)
{
    skinview::SkinModel model = model_with_cape();
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
        if (argc >= 6)
            model.turntable.yaw = static_cast<float>(std::atof(argv[5])) * 0.017453292f;
        const std::uint32_t width = argc >= 5 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 240;
        const std::uint32_t height = argc >= 5 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 290;
        auto written = sys::replace_file(argv[2], test::png_file(skinview::FrameRenderer().render(model, width, height)));
        if (!written.ok()) {
            std::fprintf(stderr, "%s\n", written.error_text().c_str());
            return 1;
        }
        return 0;
    }
    std::printf("%-10s %6s  %-14s %10s %9s %12s\n", "size", "bands", "threads", "median ms", "best ms", "CPU ms/frame");
    for (const std::pair<unsigned, unsigned>& size : { std::pair { 240u, 290u }, { 240u, 330u }, { 480u, 580u } })
        for (unsigned bands : { 1u, 2u, 6u }) {
            // Plain names, not a structured binding: Clang before 16 cannot capture one in a lambda.
            const unsigned width = size.first;
            const unsigned height = size.second;
            const Timing fresh = time_frames([&] { return skinview::FrameRenderer(bands).render(model, width, height); });
            std::printf("%4ux%-5u %6u  %-14s %10.3f %9.3f %12.3f\n", width, height, bands, "new each frame", fresh.median_ms,
                fresh.best_ms, fresh.cpu_ms);
            skinview::FrameRenderer renderer(bands);
            const Timing kept = time_frames([&] { return renderer.render(model, width, height); });
            std::printf("%4ux%-5u %6u  %-14s %10.3f %9.3f %12.3f\n", width, height, bands, "kept", kept.median_ms,
                kept.best_ms, kept.cpu_ms);
        }
    return 0;
}
