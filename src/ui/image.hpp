#pragma once
// Raster images shown by image elements: premultiplied BGRA pixels (bytes B, G, R, A per pixel,
// rows top to bottom, no padding) behind a shared pointer. Each image takes a fresh id from a
// process-wide counter; windows keep one texture per id until the image is released from them
// (Window::drop_image) or the window closes. Creating and reading images is thread-safe; the
// pixels of an image never change after creation.

#include <cstdint>
#include <memory>
#include <vector>

namespace vexmor::ui {

class RenderImage {
public:
    // Takes the buffer over; it must hold exactly width x height x 4 bytes. Any thread.
    static std::shared_ptr<RenderImage> create(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra);

    std::uint64_t id() const { return m_id; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    const std::vector<std::uint8_t>& bgra() const { return m_bgra; }
    // The pixels with straight (not premultiplied) alpha, BGRA order; for renderers and
    // window icons that blend straight alpha.
    std::vector<std::uint8_t> straight_bgra() const;

    RenderImage(std::uint64_t id, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra);

private:
    std::uint64_t m_id;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint8_t> m_bgra;
};

using SharedImage = std::shared_ptr<RenderImage>;

} // namespace vexmor::ui
