#pragma once
// The main window's lowest layer: a fixed dark-brown noise of 16 x 16 cells of 4 x 4 pixels,
// each a slightly different shade of one warm grey, repeating every 64 pixels. It comes from a
// fixed seed, so every run looks the same, and is generated once per window size.
// The pixel functions are pure and thread-safe.

#include <array>
#include <cstdint>
#include <vector>

#include "sys/png.hpp"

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
[[nodiscard]] RgbaImage texture(std::uint32_t width, std::uint32_t height);

// A window size in logical pixels as the texture's pixel size: truncated toward zero,
// saturating (negative and NaN give 0).
[[nodiscard]] std::uint32_t pixel_extent(float logical);

} // namespace vexmor::scene
