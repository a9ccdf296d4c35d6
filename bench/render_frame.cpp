// Milliseconds per preview frame of a skin with a cape, at the preview's usual device sizes
// and band counts. `bench-render_frame --write frame.png [width height [yaw-degrees]]` instead
// writes one frame to look at.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "skinview.hpp"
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
};

Timing time_frames(const skinview::SkinModel& model, std::uint32_t width, std::uint32_t height, unsigned bands)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i)
        (void)skinview::render_frame_in_bands(model, width, height, bands);
    std::vector<double> frames;
    const auto start = Clock::now();
    while (frames.size() < 50 || Clock::now() - start < std::chrono::seconds(1)) {
        const auto before = Clock::now();
        sys::RgbaImage frame = skinview::render_frame_in_bands(model, width, height, bands);
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        if (frame.pixels.empty())
            std::abort();
    }
    std::sort(frames.begin(), frames.end());
    return { frames[frames.size() / 2], frames.front() };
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
        auto written = sys::write_file(argv[2], test::png_file(skinview::render_frame(model, width, height)));
        if (!written.ok()) {
            std::fprintf(stderr, "%s\n", written.error_text().c_str());
            return 1;
        }
        return 0;
    }
    std::printf("%-10s %6s %16s %12s\n", "size", "bands", "median ms/frame", "best ms");
    for (auto [width, height] : { std::pair { 240u, 290u }, { 480u, 580u } })
        for (unsigned bands : { 1u, 2u, 6u }) {
            const Timing timing = time_frames(model, width, height, bands);
            std::printf("%4ux%-5u %6u %16.3f %12.3f\n", width, height, bands, timing.median_ms, timing.best_ms);
        }
    return 0;
}
