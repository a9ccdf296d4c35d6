#pragma once
// How test failures print rectangles and colours: "(x, y, w x h)" and "#RRGGBB".

#include <ostream>

#include <fmt/format.h>

#include "ui/geometry.hpp"

namespace vexmor::ui {

inline std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

inline std::ostream& operator<<(std::ostream& out, const Color& c)
{
    return out << fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b);
}

} // namespace vexmor::ui
