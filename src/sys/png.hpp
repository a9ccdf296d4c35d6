#pragma once
// Raster images in memory: 8-bit RGBA pixels, and PNG files decoded into them and encoded from
// them through libpng's simplified API. Thread-safe: pure functions over their arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/large_memory.hpp"
#include "sys/result.hpp"

namespace vexmor::sys {

// Rows top to bottom, four bytes per pixel R, G, B, A, straight (not premultiplied) alpha.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBytes pixels; // width * height * 4 bytes

    // A width x height image with every byte 0 (transparent black).
    [[nodiscard]] static RgbaImage blank(std::uint32_t width, std::uint32_t height);

    [[nodiscard]] std::uint8_t* pixel(std::uint32_t x, std::uint32_t y)
    {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    [[nodiscard]] const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const
    {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }

    bool operator==(const RgbaImage&) const = default;
};

namespace png {

// The decoder refuses images whose pixels would need more than this many bytes.
inline constexpr std::size_t DEFAULT_ALLOCATION_LIMIT = std::size_t(512) << 20;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size an image file's header declares, read without decoding any pixels; fails as
// `decode` does for a file that is not a PNG or whose header is unreadable.
[[nodiscard]] Result<ImageSize> read_size(std::string_view bytes);

// Decodes an image file held in memory, the format recognised from its first bytes (PNG is
// the one format known), converted to 8-bit RGBA whatever its own layout.
[[nodiscard]] Result<RgbaImage> decode(std::string_view bytes,
    std::size_t allocation_limit = DEFAULT_ALLOCATION_LIMIT);

// The bytes of a PNG file holding the image (8-bit RGBA).
[[nodiscard]] Result<std::string> encode(const RgbaImage& image);

// Nearest-neighbour resize: destination column i takes source column
// floor((i + 0.5) * source width / width), at most source width - 1, rows alike; each pixel is
// copied whole. A source with no pixels gives a transparent image of the new size.
[[nodiscard]] RgbaImage resize_nearest(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

} // namespace png
} // namespace vexmor::sys
