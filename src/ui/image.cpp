#include "ui/image.hpp"

#include <atomic>

#include "sys/errors.hpp"

namespace vexmor::ui {

namespace {
std::atomic<std::uint64_t> next_image_id { 1 };
}

RenderImage::RenderImage(std::uint64_t id, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra)
    : m_id(id)
    , m_width(width)
    , m_height(height)
    , m_bgra(std::move(bgra))
{
}

std::shared_ptr<RenderImage> RenderImage::create(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra)
{
    VEXMOR_ASSERT(bgra.size() == std::size_t(width) * height * 4 && "image buffer of the wrong size");
    return std::make_shared<RenderImage>(next_image_id.fetch_add(1), width, height, std::move(bgra));
}

} // namespace vexmor::ui
