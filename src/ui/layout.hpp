#pragma once
// Layout of an element tree: fills every element's ElementLayout (bounds in window
// coordinates, clip, text lines, scroll extent). The rules are those stated at the top of
// ui/element.hpp. Main thread only.

#include <cmath>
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

// The line height of text of this size when none is given.
inline float default_line_height(float size) { return std::round(size * 1.25f); }

// Where a row that wraps breaks into lines: an item goes to a new line when it would end past
// the row's width, unless it is the first of its line. The layout breaks its rows with this,
// so code that works out a row's lines from cached item widths breaks them the same way.
class RowWrap {
public:
    RowWrap(float width, float gap)
        : m_width(width)
        , m_gap(gap)
    {
    }
    // Places the next item; whether it starts a new line.
    bool starts_line(float item_width)
    {
        float needed = m_used + (m_empty ? 0 : m_gap) + item_width;
        if (!m_empty && needed > m_width + 0.01f) {
            m_used = item_width;
            return true;
        }
        m_used = needed;
        m_empty = false;
        return false;
    }

private:
    float m_width;
    float m_gap;
    float m_used = 0;
    bool m_empty = true;
};

} // namespace vexmor::ui
