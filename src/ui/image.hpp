#pragma once
// Raster images shown by image elements: pixels behind a shared pointer, rows top to bottom, no
// padding, four bytes a pixel, either premultiplied BGRA (bytes B, G, R, A) or straight RGBA
// (bytes R, G, B, A, as a rasteriser writes them). Each image takes a fresh id from a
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

    std::uint64_t id() const { return m_id; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    PixelLayout layout() const { return m_layout; }
    const ImageSequence* sequence() const { return m_sequence.get(); }
    // The pixels in the image's own layout.
    const sys::PixelBytes& bgra() const { return m_bgra; }
    // The pixels with straight (not premultiplied) alpha, BGRA order; for renderers and
    // window icons that blend straight alpha.
    sys::PixelBytes straight_bgra() const;

    RenderImage(std::uint64_t id, std::uint32_t width, std::uint32_t height, sys::PixelBytes bgra);

private:
    std::uint64_t m_id;
    std::uint32_t m_width;
    std::uint32_t m_height;
    sys::PixelBytes m_bgra;
    PixelLayout m_layout = PixelLayout::PremultipliedBgra;
    std::shared_ptr<ImageSequence> m_sequence;
};

using SharedImage = std::shared_ptr<RenderImage>;
using SharedImageSequence = std::shared_ptr<ImageSequence>;

} // namespace vexmor::ui
