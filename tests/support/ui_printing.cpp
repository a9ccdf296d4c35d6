/*
 * Writes a colour as hexadecimal red, green and blue with decimal alpha after a slash, and a
 * rectangle as origin and size.
 */
#include "support/ui_printing.hpp"

#include <fmt/format.h>

namespace vexmor::ui {

std::ostream& operator<<(std::ostream& out, const Color& c)
{
    return out << fmt::format("#{:02X}{:02X}{:02X}/{}", c.r, c.g, c.b, c.a);
}

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

} // namespace vexmor::ui
