#pragma once
// Images and PNG files made by the tests: plain fills, and a recognisable player skin whose
// every body part has its own colour, for checking models and rendered frames by eye and by
// pixel.

#include <cstdint>
#include <string>

#include "sys/png.hpp"

namespace vexmor::test {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

[[nodiscard]] sys::RgbaImage filled_image(std::uint32_t width, std::uint32_t height, Rgba colour);
[[nodiscard]] Rgba pixel_at(const sys::RgbaImage& image, std::uint32_t x, std::uint32_t y);
void set_pixel(sys::RgbaImage& image, std::uint32_t x, std::uint32_t y, Rgba colour);
// Fills the rectangle of the given size whose top-left pixel is (x, y).
void fill_rect(sys::RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, Rgba colour);

// The PNG file of the image; throws when encoding fails (tests only).
[[nodiscard]] std::string png_file(const sys::RgbaImage& image);

// A 64 x 64 skin: skin-coloured face with eyes, a blue shirt, darker sleeves, indigo trousers,
// grey shoes, brown hair in the hat layer; every outer layer transparent except the hair.
[[nodiscard]] sys::RgbaImage test_skin();
// A 64 x 32 cape image: red outside, darker inside, a yellow stripe on its outer face.
[[nodiscard]] sys::RgbaImage test_cape();

} // namespace vexmor::test
