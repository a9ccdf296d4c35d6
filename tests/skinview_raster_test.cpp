#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "headless/skinview/model.hpp"
#include "headless/skinview/raster.hpp"
#include "support/png_images.hpp"

using namespace vexmor;
using test::Rgba;

namespace {

constexpr float DEGREE = 0.017453292f;

skinview::SkinModel model_of(sys::RgbaImage skin, std::optional<sys::RgbaImage> cape = std::nullopt, float yaw_degrees = 25)
{
    skinview::SkinModel model = skinview::build_model({ std::move(skin), std::move(cape), false });
    model.turntable.yaw = yaw_degrees * DEGREE;
    return model;
}

int count_pixels(const sys::RgbaImage& image, Rgba colour, std::uint32_t from_x = 0, std::uint32_t to_x = UINT32_MAX)
{
    int count = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = from_x; x < std::min(to_x, image.width); ++x)
            count += test::pixel_at(image, x, y) == colour;
    return count;
}

// A texture of the given pixels in one row, scale 1.
skinview::SkinTexture row_texture(std::vector<Rgba> pixels)
{
    sys::RgbaImage image = sys::RgbaImage::blank(static_cast<std::uint32_t>(pixels.size()), 1);
    for (std::uint32_t x = 0; x < pixels.size(); ++x)
        test::set_pixel(image, x, 0, pixels[x]);
    return { std::move(image), 1.0f };
}

// One frame through the frame path, on a renderer of its own.
sys::RgbaImage render(const skinview::SkinModel& model, std::uint32_t width, std::uint32_t height,
    unsigned bands = skinview::band_count(skinview::online_processors()))
{
    return skinview::FrameRenderer(bands).render(model, width, height);
}

// A triangle larger than an 8 x 8 buffer, at depth 1, u running 0 to 2 across it.
std::array<skinview::ScreenVertex, 3> covering_triangle()
{
    return { { { -1, -1, 1, 0, 0 }, { 20, -1, 1, 2, 0 }, { -1, 20, 1, 0, 0.5f } } };
}

} // namespace

TEST(Rasterizer, HeadCornerLandsWhereTheCameraPutsIt)
{
    // 120 x 180 at yaw 25 degrees and clock 0: the head's corner (-4, -8, -4) at (98.75, 14.37)
    // of the 240 x 360 buffer, 81.94 units away.
    const skinview::SkinModel model = model_of(test::test_skin());
    const auto triangles = skinview::build_triangles(model, 240, 360);
    int found = 0;
    for (const auto& triangle : triangles)
        for (const auto& vertex : triangle.vertices)
            if (std::fabs(vertex.x - 98.75f) < 0.01f && std::fabs(vertex.y - 14.37f) < 0.01f) {
                EXPECT_NEAR(1.0f / vertex.r, 81.94f, 0.01f);
                ++found;
            }
    EXPECT_GT(found, 0);
}

TEST(Rasterizer, FrameDoesNotDependOnTheNumberOfBands)
{
    skinview::SkinModel model = model_of(test::test_skin(), test::test_cape(), 140);
    skinview::step_turntable(model.turntable, false, 0.7f, 0.0f); // mid-animation
    for (auto [width, height] : { std::pair { 120u, 145u }, { 37u, 5u } }) {
        const sys::RgbaImage one = render(model, width, height, 1);
        EXPECT_GT(count_pixels(one, Rgba {}), 0);
        EXPECT_LT(count_pixels(one, Rgba {}), int(width * height));
        for (unsigned bands : { 2u, 3u, 4u, 5u, 6u })
            EXPECT_TRUE(render(model, width, height, bands) == one) << width << " x " << height << ", " << bands << " bands";
    }
}

TEST(Rasterizer, KeptRendererDrawsEveryFrameAsAFreshOne)
{
    // Frame after frame on the same threads and buffers: growing, shrinking far enough to give
    // the buffers back, odd sizes, a turning figure. Each frame equals a one-band frame drawn
    // by a renderer that drew nothing before.
    skinview::SkinModel model = model_of(test::test_skin(), test::test_cape(), 140);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = { { 120, 145 }, { 240, 331 }, { 37, 5 }, { 1, 1 }, { 0, 9 },
        { 121, 144 }, { 240, 330 } };
    for (unsigned bands : { 1u, 2u, 5u, 6u }) {
        skinview::FrameRenderer renderer(bands);
        EXPECT_EQ(renderer.bands(), bands);
        for (auto [width, height] : sizes) {
            skinview::step_turntable(model.turntable, false, 0.3f, 0.0f);
            const sys::RgbaImage expected = render(model, width, height, 1);
            EXPECT_TRUE(renderer.render(model, width, height) == expected) << width << " x " << height << ", " << bands << " bands";
        }
    }
    EXPECT_EQ(skinview::FrameRenderer(9).bands(), 6u) << "at most six bands";
}

TEST(Rasterizer, BandPoolRunsEveryBandOnceEachRound)
{
    // Fewer bands than the pool has, as many, more (the rest on the caller), none; the same
    // pool round after round.
    skinview::BandPool pool(4);
    EXPECT_EQ(pool.bands(), 4u);
    const auto caller = std::this_thread::get_id();
    for (int round = 0; round < 50; ++round)
        for (std::uint32_t count : { 1u, 2u, 4u, 7u, 0u, 3u }) {
            std::vector<int> runs(count, 0);
            std::vector<std::thread::id> threads(count);
            pool.run(count, [&](std::uint32_t index) {
                ++runs[index];
                threads[index] = std::this_thread::get_id();
            });
            for (std::uint32_t index = 0; index < count; ++index) {
                EXPECT_EQ(runs[index], 1) << "band " << index << " of " << count;
                // The caller draws the last band and those beyond the pool's three threads.
                if (index + 1 == count || index >= 3)
                    EXPECT_EQ(threads[index], caller) << "band " << index << " of " << count;
                else
                    EXPECT_NE(threads[index], caller) << "band " << index << " of " << count;
            }
        }
}

TEST(Rasterizer, BandCountFollowsTheProcessors)
{
    EXPECT_EQ(skinview::band_count(8), 6u);
    EXPECT_EQ(skinview::band_count(6), 6u);
    EXPECT_EQ(skinview::band_count(4), 4u);
    EXPECT_EQ(skinview::band_count(1), 1u);
    EXPECT_EQ(skinview::band_count(std::nullopt), 2u);
}

TEST(Rasterizer, AlphaCutShowsWhatLiesBehindUpToTwentyFive)
{
    // A red face under a green hat front of alpha 25 or 26.
    const Rgba face_front { 170, 0, 0, 255 }; // red 200 at the front's shade 0.85
    const Rgba hat_front { 0, 170, 0, 255 };
    for (std::uint8_t alpha : { std::uint8_t(25), std::uint8_t(26) }) {
        sys::RgbaImage skin = test::filled_image(64, 64, { 0, 0, 200, 255 });
        test::fill_rect(skin, 32, 0, 32, 16, Rgba {});
        test::fill_rect(skin, 8, 8, 8, 8, { 200, 0, 0, 255 });
        test::fill_rect(skin, 40, 8, 8, 8, { 0, 200, 0, alpha });
        test::set_pixel(skin, 40, 8, { 255, 255, 255, 255 }); // one solid texel keeps the face in play
        const sys::RgbaImage frame = render(model_of(std::move(skin)), 120, 180);
        if (alpha == 25) {
            EXPECT_GT(count_pixels(frame, face_front), 100);
            EXPECT_EQ(count_pixels(frame, hat_front), 0);
        } else {
            EXPECT_EQ(count_pixels(frame, face_front), 0);
            EXPECT_GT(count_pixels(frame, hat_front), 100);
        }
    }
}

TEST(Rasterizer, FigureStandsUprightFacingTheViewer)
{
    sys::RgbaImage skin = test::test_skin();
    test::fill_rect(skin, 40, 16, 16, 16, { 250, 0, 0, 255 }); // right arm
    test::fill_rect(skin, 32, 48, 16, 16, { 0, 250, 0, 255 }); // left arm
    const sys::RgbaImage frame = render(model_of(std::move(skin), std::nullopt, 0), 120, 180);

    // The right arm is on the viewer's left.
    auto count_where = [&](auto is_colour, std::uint32_t from_x, std::uint32_t to_x) {
        int count = 0;
        for (std::uint32_t y = 0; y < frame.height; ++y)
            for (std::uint32_t x = from_x; x < to_x; ++x)
                count += test::pixel_at(frame, x, y).a == 255 && is_colour(test::pixel_at(frame, x, y));
        return count;
    };
    auto red = [](Rgba p) { return p.r > 100 && p.g == 0 && p.b == 0; };
    auto green = [](Rgba p) { return p.g > 100 && p.r == 0 && p.b == 0; };
    EXPECT_GT(count_where(red, 0, 60), 100);
    EXPECT_EQ(count_where(red, 60, 120), 0);
    EXPECT_GT(count_where(green, 60, 120), 100);
    EXPECT_EQ(count_where(green, 0, 60), 0);

    // Hair on top, grey shoes at the bottom, the eyes' white in the middle.
    std::optional<std::uint32_t> top, bottom;
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x)
            if (test::pixel_at(frame, x, y).a == 255) {
                top = top.value_or(y);
                bottom = y;
            }
    ASSERT_TRUE(top && bottom);
    const Rgba hair = test::pixel_at(frame, 60, *top);
    EXPECT_TRUE(hair.r > hair.g && hair.g > hair.b) << int(hair.r) << " " << int(hair.g) << " " << int(hair.b);
    const Rgba shoe = test::pixel_at(frame, 56, *bottom);
    EXPECT_TRUE(shoe.r == shoe.g && shoe.g == shoe.b && shoe.a == 255) << int(shoe.r) << " " << int(shoe.g) << " " << int(shoe.b);
    EXPECT_GT(count_pixels(frame, { 216, 216, 216, 255 }), 0) << "the eyes' white at the front's shade";
}

TEST(Rasterizer, BottomFacesAreNeverDrawn)
{
    const skinview::SkinModel opaque = model_of(test::filled_image(64, 64, { 9, 9, 9, 255 }), test::filled_image(64, 32, { 9, 9, 9, 255 }));
    for (int yaw = -180; yaw <= 180; yaw += 15) {
        skinview::SkinModel model = opaque;
        model.turntable.yaw = float(yaw) * DEGREE;
        for (const auto& triangle : skinview::build_triangles(model, 240, 290))
            ASSERT_LE(triangle.start_v, triangle.end_v) << "yaw " << yaw;
    }
}

TEST(Rasterizer, CapeSmallerThanItsRectangleLeavesTheRestSeeThrough)
{
    const Rgba cape_back { 0, 0, 170, 255 };
    auto cape_pixels = [&](std::uint32_t width, std::uint32_t height) {
        skinview::SkinModel model = model_of(test::test_skin(), test::filled_image(width, height, { 0, 0, 200, 255 }), 180);
        return count_pixels(render(model, 120, 180), cape_back);
    };
    const int full = cape_pixels(64, 32);
    const int small = cape_pixels(10, 5);
    EXPECT_GT(full, 500);
    EXPECT_GT(small, full / 10);
    EXPECT_LT(small, full * 35 / 100);
}

TEST(Rasterizer, EmptyAndTinyFrames)
{
    const skinview::SkinModel model = model_of(test::test_skin());
    for (auto [w, h] : { std::pair { 0u, 10u }, { 10u, 0u }, { 0u, 0u } }) {
        const sys::RgbaImage frame = render(model, w, h);
        EXPECT_EQ(frame.width, w);
        EXPECT_EQ(frame.height, h);
        EXPECT_TRUE(frame.pixels.empty());
    }
    const sys::RgbaImage one = render(model, 1, 1);
    ASSERT_EQ(one.pixels.size(), 4u);
    const std::uint8_t alpha = one.pixels[3];
    EXPECT_TRUE(alpha == 0 || alpha == 64 || alpha == 128 || alpha == 191 || alpha == 255) << int(alpha);
}

TEST(Rasterizer, DownsampleAveragesCoveredSamplesAndGradesAlpha)
{
    // Five output pixels with 0 to 4 covered samples; the covered ones hold 10, 11, 12, 13.
    const std::uint32_t width2 = 10;
    std::vector<float> depth(width2 * 2, 0.0f);
    std::vector<std::uint8_t> colour(width2 * 2 * 3, 0);
    const std::uint32_t samples[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    for (std::uint32_t pixel = 0; pixel < 5; ++pixel)
        for (std::uint32_t k = 0; k < pixel; ++k) {
            const std::size_t index = samples[k][1] * width2 + 2 * pixel + samples[k][0];
            depth[index] = 0.01f;
            colour[index * 3] = std::uint8_t(10 + k);
            colour[index * 3 + 1] = 255;
            colour[index * 3 + 2] = std::uint8_t(k);
        }
    const sys::RgbaImage image = skinview::downsample(depth, colour, 5, 1);
    const Rgba expected[5] = {
        {}, { 10, 255, 0, 64 }, { 10, 255, 0, 128 }, { 11, 255, 1, 191 }, { 11, 255, 1, 255 },
    };
    for (std::uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(test::pixel_at(image, x, 0), expected[x]) << x << " covered";
}

TEST(Rasterizer, TriangleKeepsTheEarlierOfEqualDepthsAndClampsToItsRectangle)
{
    std::vector<float> depth(64, 0.0f);
    std::vector<std::uint8_t> colour(64 * 3, 0);
    skinview::RenderBand band { depth, colour, 8, 0, 8 };
    const skinview::SkinTexture red_green = row_texture({ { 200, 0, 0, 255 }, { 0, 200, 0, 255 } });
    const skinview::SkinTexture blue = row_texture({ { 0, 0, 200, 255 }, { 0, 0, 200, 255 } });

    // u runs up to 2 across the buffer, but the rectangle ends at 1: only the red texel shows.
    skinview::rasterize_triangle(band, covering_triangle(), red_green, 0, 0, 1, 1, 1.0f);
    auto reversed = covering_triangle();
    std::swap(reversed[1], reversed[2]);
    skinview::rasterize_triangle(band, reversed, blue, 0, 0, 2, 1, 1.0f);
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(depth[i], 1.0f) << i;
        ASSERT_EQ(colour[i * 3], 200) << i;
        ASSERT_EQ(colour[i * 3 + 2], 0) << i;
    }

    // Nearer (larger 1/depth) wins, drawn in either winding, with the shade applied.
    for (auto& vertex : reversed)
        vertex.r = 2.0f, vertex.ur *= 2.0f, vertex.vr *= 2.0f;
    skinview::rasterize_triangle(band, reversed, blue, 0, 0, 2, 1, 0.5f);
    EXPECT_EQ(depth[27], 2.0f);
    EXPECT_EQ(colour[27 * 3 + 2], 100);
}

TEST(Rasterizer, BandDrawsOnlyItsOwnRows)
{
    std::vector<float> depth(16, 0.0f); // rows 2 and 3 of an 8-wide buffer
    std::vector<std::uint8_t> colour(16 * 3, 0);
    const skinview::SkinTexture red = row_texture({ { 200, 0, 0, 255 }, { 200, 0, 0, 255 } });
    skinview::ScreenTriangle triangle { &red, 0, 0, 2, 1, covering_triangle(), 1.0f };
    skinview::rasterize_band(depth, colour, 8, 1, 2, std::span(&triangle, 1));
    for (float d : depth)
        EXPECT_EQ(d, 1.0f);
}

namespace {

// The outer-layer rectangles of the 64 x 64 layout: hat; right pants, jacket, right sleeve;
// left pants; left sleeve.
constexpr std::uint32_t OUTER_LAYERS[4][4] = { { 32, 0, 32, 16 }, { 0, 32, 56, 16 }, { 0, 48, 16, 16 }, { 48, 48, 16, 16 } };

bool on_outer_layer(float u, float v)
{
    for (const auto& r : OUTER_LAYERS)
        if (u >= float(r[0]) && u < float(r[0] + r[2]) && v >= float(r[1]) && v < float(r[1] + r[3]))
            return true;
    return false;
}

// The test skin with every outer-layer texel opaque, each of its own colour.
sys::RgbaImage opaque_outer_skin()
{
    sys::RgbaImage skin = test::test_skin();
    for (const auto& r : OUTER_LAYERS)
        for (std::uint32_t y = r[1]; y < r[1] + r[3]; ++y)
            for (std::uint32_t x = r[0]; x < r[0] + r[2]; ++x)
                test::set_pixel(skin, x, y, { std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t(100 + (x + y) % 2 * 60), 255 });
    return skin;
}

// The frame drawn from the given triangle list, in one band.
sys::RgbaImage frame_of(const std::vector<skinview::ScreenTriangle>& triangles, std::uint32_t width, std::uint32_t height)
{
    std::vector<float> depth(std::size_t(width) * height * 4, 0.0f);
    std::vector<std::uint8_t> colour(depth.size() * 3, 0);
    sys::RgbaImage image = sys::RgbaImage::blank(width, height);
    skinview::BandPool one_band(1);
    skinview::rasterize_on(one_band, depth, colour, 2 * height, 2 * width, triangles, &image);
    return image;
}

} // namespace

TEST(Rasterizer, OpaqueOuterLayerLeavesOutTheBoxItHides)
{
    // Which base boxes stay in the list: a box is left out only while every face of its outer
    // layer that faces the camera shows a texel at every pixel.
    struct Case {
        const char* name;
        std::uint32_t hole_x, hole_y; // one outer-layer texel made a hole (alpha 25), or none
        int yaw;
        bool head_drawn;
    };
    const Case cases[] = {
        { "all opaque, front view", 0, 0, 25, false },
        { "all opaque, back view", 0, 0, 180, false },
        { "hole in the hat's front, front view", 44, 12, 25, true },
        { "hole in the hat's back, front view", 60, 12, 25, false },
        { "hole in the hat's back, back view", 60, 12, 180, true },
        { "hole in the hat's bottom", 52, 4, 25, false },
    };
    for (const Case& c : cases) {
        sys::RgbaImage skin = opaque_outer_skin();
        if (c.hole_x != 0)
            test::set_pixel(skin, c.hole_x, c.hole_y, { 255, 255, 255, 25 });
        const skinview::SkinModel model = model_of(std::move(skin), std::nullopt, float(c.yaw));
        bool head = false, other_base = false;
        for (const auto& triangle : skinview::build_triangles(model, 240, 330)) {
            if (on_outer_layer(triangle.start_u, triangle.start_v))
                continue;
            (triangle.start_v < 16 ? head : other_base) = true;
        }
        EXPECT_EQ(head, c.head_drawn) << c.name;
        EXPECT_FALSE(other_base) << c.name << ": the body, arms and legs lie under opaque layers";
    }
}

TEST(Rasterizer, LeavingOutHiddenBoxesChangesNoPixel)
{
    // A whole turn, a frame every three degrees with the idle animation running, at the
    // preview's size, a small one and the smallest: the frame without the hidden boxes is the
    // frame with them, sample for sample; and any band count gives the one-band frame.
    sys::RgbaImage holed = opaque_outer_skin();
    test::set_pixel(holed, 44, 12, { 255, 255, 255, 25 }); // the head drawn while it faces the camera
    const std::pair<const char*, sys::RgbaImage> skins[] = { { "opaque outer layers", opaque_outer_skin() }, { "a hole in the hat", std::move(holed) } };
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = { { 240, 323 }, { 61, 83 }, { 8, 8 } };
    std::vector<std::unique_ptr<skinview::FrameRenderer>> renderers;
    for (unsigned bands = 1; bands <= 6; ++bands)
        renderers.push_back(std::make_unique<skinview::FrameRenderer>(bands));
    for (const auto& [name, skin] : skins) {
        const skinview::SkinModel model = model_of(skin, test::test_cape());
        for (auto [width, height] : sizes)
            for (int degree = 0; degree < 360; degree += 3) {
                skinview::SkinModel frame = model;
                frame.turntable.yaw = float(degree - 180) * DEGREE;
                frame.turntable.clock = float(degree) / 60.0f;
                const auto all = skinview::build_triangles(frame, 2 * width, 2 * height, skinview::HiddenBoxes::Draw);
                const auto fewer = skinview::build_triangles(frame, 2 * width, 2 * height);
                const sys::RgbaImage expected = frame_of(all, width, height);
                ASSERT_TRUE(frame_of(fewer, width, height) == expected) << name << ", " << width << " x " << height << ", " << degree;
                if (degree % 45 != 0)
                    continue;
                for (auto& renderer : renderers)
                    ASSERT_TRUE(renderer->render(frame, width, height) == expected)
                        << name << ", " << width << " x " << height << ", " << degree << ", " << renderer->bands() << " bands";
            }
    }
}
