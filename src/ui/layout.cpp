#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace vexmor::ui {

namespace {

// Far beyond any window: the open side of a one-axis clip.
constexpr float FAR = 1e9f;

// Text properties in force at an element, after inheritance.
struct TextEnv {
    const std::string* family;
    float size;
    int weight;
    std::optional<float> line_height;
    WhiteSpace white_space;

    float resolved_line_height() const { return line_height ? *line_height : default_line_height(size); }
    FontSpec font() const { return FontSpec { *family, size, weight }; }
};

TextEnv inherit(const TextEnv& parent, const Element& e)
{
    const TextStyle& t = e.style().text;
    TextEnv env = parent;
    if (t.family)
        env.family = &*t.family;
    if (t.size)
        env.size = *t.size;
    if (t.weight)
        env.weight = *t.weight;
    if (t.line_height)
        env.line_height = t.line_height;
    if (t.white_space)
        env.white_space = *t.white_space;
    return env;
}

std::optional<float> resolve(const Length& length, std::optional<float> base)
{
    switch (length.kind) {
    case Length::Kind::Px:
        return length.value;
    case Length::Kind::Fraction:
        if (base && std::isfinite(*base))
            return *base * length.value;
        return std::nullopt;
    case Length::Kind::Auto:
        break;
    }
    return std::nullopt;
}

bool in_flow(const Element& e) { return e.style().position != Position::Absolute; }

struct PlaceInfo {
    Point origin; // the content box's top-left corner, scroll offset applied
    Rect clip;
};

class Layouter {
public:
    explicit Layouter(LayoutContext& context)
        : m_cx(context)
    {
    }

    void place(Element& e, const TextEnv& parent_env, Rect bounds, Rect clip);

private:
    float intrinsic_width(Element& e, const TextEnv& parent_env, float avail);
    float height_for(Element& e, const TextEnv& parent_env, float width, std::optional<float> base_height);
    // Lays out the flow children; returns the content height they take.
    float flex(Element& e, const TextEnv& env, float content_w, std::optional<float> content_h, const PlaceInfo* place);
    // The lines of a text element at a content width, kept in the element for the next ask.
    const std::shared_ptr<const TextShape>& shape_text(Element& e, const TextEnv& env, float content_w)
    {
        ElementLayout& layout = e.layout();
        if (!layout.text || layout.text_shaped_for != content_w) {
            layout.text = m_cx.text.shape(e.text(), env.font(), m_cx.scale, content_w, env.white_space);
            layout.text_shaped_for = content_w;
        }
        return layout.text;
    }

    LayoutContext& m_cx;
};

float Layouter::intrinsic_width(Element& e, const TextEnv& parent_env, float avail)
{
    const Style& s = e.style();
    if (auto w = resolve(s.width, avail))
        return *w;
    float edges = s.padding.horizontal() + s.border.horizontal();
    float inner_avail = std::max(0.0f, avail - edges);
    TextEnv env = inherit(parent_env, e);
    switch (e.kind()) {
    case Element::Kind::Text:
        return shape_text(e, env, inner_avail)->width + edges;
    case Element::Kind::Image:
        return (e.image() ? float(e.image()->width()) : 0) + edges;
    case Element::Kind::Svg:
        return 16 + edges;
    case Element::Kind::Box:
        break;
    }
    float width = 0;
    int count = 0;
    for (auto& child : e.child_elements()) {
        if (!in_flow(child))
            continue;
        float w = intrinsic_width(child, env, inner_avail);
        if (s.direction == Direction::Row)
            width += w + (count > 0 ? s.gap_x : 0);
        else
            width = std::max(width, w);
        ++count;
    }
    if (s.direction == Direction::Row && s.wrap)
        width = std::min(width, inner_avail);
    return width + edges;
}

float Layouter::height_for(Element& e, const TextEnv& parent_env, float width, std::optional<float> base_height)
{
    const Style& s = e.style();
    if (auto h = resolve(s.height, base_height))
        return *h;
    ElementLayout& cache = e.layout();
    if (cache.measured_for_width == width)
        return cache.measured_height;
    float content_w = std::max(0.0f, width - s.padding.horizontal() - s.border.horizontal());
    TextEnv env = inherit(parent_env, e);
    float content_h = 0;
    switch (e.kind()) {
    case Element::Kind::Text:
        content_h = float(shape_text(e, env, content_w)->lines.size()) * env.resolved_line_height();
        break;
    case Element::Kind::Image:
        content_h = e.image() ? float(e.image()->height()) : 0;
        break;
    case Element::Kind::Svg:
        content_h = 16;
        break;
    case Element::Kind::Box:
        content_h = flex(e, env, content_w, std::nullopt, nullptr);
        break;
    }
    float height = content_h + s.padding.vertical() + s.border.vertical();
    cache.measured_for_width = width;
    cache.measured_height = height;
    return height;
}

float Layouter::flex(Element& e, const TextEnv& env, float cw, std::optional<float> ch, const PlaceInfo* place)
{
    const Style& s = e.style();
    struct Item {
        Element* element;
        float w;
        float h;
        bool stretch_cross;
    };
    std::vector<Item> items;
    for (auto& child : e.child_elements())
        if (in_flow(child))
            items.push_back({ &child, 0, 0, false });
    if (items.empty())
        return 0;

    auto align_of = [&](const Element& c) { return c.style().align_self.value_or(s.align_items); };
    auto place_child = [&](Item& item, float x, float y) {
        if (!place)
            return;
        const Style& cs = item.element->style();
        if (cs.left)
            x += *cs.left;
        else if (cs.right)
            x -= *cs.right;
        if (cs.top)
            y += *cs.top;
        else if (cs.bottom)
            y -= *cs.bottom;
        this->place(*item.element, env, Rect { place->origin.x + x, place->origin.y + y, item.w, item.h }, place->clip);
    };
    auto justify_offsets = [&](float free, std::size_t n, float gap, float& start, float& between) {
        start = 0;
        between = gap;
        // Content wider than its box overflows both sides evenly when centred, and the start
        // side when pushed to the end.
        if (free <= 0 && s.justify != Justify::Center && s.justify != Justify::End)
            return;
        switch (s.justify) {
        case Justify::Start:
            break;
        case Justify::Center:
            start = std::floor(free / 2);
            break;
        case Justify::End:
            start = free;
            break;
        case Justify::SpaceBetween:
            if (n > 1 && free > 0)
                between = gap + std::floor(free / float(n - 1));
            break;
        }
    };
    auto distribute_grow = [&](std::vector<Item*>& line, float free, bool row) {
        float total = 0;
        for (auto* item : line)
            total += item->element->style().flex_grow;
        if (free <= 0 || total <= 0)
            return;
        for (auto* item : line) {
            float g = item->element->style().flex_grow;
            if (g <= 0)
                continue;
            float extra = std::floor(free * g / total);
            (row ? item->w : item->h) += extra;
        }
    };

    if (s.direction == Direction::Row) {
        // In a row that does not wrap, a growing or shrinking item without a width of its own
        // is measured in the room the others leave, so that wrapping text beside a fixed item
        // (a bullet and its line, a title and its date) breaks inside the row instead of
        // running past its end.
        std::vector<Item*> takes_rest;
        float fixed = s.gap_x * float(items.size() - 1);
        for (auto& item : items) {
            const Style& cs = item.element->style();
            auto w = resolve(cs.width, cw);
            if (!w && !s.wrap && (cs.flex_grow > 0 || cs.flex_shrink)) {
                takes_rest.push_back(&item);
                continue;
            }
            item.w = w ? *w : intrinsic_width(*item.element, env, cw);
            fixed += item.w;
        }
        for (auto* item : takes_rest)
            item->w = intrinsic_width(*item->element, env, std::max(0.0f, cw - fixed) / float(takes_rest.size()));
        std::vector<std::vector<Item*>> lines(1);
        RowWrap wrap(cw, s.gap_x);
        for (auto& item : items) {
            if (s.wrap && wrap.starts_line(item.w))
                lines.emplace_back();
            lines.back().push_back(&item);
        }
        float y = 0;
        for (std::size_t li = 0; li < lines.size(); ++li) {
            auto& line = lines[li];
            float sum = 0;
            for (auto* item : line)
                sum += item->w;
            float free = cw - sum - s.gap_x * float(line.size() - 1);
            distribute_grow(line, free, true);
            sum = 0;
            for (auto* item : line)
                sum += item->w;
            free = cw - sum - s.gap_x * float(line.size() - 1);
            float cross = 0;
            for (auto* item : line) {
                const Style& cs = item->element->style();
                auto h = resolve(cs.height, ch);
                item->stretch_cross = !h && align_of(*item->element) == Align::Stretch;
                item->h = h ? *h : height_for(*item->element, env, item->w, ch);
                cross = std::max(cross, item->h);
            }
            if (lines.size() == 1 && ch)
                cross = *ch;
            if (place) {
                float start = 0;
                float between = 0;
                justify_offsets(free, line.size(), s.gap_x, start, between);
                float x = start;
                for (auto* item : line) {
                    if (item->stretch_cross)
                        item->h = cross;
                    float offset = 0;
                    switch (align_of(*item->element)) {
                    case Align::Center:
                        offset = std::floor((cross - item->h) / 2);
                        break;
                    case Align::End:
                        offset = cross - item->h;
                        break;
                    default:
                        break;
                    }
                    place_child(*item, x, y + offset);
                    x += item->w + between;
                }
            }
            y += cross + (li + 1 < lines.size() ? s.gap_y : 0);
        }
        return y;
    }

    // Column.
    float sum = 0;
    std::vector<Item*> line;
    for (auto& item : items) {
        const Style& cs = item.element->style();
        auto w = resolve(cs.width, cw);
        if (w)
            item.w = *w;
        else if (align_of(*item.element) == Align::Stretch)
            item.w = cw;
        else
            item.w = intrinsic_width(*item.element, env, cw);
        auto h = resolve(cs.height, ch);
        item.h = h ? *h : height_for(*item.element, env, item.w, ch);
        sum += item.h;
        line.push_back(&item);
    }
    float gaps = s.gap_y * float(items.size() - 1);
    if (ch) {
        distribute_grow(line, *ch - sum - gaps, false);
        sum = 0;
        for (auto& item : items)
            sum += item.h;
    }
    if (place) {
        float free = ch ? *ch - sum - gaps : 0;
        float start = 0;
        float between = 0;
        justify_offsets(free, items.size(), s.gap_y, start, between);
        float y = start;
        for (auto& item : items) {
            float offset = 0;
            switch (align_of(*item.element)) {
            case Align::Center:
                offset = std::floor((cw - item.w) / 2);
                break;
            case Align::End:
                offset = cw - item.w;
                break;
            default:
                break;
            }
            place_child(item, offset, y);
            y += item.h + between;
        }
    }
    return sum + gaps;
}

void Layouter::place(Element& e, const TextEnv& parent_env, Rect bounds, Rect clip)
{
    const Style& s = e.style();
    TextEnv env = inherit(parent_env, e);
    ElementLayout& out = e.layout();
    out.bounds = bounds;
    out.clip = clip;
    out.family = *env.family;
    out.text_size = env.size;
    out.weight = env.weight;
    out.line_height = env.resolved_line_height();

    Rect inner { bounds.x + s.border.left, bounds.y + s.border.top, std::max(0.0f, bounds.width - s.border.horizontal()),
        std::max(0.0f, bounds.height - s.border.vertical()) };
    float content_w = std::max(0.0f, inner.width - s.padding.horizontal());
    float content_h = std::max(0.0f, inner.height - s.padding.vertical());

    if (e.kind() == Element::Kind::Text) {
        shape_text(e, env, content_w);
        return;
    }
    if (e.kind() != Element::Kind::Box)
        return;

    Rect child_clip = clip;
    if (s.overflow_x != Overflow::Visible) {
        Rect band { inner.x, -FAR, inner.width, 2 * FAR };
        child_clip = child_clip.intersect(band);
    }
    if (s.overflow_y != Overflow::Visible) {
        Rect band { -FAR, inner.y, 2 * FAR, inner.height };
        child_clip = child_clip.intersect(band);
    }

    bool scrolls = s.overflow_y == Overflow::Scroll;
    float offset = 0;
    if (scrolls) {
        float extent = flex(e, env, content_w, std::nullopt, nullptr);
        out.content_height = extent;
        float max_offset = std::max(0.0f, extent + s.padding.vertical() - inner.height);
        const Interactivity* interactivity = e.interactivity();
        ScrollHandle::State* handle = interactivity && interactivity->scroll_handle ? interactivity->scroll_handle->state().get() : nullptr;
        std::string key = e.element_id().empty() ? std::string() : e.element_id().to_string();
        if (handle) {
            offset = handle->to_bottom ? max_offset : handle->offset;
            handle->to_bottom = false;
        } else if (!key.empty()) {
            auto it = m_cx.scroll_offsets.find(key);
            offset = it == m_cx.scroll_offsets.end() ? 0 : it->second;
        }
        offset = std::clamp(offset, 0.0f, max_offset);
        if (handle) {
            handle->offset = offset;
            handle->max_offset = max_offset;
            handle->bounds = bounds;
        }
        if (!key.empty())
            m_cx.scroll_offsets[key] = offset;
        out.scroll_offset = offset;
    }

    PlaceInfo info { Point { inner.x + s.padding.left, inner.y + s.padding.top - offset }, child_clip };
    flex(e, env, content_w, scrolls ? std::nullopt : std::optional<float>(content_h), &info);

    for (auto& child : e.child_elements()) {
        if (in_flow(child))
            continue;
        const Style& cs = child.style();
        float left = cs.left.value_or(0);
        float w = 0;
        if (auto rw = resolve(cs.width, inner.width))
            w = *rw;
        else if (cs.left && cs.right)
            w = std::max(0.0f, inner.width - *cs.left - *cs.right);
        else
            w = intrinsic_width(child, env, std::max(0.0f, inner.width - left));
        float h = 0;
        if (auto rh = resolve(cs.height, inner.height))
            h = *rh;
        else if (cs.top && cs.bottom)
            h = std::max(0.0f, inner.height - *cs.top - *cs.bottom);
        else
            h = height_for(child, env, w, inner.height);
        float x = cs.left ? *cs.left : (cs.right ? inner.width - *cs.right - w : s.padding.left);
        float y = cs.top ? *cs.top : (cs.bottom ? inner.height - *cs.bottom - h : s.padding.top);
        // Absolutely placed children of a scroll container scroll with its content.
        place(child, env, Rect { inner.x + x, inner.y + y - offset, w, h }, child_clip);
    }
}

} // namespace

void layout_tree(Element& root, Size viewport, LayoutContext& context)
{
    static const std::string default_family = DEFAULT_FONT_FAMILY;
    TextEnv env { &default_family, DEFAULT_TEXT_SIZE, 400, std::nullopt, WhiteSpace::Normal };
    const Style& s = root.style();
    float w = resolve(s.width, viewport.width).value_or(viewport.width);
    float h = resolve(s.height, viewport.height).value_or(viewport.height);
    float x = s.left.value_or(0);
    float y = s.top.value_or(0);
    Layouter layouter(context);
    Rect window { 0, 0, viewport.width, viewport.height };
    layouter.place(root, env, Rect { x, y, w, h }, window);
}

} // namespace vexmor::ui
