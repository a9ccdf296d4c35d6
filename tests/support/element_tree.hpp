#pragma once
// Looking into the element tree a window drew last, as a person reads the window: which texts
// it shows and where.

#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

namespace vexmor::test {

// The box that holds a text run equal to `text` (its nearest parent), or null.
const ui::Element* holder_of_text(const ui::Element& root, std::string_view text);
// Every text run of the tree, in painting order.
std::vector<std::string> texts_of(const ui::Element& root);

} // namespace vexmor::test
