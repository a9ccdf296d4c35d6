// The two ways the main window reaches the screen draw the same pixels: the real launcher
// under Xvfb, once with the software path asked for by name and once with OpenGL (Mesa's llvmpipe under Xvfb), each signed in through its window as a person
// would. The sign-in card and the signed-in home view are compared pixel by pixel; only the
// turning figure, whose frames depend on the moment they were drawn, is left out. Opaque
// fills and copies come out the same to the bit; where GL rounds differently, in blending
// translucent layers (the card's veil, the bottom bar, glyph edges) and in interpolating
// gradients, a channel may differ by a few levels, no more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/eventually.hpp"
#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::WindowedSignIn;

namespace {

// The preview image's rectangle in window pixels, with a pixel of margin: the player panel
// starts at x 585, the picture 24.5 px in and 240 px wide; it lies between the nametag and
// the panel's foot.
struct Area {
    std::uint32_t x0, y0, x1, y1;
    bool contains(std::uint32_t x, std::uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
constexpr Area PREVIEW { 608, 120, 852, 430 };

// How far the GL path may round away from the software path, per channel: SDL's software
// blending and GL round each blend's products differently, over up to two translucent layers.
constexpr int TOLERANCE = 4;

struct Difference {
    int compared = 0;
    int beyond = 0;    // pixels with a channel more than TOLERANCE apart
    int different = 0; // pixels that differ at all
    int largest = 0;
    std::string first;
};

Difference compare(const sys::RgbaImage& a, const sys::RgbaImage& b, const Area* left_out)
{
    Difference d;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            if (left_out && left_out->contains(x, y))
                continue;
            ++d.compared;
            const auto* p = a.pixel(x, y);
            const auto* q = b.pixel(x, y);
            int most = 0;
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int(p[c]) - int(q[c])));
            d.largest = std::max(d.largest, most);
            d.different += most > 0;
            if (most > TOLERANCE && d.beyond++ == 0)
                d.first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return d;
}

// Whether the process has a GL driver mapped: llvmpipe comes as Mesa's DRI or Gallium library.
bool maps_a_gl_driver(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    const std::string all = text.str();
    return all.find("swrast_dri") != std::string::npos || all.find("libgallium") != std::string::npos
        || all.find("llvmpipe") != std::string::npos || all.find("libGLX_mesa") != std::string::npos;
}

// Kept beside the test programs, for a person to look at when the screens differ.
void keep(const WindowedSignIn& run, const std::string& name)
{
    std::error_code ignored;
    std::filesystem::copy_file(run.home() / name, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / ("present-paths-" + name),
        std::filesystem::copy_options::overwrite_existing, ignored);
}

// A screenshot once two in a row agree outside `left_out`: what the window shows has settled.
sys::RgbaImage settled(WindowedSignIn& run, const std::string& name, const Area* left_out)
{
    sys::RgbaImage last = run.screenshot(name);
    sys::RgbaImage shot;
    test::eventually([&] {
        shot = run.screenshot(name);
        bool same = shot.width == WindowedSignIn::WIDTH && last.width == shot.width && compare(last, shot, left_out).different == 0;
        last = shot;
        return same;
    }, 20s, test::SCREEN_POLL_PERIOD);
    keep(run, name);
    return shot;
}

struct Screens {
    bool gl = false;
    sys::RgbaImage card;
    sys::RgbaImage home;
    std::string trouble;
};

Screens screens_of(const std::vector<std::string>& env, const std::string& tag)
{
    Screens seen;
    WindowedSignIn run(env);
    if (run.screen().display().empty())
        return { false, {}, {}, "Xvfb did not start" };
    if (!run.wait_for_card())
        return { false, {}, {}, "no sign-in card: " + run.output() };
    seen.card = settled(run, tag + "-card.png", nullptr);
    seen.gl = maps_a_gl_driver(run.launcher().pid());
    if (!run.sign_in())
        return { seen.gl, seen.card, {}, "not signed in: " + run.output() };
    // The figure is on screen: the test skin's shirt blue inside the preview.
    auto figure_shown = [&] {
        auto shot = run.screenshot(tag + "-figure.png");
        for (std::uint32_t y = PREVIEW.y0; y < PREVIEW.y1 && y < shot.height; ++y)
            for (std::uint32_t x = PREVIEW.x0; x < PREVIEW.x1 && x < shot.width; ++x)
                if (const auto* p = shot.pixel(x, y); p[2] > 100 && p[2] > p[0] + 60 && p[2] > p[1] + 30)
                    return true;
        return false;
    };
    if (!test::eventually(figure_shown, 20s, test::SCREEN_POLL_PERIOD))
        return { seen.gl, seen.card, {}, "no figure in the player panel: " + run.log() };
    seen.home = settled(run, tag + "-home.png", &PREVIEW);
    return seen;
}

} // namespace

TEST(SmokePresentPaths, SoftwareAndGlDrawTheSameScreens)
{
    const Screens software = screens_of({ "SDL_RENDER_DRIVER=software" }, "software");
    ASSERT_TRUE(software.trouble.empty()) << software.trouble;
    const Screens gl = screens_of({ "SDL_RENDER_DRIVER=opengl" }, "gl");
    ASSERT_TRUE(gl.trouble.empty()) << gl.trouble;
    EXPECT_FALSE(software.gl) << "the software path loaded a GL driver";
    ASSERT_TRUE(gl.gl) << "OpenGL was asked for but no GL driver was loaded";

    struct Screen {
        const char* name;
        const sys::RgbaImage& software;
        const sys::RgbaImage& gl;
        const Area* left_out;
    };
    const Screen screens[] = {
        { "sign-in card", software.card, gl.card, nullptr },
        { "home view signed in", software.home, gl.home, &PREVIEW },
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.software.width, static_cast<std::uint32_t>(WindowedSignIn::WIDTH));
        ASSERT_EQ(s.gl.width, s.software.width);
        ASSERT_EQ(s.gl.height, s.software.height);
        const Difference d = compare(s.software, s.gl, s.left_out);
        EXPECT_EQ(d.beyond, 0) << d.beyond << " of " << d.compared << " pixels differ by more than " << TOLERANCE
                               << ", the first at " << d.first << "; the largest difference is " << d.largest;
        std::printf("%s: %d of %d pixels differ, by at most %d\n", s.name, d.different, d.compared, d.largest);
    }
}
