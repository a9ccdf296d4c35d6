#pragma once
// Layout of an element tree: fills every element's ElementLayout (bounds in window
// coordinates, clip, text lines, scroll extent). The rules are those stated at the top of
// ui/element.hpp. Main thread only.

#include <string>
#include <unordered_map>

#include "ui/element.hpp"
#include "ui/text.hpp"

namespace vexmor::ui {

struct LayoutContext {
    TextSystem& text;
    float scale = 1;
    // Scroll offsets of scroll containers without a ScrollHandle, by element id; offsets are
    // read, clamped to the content and written back.
    std::unordered_map<std::string, float>& scroll_offsets;
};

// Lays `root` out in a viewport of `viewport` logical pixels; an automatic root size fills it.
void layout_tree(Element& root, Size viewport, LayoutContext& context);

// Defaults of the text properties at the root of every tree.
inline constexpr const char* DEFAULT_FONT_FAMILY = "Helvetica Neue";
inline constexpr float DEFAULT_TEXT_SIZE = 16;

} // namespace vexmor::ui
