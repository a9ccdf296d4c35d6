/*
 * Depth-first searches over an element tree that only read it: one finds the box directly holding
 * a given text run, the other lists every text run in visiting order.
 */
#include "support/element_tree.hpp"

namespace vexmor::test {

const ui::Element* holder_of_text(const ui::Element& root, std::string_view text)
{
    for (const auto& child : root.child_elements()) {
        // Returns the parent, not the text element. An earlier child's subtree is searched before
        // any later sibling is looked at.
        if (child.kind() == ui::Element::Kind::Text && child.text() == text)
            return &root;
        if (const auto* found = holder_of_text(child, text))
            return found;
    }
    return nullptr;
}

std::vector<std::string> texts_of(const ui::Element& root)
{
    std::vector<std::string> found;
    if (root.kind() == ui::Element::Kind::Text)
        found.push_back(root.text());
    for (const auto& child : root.child_elements())
        for (auto& text : texts_of(child))
            found.push_back(std::move(text));
    return found;
}

} // namespace vexmor::test
