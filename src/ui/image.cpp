/*
 * Builds images and sequences and converts pixels back to straight alpha. Images and sequences
 * draw ids from one counter. A tiled image is first built at tile size, then given its full
 * logical size. A straight image can mark itself as the newest frame of a sequence.
 */
#include "ui/image.hpp"

#include <algorithm>
#include <atomic>

#include "sys/errors.hpp"

namespace vexmor::ui {

namespace {
// Shared by images and sequences, so no image id equals a sequence id, and 0 is never handed out.
std::atomic<std::uint64_t> next_image_id { 1 };
}

RenderImage::RenderImage(std::uint64_t id, std::uint32_t width, std::uint32_t height, sys::PixelBytes bgra)
    : m_id(id)
    , m_width(width)
    , m_height(height)
    , m_tile_width(width)
    , m_tile_height(height)
    , m_bgra(std::move(bgra))
{
}

std::shared_ptr<RenderImage> RenderImage::create(std::uint32_t width, std::uint32_t height, sys::PixelBytes bgra)
{
    VEXMOR_ASSERT(bgra.size() == std::size_t(width) * height * 4 && "image buffer of the wrong size");
    return std::make_shared<RenderImage>(next_image_id.fetch_add(1), width, height, std::move(bgra));
}

std::shared_ptr<RenderImage> RenderImage::create_tiled(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
    std::uint32_t tile_height, sys::PixelBytes bgra)
{
    VEXMOR_ASSERT(tile_width > 0 && tile_height > 0 && tile_width <= width && tile_height <= height && "a tile larger than its image");
    // The size check in create runs against the tile, and the tile fields keep the tile size; only
    // the logical size grows.
    auto image = create(tile_width, tile_height, std::move(bgra));
    image->m_width = width;
    image->m_height = height;
    return image;
}

std::shared_ptr<ImageSequence> ImageSequence::create()
{
    return std::make_shared<ImageSequence>(next_image_id.fetch_add(1));
}

std::shared_ptr<RenderImage> RenderImage::create_straight(std::uint32_t width, std::uint32_t height, sys::PixelBytes rgba,
    std::shared_ptr<ImageSequence> sequence)
{
    auto image = create(width, height, std::move(rgba));
    image->m_layout = PixelLayout::StraightRgba;
    if (sequence) {
        sequence->m_latest.store(image->id());
        image->m_sequence = std::move(sequence);
    }
    return image;
}

sys::PixelBytes RenderImage::straight_bgra() const
{
    sys::PixelBytes straight(m_bgra);
    // Straight RGBA needs only R and B swapped to become BGRA.
    if (m_layout == PixelLayout::StraightRgba) {
        for (std::size_t i = 0; i < straight.size(); i += 4)
            std::swap(straight[i], straight[i + 2]);
        return straight;
    }
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        unsigned a = straight[i + 3];
        // Zero alpha is skipped to avoid dividing by zero; at 255 the channels already equal their
        // straight values.
        if (a == 255 || a == 0)
            continue;
        for (int c = 0; c < 3; ++c)
            straight[i + c] = std::uint8_t(std::min(255u, (unsigned(straight[i + c]) * 255 + a / 2) / a));
    }
    return straight;
}

} // namespace vexmor::ui
