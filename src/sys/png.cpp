/*
 * Reads and writes PNG files through libpng's simplified png_image interface, and gives RgbaImage
 * its blank constructor and a nearest-neighbour resize. Both readers zero a png_image, guard it so
 * libpng's state is freed on every return, and check the signature and header with begin_read.
 * decode then checks that the RGBA buffer is within the limit before it asks libpng for the
 * pixels. encode calls libpng twice, first to measure and then to write, and errors carry libpng's
 * own message when it set one.
 */
#include "sys/png.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <png.h>

namespace vexmor::sys {

RgbaImage RgbaImage::blank(std::uint32_t width, std::uint32_t height)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    // The product is taken in size_t, so width * height * 4 cannot wrap at 32 bits.
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    return image;
}

namespace png {

namespace {

// The eight-byte signature that every PNG file starts with; anything else is refused before libpng
// sees it.
constexpr unsigned char PNG_SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

bool looks_like_png(std::string_view bytes)
{
    return bytes.size() >= sizeof(PNG_SIGNATURE)
        && std::memcmp(bytes.data(), PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) == 0;
}

// png_image owns libpng's internal state until png_image_free; every exit path must free it.
struct ImageGuard {
    png_image* image;
    ~ImageGuard() { png_image_free(image); }
};

std::string message_of(const png_image& image, std::string_view fallback)
{
    // libpng leaves the message empty on some failures, so the caller's fallback names the stage
    // that failed.
    if (image.message[0] != '\0')
        return std::string(image.message);
    return std::string(fallback);
}

// Reads the header into `image`, which the caller has zeroed and guards.
Result<void> begin_read(png_image& image, std::string_view bytes)
{
    if (!looks_like_png(bytes))
        return Error { "the image format could not be recognised" };
    // The simplified API refuses a png_image whose version field is not set, and needs the zeroed
    // opaque pointer the caller provides.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return error("couldn't decode the PNG image: {}", message_of(image, "unreadable header"));
    return ok();
}

} // namespace

Result<ImageSize> read_size(std::string_view bytes)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    ImageGuard guard { &image };
    TRY(begin_read(image, bytes));
    return ImageSize { image.width, image.height };
}

Result<RgbaImage> decode(std::string_view bytes, std::size_t allocation_limit)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    ImageGuard guard { &image };
    TRY(begin_read(image, bytes));

    // Requesting RGBA here, between the header and the pixels, makes libpng convert any palette,
    // grey or 16-bit layout to four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
    // Refuses zero sizes, a product that wrapped (size / 4 / width then differs from height), and
    // anything over the limit: 20000 x 20000 needs 1.6e9 bytes, more than the 512 MiB default.
    if (image.width == 0 || image.height == 0 || size / 4 / image.width != image.height || size > allocation_limit)
        return error("couldn't decode the PNG image: {} x {} pixels exceed the memory limit", image.width, image.height);

    RgbaImage result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(size);
    // A row stride of 0 lets libpng work out rows of width * 4 bytes, top to bottom; there is no
    // background and no colour map.
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr))
        return error("couldn't decode the PNG image: {}", message_of(image, "broken pixel data"));
    return result;
}

Result<std::string> encode(const RgbaImage& image)
{
    // A pixel vector that does not match the stated size is refused, so libpng never reads past
    // its end.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return Error { "couldn't encode the PNG image: the pixel data does not match its size" };

    png_image description;
    std::memset(&description, 0, sizeof(description));
    description.version = PNG_IMAGE_VERSION;
    description.width = image.width;
    description.height = image.height;
    description.format = PNG_FORMAT_RGBA;
    ImageGuard guard { &description };

    // First pass measures, second writes.
    png_alloc_size_t size = 0;
    // With a null buffer, libpng only stores the encoded size in `size`.
    if (!png_image_write_to_memory(&description, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return error("couldn't encode the PNG image: {}", message_of(description, "unknown failure"));
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&description, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return error("couldn't encode the PNG image: {}", message_of(description, "unknown failure"));
    // The second pass stores the size it actually wrote, which can be smaller than the first pass
    // measured.
    bytes.resize(size);
    return bytes;
}

RgbaImage resize_nearest(const RgbaImage& source, std::uint32_t width, std::uint32_t height)
{
    RgbaImage result = RgbaImage::blank(width, height);
    if (source.width == 0 || source.height == 0)
        return result;
    // floor((i + 0.5) * n / m) in exact integers: ((2i + 1) * n) / (2m).
    auto source_index = [](std::uint32_t i, std::uint32_t from, std::uint32_t to) {
        // A downscale from 3 to 2 gives column 0 for i = 0 (3 / 4) and column 2 for i = 1 (9 / 4);
        // an upscale from 2 to 5 gives column 1 for i = 4 (18 / 10).
        std::uint64_t index = (2 * std::uint64_t(i) + 1) * from / (2 * std::uint64_t(to));
        // Clamps to the last column or row; `from` is nonzero because empty sources returned
        // earlier.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(index, from - 1));
    };
    // Source columns are worked out once and reused for every row.
    std::vector<std::uint32_t> columns(width);
    for (std::uint32_t x = 0; x < width; ++x)
        columns[x] = source_index(x, source.width, width);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t sy = source_index(y, source.height, height);
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(result.pixel(x, y), source.pixel(columns[x], sy), 4);
    }
    return result;
}

} // namespace png
} // namespace vexmor::sys
