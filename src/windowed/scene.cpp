#include "windowed/scene.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "windowed/widgets.hpp"

namespace vexmor::scene {

namespace {

// Numerical Recipes' linear congruential generator, on 32-bit words.
constexpr std::uint32_t SEED = 0xD1470016u;
constexpr std::uint32_t next(std::uint32_t x) { return x * 1664525u + 1013904223u; }

// The scene is dimmed to 30 % of the cell colour so that the cards over it stand out.
constexpr float DIM = 0.3f;

constexpr std::size_t CACHE_LIMIT = 12;

std::map<std::pair<std::uint32_t, std::uint32_t>, ui::SharedImage>& cache()
{
    thread_local std::map<std::pair<std::uint32_t, std::uint32_t>, ui::SharedImage> images;
    return images;
}

std::uint8_t channel(float value)
{
    return static_cast<std::uint8_t>(std::clamp(value * DIM, 0.0f, 255.0f));
}

} // namespace

std::array<CellColor, 256> cell_table()
{
    std::array<CellColor, 256> cells {};
    std::uint32_t x = SEED;
    for (auto& cell : cells) {
        x = next(x);
        float unit = static_cast<float>(x >> 8) * 0x1p-24f;
        float shade = 0.92f + 0.16f * unit;
        cell = { 124.0f * shade, 117.0f * shade, 105.0f * shade };
    }
    return cells;
}

sys::RgbaImage texture(std::uint32_t width, std::uint32_t height)
{
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    auto cells = cell_table();
    // One row of the pattern per cell row, expanded once and copied into every matching row.
    std::array<std::vector<std::uint8_t>, CELLS_PER_SIDE> rows;
    for (int cell_row = 0; cell_row < CELLS_PER_SIDE; ++cell_row) {
        auto& row = rows[static_cast<size_t>(cell_row)];
        row.resize(static_cast<size_t>(width) * 4);
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& cell = cells[static_cast<size_t>(cell_row * CELLS_PER_SIDE + (x / CELL_PIXELS) % CELLS_PER_SIDE)];
            auto* pixel = &row[static_cast<size_t>(x) * 4];
            pixel[0] = channel(cell.red);
            pixel[1] = channel(cell.green);
            pixel[2] = channel(cell.blue);
            pixel[3] = 255;
        }
    }
    sys::RgbaImage image { width, height, sys::PixelBytes(static_cast<size_t>(width) * height * 4) };
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto& row = rows[(y / CELL_PIXELS) % CELLS_PER_SIDE];
        std::copy(row.begin(), row.end(), image.pixel(0, y));
    }
    return image;
}

std::uint32_t pixel_extent(float logical)
{
    if (!(logical > 0.0f))
        return 0;
    if (logical >= 4294967295.0f)
        return UINT32_MAX;
    return static_cast<std::uint32_t>(logical);
}

std::optional<ui::SharedImage> cached_image(std::uint32_t width, std::uint32_t height)
{
    auto found = cache().find({ width, height });
    if (found == cache().end())
        return std::nullopt;
    return found->second;
}

void cache_image(std::uint32_t width, std::uint32_t height, ui::SharedImage image)
{
    auto& images = cache();
    if (images.size() > CACHE_LIMIT)
        images.clear();
    images[{ width, height }] = std::move(image);
}

std::size_t cached_count()
{
    return cache().size();
}

ui::Element background(float width, float height)
{
    auto w = pixel_extent(width);
    auto h = pixel_extent(height);
    auto image = cached_image(w, h);
    if (!image) {
        // The pattern repeats every CELLS_PER_SIDE cells across and down: the image keeps one
        // period of it, and the renderer repeats that over the whole size, so that a start or
        // a resize does not first build a picture as large as the window.
        constexpr std::uint32_t PERIOD = CELLS_PER_SIDE * CELL_PIXELS;
        const std::uint32_t width_px = std::max(w, 1u);
        const std::uint32_t height_px = std::max(h, 1u);
        auto tile = widgets::to_render_image(texture(std::min(width_px, PERIOD), std::min(height_px, PERIOD)));
        image = ui::RenderImage::create_tiled(width_px, height_px, tile->width(), tile->height(), tile->bgra());
        cache_image(w, h, *image);
    }
    return ui::img(std::move(*image)).at(0, 0).size(width, height);
}

} // namespace vexmor::scene
