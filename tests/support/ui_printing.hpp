#pragma once
// Readable failure messages for the UI layer's values in test expectations: gtest finds these
// by argument-dependent lookup, so they live in the values' own namespace.

#include <ostream>

#include "ui/geometry.hpp"

namespace vexmor::ui {

// "#RRGGBB/A"
std::ostream& operator<<(std::ostream& out, const Color& colour);
// "(x, y, width x height)"
std::ostream& operator<<(std::ostream& out, const Rect& rect);

} // namespace vexmor::ui
