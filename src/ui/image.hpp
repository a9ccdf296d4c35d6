#pragma once
// Raster images shown by image elements: pixels behind a shared pointer, rows top to bottom, no
// padding, four bytes a pixel, either premultiplied BGRA (bytes B, G, R, A) or straight RGBA
// (bytes R, G, B, A, as a rasteriser writes them). A tiled image keeps the pixels of one tile,
// repeated from its top left corner over the whole image. Each image takes a fresh id from a
// process-wide counter; windows keep one texture per id until the image is released from them
// (Window::drop_image) or the window closes. Images of one sequence (the frames of a live
// preview) share one texture instead, which each newer frame overwrites in place. Creating and
// reading images is thread-safe; the pixels of an image never change after creation.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sys/large_memory.hpp"

namespace vexmor::ui {

enum class PixelLayout : std::uint8_t {
    PremultipliedBgra,
    StraightRgba,
};

// Frames shown one after another in one place. Any thread.
class ImageSequence {
public:
    static std::shared_ptr<ImageSequence> create();
    std::uint64_t id() const { return m_id; }
    // The id of the sequence's newest image.
    std::uint64_t latest() const { return m_latest.load(); }

    explicit ImageSequence(std::uint64_t id)
        : m_id(id)
    {
    }

private:
    friend class RenderImage;
    std::uint64_t m_id;
    std::atomic<std::uint64_t> m_latest { 0 };
};

class RenderImage {
public:
    // Takes the buffer over; it must hold exactly width x height x 4 bytes. Any thread.
    static std::shared_ptr<RenderImage> create(std::uint32_t width, std::uint32_t height, sys::PixelBytes bgra);
    // A straight-alpha RGBA picture, the newest frame of `sequence` when one is given.
    static std::shared_ptr<RenderImage> create_straight(std::uint32_t width, std::uint32_t height, sys::PixelBytes rgba,
        std::shared_ptr<ImageSequence> sequence = {});

    // A premultiplied BGRA tile of tile_width x tile_height pixels, repeated from the top left
    // corner over width x height: a picture with a short period, kept and handed to the
    // renderer one tile large instead of whole. Any thread.
    static std::shared_ptr<RenderImage> create_tiled(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
        std::uint32_t tile_height, sys::PixelBytes bgra);

    std::uint64_t id() const { return m_id; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // The size of what bgra() holds: the whole image's, or one tile's.
    std::uint32_t tile_width() const { return m_tile_width; }
    std::uint32_t tile_height() const { return m_tile_height; }
    bool tiled() const { return m_tile_width != m_width || m_tile_height != m_height; }
    PixelLayout layout() const { return m_layout; }
    const ImageSequence* sequence() const { return m_sequence.get(); }
    // The pixels in the image's own layout (one tile's for a tiled image).
    const sys::PixelBytes& bgra() const { return m_bgra; }
    // The pixels with straight (not premultiplied) alpha, BGRA order; for renderers and
    // window icons that blend straight alpha.
    sys::PixelBytes straight_bgra() const;

    RenderImage(std::uint64_t id, std::uint32_t width, std::uint32_t height, sys::PixelBytes bgra);

private:
    std::uint64_t m_id;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_tile_width;
    std::uint32_t m_tile_height;
    sys::PixelBytes m_bgra;
    PixelLayout m_layout = PixelLayout::PremultipliedBgra;
    std::shared_ptr<ImageSequence> m_sequence;
};

using SharedImage = std::shared_ptr<RenderImage>;
using SharedImageSequence = std::shared_ptr<ImageSequence>;

} // namespace vexmor::ui
