#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene.hpp"

using namespace vexmor;

namespace {

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const auto* p = image.pixel(x, y);
    return { p[0], p[1], p[2], p[3] };
}

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

} // namespace

TEST(SceneCells, MatchTheSeededGenerator)
{
    auto cells = scene::cell_table();
    EXPECT_FLOAT_EQ(cells[0].red, 117.27467f);
    EXPECT_FLOAT_EQ(cells[0].green, 110.65433f);
    EXPECT_FLOAT_EQ(cells[0].blue, 99.30516f);
    EXPECT_FLOAT_EQ(cells[1].red / 124.0f, 1.0712674f);
}

TEST(SceneTexture, PixelsAreTheDimmedCellColours)
{
    const std::uint32_t w = 130, h = 70;
    auto pixels = scene::texture(w, h);
    ASSERT_EQ(pixels.width, w);
    ASSERT_EQ(pixels.height, h);
    ASSERT_EQ(pixels.pixels.size(), size_t(w) * h * 4);
    EXPECT_EQ(pixel_at(pixels, 0, 0), (Pixel { 35, 33, 29, 255 }));
    EXPECT_EQ(pixel_at(pixels, 3, 3), (Pixel { 35, 33, 29, 255 }));
    EXPECT_EQ(pixel_at(pixels, 4, 0), (Pixel { 39, 37, 33, 255 })) << "cell column 1";
    EXPECT_EQ(pixel_at(pixels, 60, 60), (Pixel { 37, 35, 31, 255 })) << "last cell";
    EXPECT_EQ(pixel_at(pixels, 64, 0), pixel_at(pixels, 0, 0)) << "repeats every 64 pixels";
    EXPECT_EQ(pixel_at(pixels, 129, 69), pixel_at(pixels, 1, 5));

    auto cells = scene::cell_table();
    auto dim = [](float v) { return int(v * 0.3f); };
    EXPECT_EQ(pixel_at(pixels, 0, 4), (Pixel { dim(cells[16].red), dim(cells[16].green), dim(cells[16].blue), 255 }))
        << "cell row 1";
}

TEST(SceneTexture, EveryCellLiesInTheWarmGreyRange)
{
    auto pixels = scene::texture(64, 64);
    for (std::uint32_t cell = 0; cell < 256; ++cell) {
        auto p = pixel_at(pixels, (cell % 16) * 4, (cell / 16) * 4);
        EXPECT_TRUE(p.r >= 34 && p.r <= 40 && p.g >= 32 && p.g <= 37 && p.b >= 28 && p.b <= 34 && p.a == 255)
            << "cell " << cell << " " << p;
    }
}

TEST(SceneTexture, EmptySizeGivesOnePixel)
{
    auto pixels = scene::texture(0, 0);
    ASSERT_EQ(pixels.width, 1u);
    ASSERT_EQ(pixels.height, 1u);
    EXPECT_EQ(pixel_at(pixels, 0, 0), (Pixel { 35, 33, 29, 255 }));
}

TEST(ScenePixelExtent, TruncatesAndSaturates)
{
    EXPECT_EQ(scene::pixel_extent(800.9f), 800u);
    EXPECT_EQ(scene::pixel_extent(0.0f), 0u);
    EXPECT_EQ(scene::pixel_extent(-3.5f), 0u);
    EXPECT_EQ(scene::pixel_extent(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(scene::pixel_extent(1e20f), UINT32_MAX);
}
