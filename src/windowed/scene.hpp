#pragma once
// The main window's lowest layer: a fixed dark-brown noise of 16 x 16 cells of 4 x 4 pixels,
// each a slightly different shade of one warm grey, repeating every 64 pixels. It comes from a
// fixed seed, so every run looks the same. The element holds one period of it, which the
// renderer repeats over the window.
// The pixel functions are pure and thread-safe; the element and its cache belong to the
// rendering (main) thread: each thread has its own cache.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sys/png.hpp"
#include "ui/element.hpp"
#include "ui/image.hpp"

namespace vexmor::scene {

struct CellColor {
    float red;
    float green;
    float blue;
};

inline constexpr int CELLS_PER_SIDE = 16;
inline constexpr int CELL_PIXELS = 4;

// The 256 cell colours in row-major order, values 0 to 255.
[[nodiscard]] std::array<CellColor, 256> cell_table();

// The opaque texture of max(width, 1) x max(height, 1) pixels.
[[nodiscard]] sys::RgbaImage texture(std::uint32_t width, std::uint32_t height);

// A window size in logical pixels as the texture's pixel size: truncated toward zero,
// saturating (negative and NaN give 0).
[[nodiscard]] std::uint32_t pixel_extent(float logical);

// The scene as an image element at (0, 0) of exactly width x height logical pixels, a tiled
// image of the texture's first period; it is made at the first render of each size and reused
// from the cache after.
[[nodiscard]] ui::Element background(float width, float height);

// The calling thread's cache of textures by pixel size.
[[nodiscard]] std::optional<ui::SharedImage> cached_image(std::uint32_t width, std::uint32_t height);
// Stores a texture; a cache that already holds more than 12 is emptied first, so a window
// dragged through many sizes keeps at most 13.
void cache_image(std::uint32_t width, std::uint32_t height, ui::SharedImage image);
// Number of cached textures (for tests).
[[nodiscard]] std::size_t cached_count();

} // namespace vexmor::scene
