/*
 * Tests sys::png on RgbaImage: encoding followed by decoding gives back the same pixels, other PNG
 * layouts decode to RGBA, bad bytes and a too-small byte limit fail with a non-empty text, and
 * nearest-neighbour resizing picks the pixels listed. numbered_image fills test pixels with a byte
 * pattern, while grey_alpha_png builds input with libpng directly, so decode also sees files that
 * encode did not write.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <png.h>

#include "sys/png.hpp"

using namespace vexmor;

namespace {

// Byte i holds (i * 7 + 3) mod 256, so the first bytes read 3, 10, 17, 24 and a shifted or swapped
// channel breaks the comparison.
sys::RgbaImage numbered_image(std::uint32_t width, std::uint32_t height)
{
    sys::RgbaImage image = sys::RgbaImage::blank(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

// A PNG file in a layout other than RGBA (grey with alpha), written with libpng directly.
std::string grey_alpha_png(std::uint32_t width, std::uint32_t height, std::uint8_t grey, std::uint8_t alpha)
{
    png_image description;
    // libpng's simplified API needs the whole png_image zeroed before version and the other fields
    // are set.
    std::memset(&description, 0, sizeof(description));
    description.version = PNG_IMAGE_VERSION;
    description.width = width;
    description.height = height;
    description.format = PNG_FORMAT_GA;
    std::vector<std::uint8_t> pixels;
    // Two bytes per pixel, grey then alpha, as PNG_FORMAT_GA lays them out.
    for (std::uint32_t i = 0; i < width * height; ++i) {
        pixels.push_back(grey);
        pixels.push_back(alpha);
    }
    png_alloc_size_t size = 0;
    // With a null buffer libpng only stores the needed byte count in size.
    png_image_write_to_memory(&description, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    // The second call writes into a buffer of that count and sets size to the bytes it used.
    EXPECT_TRUE(png_image_write_to_memory(&description, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    png_image_free(&description);
    // Trims the string to what was actually written.
    bytes.resize(size);
    return bytes;
}

} // namespace

TEST(Png, EncodedImageDecodesToTheSamePixels)
{
    // The sizes cover the smallest image, a square, and one whose width and height differ, so
    // swapped dimensions would show.
    for (auto [w, h] : { std::pair { 1u, 1u }, { 64u, 64u }, { 13u, 7u } }) {
        sys::RgbaImage image = numbered_image(w, h);
        auto bytes = sys::png::encode(image);
        ASSERT_TRUE(bytes.ok()) << bytes.error_text();
        auto decoded = sys::png::decode(*bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error_text();
        EXPECT_EQ(*decoded, image) << w << " x " << h;
    }
}

TEST(Png, OtherPixelLayoutsBecomeRgba)
{
    // Decoding grey 200 with alpha 77 must repeat the grey into red, green and blue and keep the
    // alpha, giving 200, 200, 200, 77.
    auto decoded = sys::png::decode(grey_alpha_png(3, 2, 200, 77));
    ASSERT_TRUE(decoded.ok()) << decoded.error_text();
    ASSERT_EQ(decoded->width, 3u);
    ASSERT_EQ(decoded->height, 2u);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            const std::uint8_t* p = decoded->pixel(x, y);
            // Copied into int vectors so a failure prints numbers rather than raw bytes.
            EXPECT_EQ((std::vector<int> { p[0], p[1], p[2], p[3] }), (std::vector<int> { 200, 200, 200, 77 }));
        }
}

TEST(Png, UndecodableBytesFailWithATextInsteadOfAnImage)
{
    // A valid 16 x 16 file whose prefixes make the truncated cases below.
    std::string good = sys::png::encode(numbered_image(16, 16)).release_value();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "empty", "" },
        { "not an image", "GIF89a and something" },
        { "signature only", good.substr(0, 8) },
        { "cut in the pixel data", good.substr(0, good.size() / 2) },
    };
    for (const auto& c : cases) {
        auto decoded = sys::png::decode(c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        // A failure must always carry a readable reason.
        EXPECT_FALSE(decoded.error_text().empty()) << c.name;
    }
}

TEST(Png, ImageLargerThanTheAllocationLimitIsRefused)
{
    std::string bytes = sys::png::encode(sys::RgbaImage::blank(32, 32)).release_value();
    // The second argument limits decoding to that many bytes: 32 * 32 * 4 = 4096 fits the image
    // exactly and passes, while 4095 is refused.
    EXPECT_TRUE(sys::png::decode(bytes, 32 * 32 * 4).ok());
    EXPECT_FALSE(sys::png::decode(bytes, 32 * 32 * 4 - 1).ok());
}

TEST(Png, NearestResizeSamplesPixelCentres)
{
    // A 3-pixel row stretched to 7: centres (i + 0.5) * 3 / 7 pick 0,0,1,1,1,2,2.
    sys::RgbaImage row = sys::RgbaImage::blank(3, 1);
    for (std::uint8_t x = 0; x < 3; ++x)
        row.pixel(x, 0)[0] = x + 1;
    // The output has two rows, yet its row 1 still samples the single source row: centre 1.5 * 1 /
    // 2 = 0.75 falls in row 0.
    sys::RgbaImage wide = sys::png::resize_nearest(row, 7, 2);
    std::vector<int> picked;
    for (std::uint32_t x = 0; x < 7; ++x)
        picked.push_back(wide.pixel(x, 1)[0]);
    EXPECT_EQ(picked, (std::vector<int> { 1, 1, 2, 2, 2, 3, 3 }));

    // Halving keeps every second pixel starting at the second: centre of 0..1 is 1.
    sys::RgbaImage square = numbered_image(4, 4);
    sys::RgbaImage half = sys::png::resize_nearest(square, 2, 2);
    // At half size, output centre 0.5 maps to source 0.5 * 2 = 1 and output 1.5 maps to 3, hence
    // pixels (1,1) and (3,3).
    EXPECT_EQ(std::memcmp(half.pixel(0, 0), square.pixel(1, 1), 4), 0);
    EXPECT_EQ(std::memcmp(half.pixel(1, 1), square.pixel(3, 3), 4), 0);

    // An empty source cannot be sampled, so the result is a blank image of the requested size.
    EXPECT_EQ(sys::png::resize_nearest(sys::RgbaImage {}, 2, 3), sys::RgbaImage::blank(2, 3));
}
