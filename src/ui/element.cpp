/*
 * Builds element trees: leaves keep their text or SVG path in one string, interactivity is
 * allocated only on demand, and every copy of a ScrollHandle reads and writes one shared State.
 */
#include "ui/element.hpp"

#include <fmt/format.h>

namespace vexmor::ui {

std::string ElementId::to_string() const
{
    // ("news-link", 3) gives "news-link#3"; an id without an index gives its bare name.
    if (index)
        return fmt::format("{}#{}", name, *index);
    return name;
}

ScrollHandle::ScrollHandle()
    : m_state(std::make_shared<State>())
{
}

float ScrollHandle::offset() const { return m_state->offset; }
void ScrollHandle::set_offset(float offset) const { m_state->offset = offset; }
void ScrollHandle::scroll_to_bottom() const { m_state->to_bottom = true; }
float ScrollHandle::max_offset() const { return m_state->max_offset; }
Rect ScrollHandle::bounds() const { return m_state->bounds; }

Interactivity& Element::interactivity_mut()
{
    // Made on first use, so elements without listeners or interaction styles hold only a null
    // pointer.
    if (!m_interactivity)
        m_interactivity = std::make_unique<Interactivity>();
    return *m_interactivity;
}

Element Element::leaf(Kind kind, std::string text, SharedImage image)
{
    Element e(kind);
    e.m_text = std::move(text);
    e.m_image = std::move(image);
    return e;
}

void Element::append_children(std::vector<Element> elements)
{
    // An empty list takes the vector over whole, with no element moved; otherwise each one is
    // moved in after the existing children.
    if (m_children.empty()) {
        m_children = std::move(elements);
        return;
    }
    m_children.reserve(m_children.size() + elements.size());
    for (auto& element : elements)
        m_children.push_back(std::move(element));
}

Element Element::make_text(std::string text)
{
    return leaf(Kind::Text, std::move(text));
}

Element div() { return Element(Element::Kind::Box); }
Element text(std::string text) { return Element::leaf(Element::Kind::Text, std::move(text)); }
Element img(SharedImage image) { return Element::leaf(Element::Kind::Image, {}, std::move(image)); }
Element svg(std::string path) { return Element::leaf(Element::Kind::Svg, std::move(path)); }

} // namespace vexmor::ui
