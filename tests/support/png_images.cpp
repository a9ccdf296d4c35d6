#include "support/png_images.hpp"

#include <stdexcept>

namespace vexmor::test {

sys::RgbaImage filled_image(std::uint32_t width, std::uint32_t height, Rgba colour)
{
    sys::RgbaImage image = sys::RgbaImage::blank(width, height);
    fill_rect(image, 0, 0, width, height, colour);
    return image;
}

Rgba pixel_at(const sys::RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = image.pixel(x, y);
    return Rgba { p[0], p[1], p[2], p[3] };
}

void set_pixel(sys::RgbaImage& image, std::uint32_t x, std::uint32_t y, Rgba colour)
{
    std::uint8_t* p = image.pixel(x, y);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
}

void fill_rect(sys::RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, Rgba colour)
{
    for (std::uint32_t row = y; row < y + height; ++row)
        for (std::uint32_t column = x; column < x + width; ++column)
            set_pixel(image, column, row, colour);
}

std::string png_file(const sys::RgbaImage& image)
{
    auto bytes = sys::png::encode(image);
    if (!bytes.ok())
        throw std::runtime_error(bytes.error_text());
    return bytes.release_value();
}

sys::RgbaImage test_skin()
{
    const Rgba face { 230, 180, 140, 255 };
    const Rgba hair { 110, 70, 30, 255 };
    const Rgba eye_white { 255, 255, 255, 255 };
    const Rgba eye { 40, 60, 200, 255 };
    const Rgba mouth { 150, 80, 70, 255 };
    const Rgba shirt { 40, 120, 220, 255 };
    const Rgba sleeve { 20, 80, 170, 255 };
    const Rgba trousers { 60, 50, 140, 255 };
    const Rgba shoes { 90, 90, 90, 255 };

    sys::RgbaImage skin = sys::RgbaImage::blank(64, 64);
    // Head (8 x 8 x 8 at 0, 0): every side skin-coloured, the top and back covered in hair.
    fill_rect(skin, 0, 0, 32, 16, face);
    fill_rect(skin, 8, 0, 8, 8, hair);   // top
    fill_rect(skin, 24, 8, 8, 8, hair);  // back
    fill_rect(skin, 0, 8, 8, 3, hair);   // right side, upper part
    fill_rect(skin, 16, 8, 8, 3, hair);  // left side, upper part
    fill_rect(skin, 8, 8, 8, 2, hair);   // fringe on the face
    fill_rect(skin, 9, 11, 2, 1, eye_white);
    fill_rect(skin, 10, 11, 1, 1, eye);
    fill_rect(skin, 13, 11, 2, 1, eye_white);
    fill_rect(skin, 13, 11, 1, 1, eye);
    fill_rect(skin, 11, 14, 2, 1, mouth);
    // Hat layer (32, 0): only a hair rim around the top of the head.
    fill_rect(skin, 40, 0, 8, 8, hair);
    fill_rect(skin, 32, 8, 32, 1, hair);

    // Right leg (0, 16) and left leg (16, 48): trousers with shoes at the bottom.
    fill_rect(skin, 0, 16, 16, 16, trousers);
    fill_rect(skin, 0, 29, 16, 3, shoes);
    fill_rect(skin, 16, 48, 16, 16, trousers);
    fill_rect(skin, 16, 61, 16, 3, shoes);
    // Body (16, 16).
    fill_rect(skin, 16, 16, 24, 16, shirt);
    // Right arm (40, 16) and left arm (32, 48): short sleeves, then bare arms and hands.
    fill_rect(skin, 40, 16, 16, 16, face);
    fill_rect(skin, 40, 16, 16, 8, sleeve);
    fill_rect(skin, 32, 48, 16, 16, face);
    fill_rect(skin, 32, 48, 16, 8, sleeve);
    return skin;
}

sys::RgbaImage test_cape()
{
    sys::RgbaImage cape = filled_image(64, 32, Rgba { 120, 20, 20, 255 });
    fill_rect(cape, 1, 1, 10, 16, Rgba { 200, 30, 30, 255 });   // outer face
    fill_rect(cape, 1, 8, 10, 2, Rgba { 240, 210, 40, 255 });   // stripe
    return cape;
}

} // namespace vexmor::test
