#pragma once
// Plain value types of the UI layer: points, sizes and rectangles in logical pixels, edge
// widths, colours and backgrounds. Pure values; safe to use from any thread.

#include <algorithm>
#include <cstdint>

namespace vexmor::ui {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
    bool empty() const { return width <= 0 || height <= 0; }
    Rect intersect(const Rect& other) const
    {
        float left = std::max(x, other.x);
        float top = std::max(y, other.y);
        float r = std::min(right(), other.right());
        float b = std::min(bottom(), other.bottom());
        return { left, top, std::max(0.0f, r - left), std::max(0.0f, b - top) };
    }
    bool intersects(const Rect& other) const { return !intersect(other).empty(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Widths of the four sides of a box (padding or border).
struct Edges {
    float top = 0;
    float right = 0;
    float bottom = 0;
    float left = 0;

    static Edges all(float v) { return { v, v, v, v }; }
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
    friend bool operator==(const Edges&, const Edges&) = default;
};

// A straight-alpha colour with 8-bit channels.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    Color with_alpha(std::uint8_t alpha) const { return { r, g, b, alpha }; }
    friend bool operator==(const Color&, const Color&) = default;
};

// 0xRRGGBB as an opaque colour.
constexpr Color rgb(std::uint32_t hex)
{
    return { std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255 };
}
// 0xRRGGBBAA.
constexpr Color rgba(std::uint32_t hex)
{
    return { std::uint8_t(hex >> 24), std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex) };
}
constexpr Color TRANSPARENT { 0, 0, 0, 0 };
constexpr Color BLACK { 0, 0, 0, 255 };
constexpr Color WHITE { 255, 255, 255, 255 };

// A box fill: one colour, or a vertical two-colour gradient from `top` at the top edge to
// `bottom` at the bottom edge.
struct Background {
    Color top;
    Color bottom;

    Background() = default;
    Background(Color solid)
        : top(solid)
        , bottom(solid)
    {
    }
    static Background vertical_gradient(Color top, Color bottom)
    {
        Background background;
        background.top = top;
        background.bottom = bottom;
        return background;
    }
    bool is_solid() const { return top == bottom; }
    friend bool operator==(const Background&, const Background&) = default;
};

} // namespace vexmor::ui
