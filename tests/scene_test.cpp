/*
 * Tests the generated background scene: the seeded colour table, the RGBA texture built from it,
 * the float-to-pixel size conversion and the cached background element that shows the texture. The
 * texture is a 16 x 16 grid of 4-pixel cells, so it repeats every 64 pixels, and each channel is a
 * cell colour times 0.3, truncated. The background tests paint through an offscreen window and
 * count its cached images on a fresh thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "ui/offscreen.hpp"
#include "windowed/scene.hpp"

using namespace vexmor;

namespace {

// Channels are held as int so that comparisons and failure messages show numbers rather than
// characters.
struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

// Reads the four channels in RGBA order, starting at the address the image gives for (x, y).
Pixel pixel_at(const sys::RgbaImage& image, std::uint32_t x, std::uint32_t y)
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
    // Dimmed, these give pixel (0, 0): 117.27 × 0.3 = 35.18 → 35, 110.65 → 33, 99.31 → 29.
    EXPECT_FLOAT_EQ(cells[0].red, 117.27467f);
    EXPECT_FLOAT_EQ(cells[0].green, 110.65433f);
    EXPECT_FLOAT_EQ(cells[0].blue, 99.30516f);
    // This puts cell 1's red near 132.84, and 132.84 × 0.3 = 39.85 gives the 39 expected at (4,
    // 0).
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
    // 60 / 4 = 15 in both directions, which is cell 255.
    EXPECT_EQ(pixel_at(pixels, 60, 60), (Pixel { 37, 35, 31, 255 })) << "last cell";
    EXPECT_EQ(pixel_at(pixels, 64, 0), pixel_at(pixels, 0, 0)) << "repeats every 64 pixels";
    // 129 mod 64 = 1 and 69 mod 64 = 5, so this is the pixel at (1, 5).
    EXPECT_EQ(pixel_at(pixels, 129, 69), pixel_at(pixels, 1, 5));

    auto cells = scene::cell_table();
    auto dim = [](float v) { return int(v * 0.3f); };
    // Pixel (0, 4) is the first cell of row 1, which is cells[16].
    EXPECT_EQ(pixel_at(pixels, 0, 4), (Pixel { dim(cells[16].red), dim(cells[16].green), dim(cells[16].blue), 255 }))
        << "cell row 1";
}

TEST(SceneTexture, EveryCellLiesInTheWarmGreyRange)
{
    auto pixels = scene::texture(64, 64);
    for (std::uint32_t cell = 0; cell < 256; ++cell) {
        // Cell 17, for example, is checked at (4, 4).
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

// NaN and negative extents give 0, and values above the 32-bit range give UINT32_MAX.
TEST(ScenePixelExtent, TruncatesAndSaturates)
{
    EXPECT_EQ(scene::pixel_extent(800.9f), 800u);
    EXPECT_EQ(scene::pixel_extent(0.0f), 0u);
    EXPECT_EQ(scene::pixel_extent(-3.5f), 0u);
    EXPECT_EQ(scene::pixel_extent(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(scene::pixel_extent(1e20f), UINT32_MAX);
}

TEST(SceneBackground, ElementShowsTheTextureAtTheRequestedSize)
{
    // The image is sized by pixel_extent, and the style keeps the unrounded floats.
    auto element = scene::background(800.9f, 20.2f);
    ASSERT_NE(element.image(), nullptr);
    EXPECT_EQ(element.image()->width(), 800u);
    EXPECT_EQ(element.image()->height(), 20u);
    EXPECT_EQ(element.style().left, 0.0f);
    EXPECT_EQ(element.style().top, 0.0f);
    EXPECT_EQ(element.style().width.value, 800.9f);
    EXPECT_EQ(element.style().height.value, 20.2f);
    // Opaque pixels keep their values through premultiplication; only the order is BGRA.
    const auto& bgra = element.image()->bgra();
    EXPECT_EQ((std::vector<int> { bgra[0], bgra[1], bgra[2], bgra[3] }), (std::vector<int> { 29, 33, 35, 255 }));

    auto empty = scene::background(0, 0);
    EXPECT_EQ(empty.image()->width(), 1u);
    EXPECT_EQ(empty.image()->height(), 1u);
    // A zero size is still cached, under its 0 × 0 key.
    EXPECT_TRUE(scene::cached_image(0, 0).has_value());
}

TEST(SceneBackground, PaintedItShowsTheWholeTextureThoughItKeepsOnePeriod)
{
    // 150 x 100 is more than two periods across and one and a half down.
    constexpr std::uint32_t W = 150, H = 100;
    auto element = scene::background(float(W), float(H));
    ASSERT_NE(element.image(), nullptr);
    // The image is smaller than 150 × 100 pixels, yet every painted pixel must still match the
    // full texture.
    EXPECT_LT(element.image()->bgra().size(), std::size_t(W) * H * 4) << "the image holds one period, not the whole";
    ui::Offscreen screen({ float(W), float(H) });
    screen.show([&](ui::Window&, ui::App&) { return scene::background(float(W), float(H)); });
    auto texture = scene::texture(W, H);
    std::size_t differing = 0;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            Pixel expected = pixel_at(texture, x, y);
            ui::Color shown = screen.window().pixel(int(x), int(y));
            differing += Pixel { shown.r, shown.g, shown.b, shown.a } == expected ? 0 : 1;
        }
    EXPECT_EQ(differing, 0u);
}

TEST(SceneBackground, CacheReusesImagesAndEmptiesBeforeAFourteenthSize)
{
    // The cache is per thread: a fresh thread starts empty.
    std::thread([] {
        auto first = scene::background(100, 50).image();
        // 100.7 × 50.2 truncates to 100 × 50, so it is the same cache key.
        EXPECT_EQ(scene::background(100.7f, 50.2f).image(), first) << "same pixel size, same image";
        for (std::uint32_t i = 1; i < 13; ++i)
            (void)scene::background(100.0f + float(i), 50);
        // This is the first size plus twelve more.
        EXPECT_EQ(scene::cached_count(), 13u);
        EXPECT_EQ(scene::background(100, 50).image(), first) << "still cached";

        (void)scene::background(300, 300);
        EXPECT_EQ(scene::cached_count(), 1u) << "the 14th size emptied the cache first";
        auto again = scene::background(100, 50).image();
        EXPECT_NE(again, first) << "an earlier size is generated anew";
        EXPECT_NE(again->id(), first->id());
        // The regenerated image gets a new id but has the same pixels.
        EXPECT_EQ(again->bgra(), first->bgra());
    }).join();
}
