// Milliseconds per preview frame of a skin with a cape, at the preview's usual device sizes
// and band counts. `bench-render_frame --write frame.png [width height [yaw-degrees]]` instead
// writes one frame to look at.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

double ms_per_frame(const skinview::SkinModel& model, std::uint32_t width, std::uint32_t height, unsigned bands)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i)
        (void)skinview::render_frame_in_bands(model, width, height, bands);
    int frames = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration {};
    while (frames < 20 || elapsed < std::chrono::milliseconds(500)) {
        RgbaImage frame = skinview::render_frame_in_bands(model, width, height, bands);
        if (frame.pixels.empty())
            std::abort();
        ++frames;
        elapsed = Clock::now() - start;
    }
    return std::chrono::duration<double, std::milli>(elapsed).count() / frames;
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
    std::printf("%-10s %6s %12s\n", "size", "bands", "ms/frame");
    for (auto [width, height] : { std::pair { 240u, 290u }, { 480u, 580u } })
        for (unsigned bands : { 1u, 2u, 6u })
            std::printf("%4ux%-5u %6u %12.3f\n", width, height, bands, ms_per_frame(model, width, height, bands));
    return 0;
}
