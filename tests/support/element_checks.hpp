#pragma once
// Checks on rendered element trees shared by the window tests: a colour comparison with a
// tolerance for gradients and blending, pixel searches, and lookups of the texts and elements
// under an element.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ui_printing.hpp"
#include "ui/element.hpp"
#include "ui/offscreen.hpp"
#include "ui/window.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::test {

// Whether a pixel is within `tolerance` of 0xRRGGBB on every channel; gradients put the exact
// stop colour at the edge, so the first row of a face is within a step or two of it.
inline ::testing::AssertionResult looks(ui::Color seen, std::uint32_t hex, int tolerance = 2)
{
    auto e = widgets::color(hex);
    if (std::abs(seen.r - e.r) <= tolerance && std::abs(seen.g - e.g) <= tolerance && std::abs(seen.b - e.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen << " instead of " << e;
}

// The first element under `e` (itself included), in tree order, that `match` accepts.
inline const ui::Element* find_element(const ui::Element& e, const std::function<bool(const ui::Element&)>& match)
{
    if (match(e))
        return &e;
    for (const auto& child : e.child_elements())
        if (const auto* found = find_element(child, match))
            return found;
    return nullptr;
}

// The box that directly holds a text run equal to `text` (under `e`, in tree order), or null.
inline const ui::Element* holder_of_text(const ui::Element& e, std::string_view text)
{
    return find_element(e, [text](const ui::Element& box) {
        return std::any_of(box.child_elements().begin(), box.child_elements().end(),
            [text](const ui::Element& child) { return child.kind() == ui::Element::Kind::Text && child.text() == text; });
    });
}

// Every text drawn under an element, in tree order.
inline std::vector<std::string> texts(const ui::Element& e)
{
    std::vector<std::string> out;
    std::function<void(const ui::Element&)> collect = [&](const ui::Element& element) {
        if (element.kind() == ui::Element::Kind::Text)
            out.push_back(element.text());
        for (const auto& child : element.child_elements())
            collect(child);
    };
    collect(e);
    return out;
}

// Whether any pixel of a logical rectangle satisfies `match` (text glyphs, which cover only
// part of their box).
inline bool any_pixel(ui::Offscreen& screen, const ui::Rect& area, const std::function<bool(ui::Color)>& match)
{
    for (float y = area.y; y < area.bottom(); ++y)
        for (float x = area.x; x < area.right(); ++x)
            if (match(screen.pixel(x, y)))
                return true;
    return false;
}

// The first text element under `e`, in tree order, whose text starts with `start`, or null.
inline const ui::Element* text_starting(const ui::Element& e, std::string_view start)
{
    return find_element(e, [start](const ui::Element& x) { return x.kind() == ui::Element::Kind::Text && x.text().starts_with(start); });
}

// The lines a laid-out text element draws, each as it is drawn (a shortened one with its "…").
inline std::vector<std::string> lines_shown(const ui::Element& text)
{
    std::vector<std::string> lines;
    if (!text.layout().text)
        return lines;
    const auto& shape = *text.layout().text;
    for (const auto& line : shape.lines)
        lines.push_back(shape.text.substr(line.start, line.length));
    return lines;
}

// Whether any pixel of a logical rectangle of a window's last frame satisfies `match`.
inline bool any_pixel_of(const ui::Window& window, const ui::Rect& area, const std::function<bool(ui::Color)>& match)
{
    for (float y = area.y; y < area.bottom(); ++y)
        for (float x = area.x; x < area.right(); ++x)
            if (match(window.pixel_at({ x, y })))
                return true;
    return false;
}

// The logical pixels of a rectangle where two windows' last frames differ, outside `except`.
inline std::size_t pixels_differing(const ui::Window& a, const ui::Window& b, const ui::Rect& area, const ui::Rect& except = {})
{
    std::size_t count = 0;
    for (float y = area.y; y < area.bottom(); ++y)
        for (float x = area.x; x < area.right(); ++x)
            if (!except.contains({ x, y }) && a.pixel_at({ x, y }) != b.pixel_at({ x, y }))
                ++count;
    return count;
}

inline bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace vexmor::test
