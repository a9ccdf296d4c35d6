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
    TextFit fit;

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
    if (t.fit)
        env.fit = *t.fit;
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

Align align_of(const Style& parent, const Element& child) { return child.style().align_self.value_or(parent.align_items); }

// Where a line's first item starts along the main axis, and the room after each item.
struct Spacing {
    float start = 0;
    float between = 0;
};

Spacing justify_spacing(Justify justify, float free, std::size_t count, float gap)
{
    Spacing spacing { 0, gap };
    // Content wider than its box overflows both sides evenly when centred, and the start side
    // when pushed to the end.
    if (free <= 0 && justify != Justify::Center && justify != Justify::End)
        return spacing;
    switch (justify) {
    case Justify::Start:
        break;
    case Justify::Center:
        spacing.start = std::floor(free / 2);
        break;
    case Justify::End:
        spacing.start = free;
        break;
    case Justify::SpaceBetween:
        if (count > 1 && free > 0)
            spacing.between = gap + std::floor(free / float(count - 1));
        break;
    }
    return spacing;
}

// Where an item of `size` sits across a line of `room`.
float align_offset(Align align, float room, float size)
{
    switch (align) {
    case Align::Center:
        return std::floor((room - size) / 2);
    case Align::End:
        return room - size;
    default:
        return 0;
    }
}

// One flow child and the size the flow gives it.
struct FlowItem {
    Element* element;
    float w = 0;
    float h = 0;
    bool stretch_cross = false; // takes its row line's height when placed
};

// One line of a flow: a line of a row, or the whole of a column. Its items point into the
// flow's items.
struct FlowLine {
    std::vector<FlowItem*> items;
    float free = 0;  // room left along the main axis once the items have grown
    float cross = 0; // rows: the line's height
    float y = 0;     // rows: the line's top
};

// The flow children of a box, sized and broken into lines, and the content height they take.
struct Flow {
    std::vector<FlowItem> items;
    std::vector<FlowLine> lines;
    float height = 0;
};

// The axis along which items grow into the room left.
enum class GrowAxis { Width, Height };

// Shares the room left among the growing items by their grow factors, rounded down.
void grow_items(const std::vector<FlowItem*>& line, float free, GrowAxis axis)
{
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
        (axis == GrowAxis::Width ? item->w : item->h) += extra;
    }
}

// The room a row line leaves along its width.
float row_free(const FlowLine& line, float width, float gap)
{
    float sum = 0;
    for (auto* item : line.items)
        sum += item->w;
    return width - sum - gap * float(line.items.size() - 1);
}

// A row's items in lines: one line, or as many as wrapping at the row's width makes.
std::vector<FlowLine> break_row(std::vector<FlowItem>& items, const Style& s, float width)
{
    std::vector<FlowLine> lines(1);
    RowWrap wrap(width, s.gap_x);
    for (auto& item : items) {
        if (s.wrap && wrap.starts_line(item.w))
            lines.emplace_back();
        lines.back().items.push_back(&item);
    }
    return lines;
}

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
    // The width the content asks for, borders and padding included.
    float content_width(Element& e, const TextEnv& parent_env, float avail);
    float height_for(Element& e, const TextEnv& parent_env, float width, std::optional<float> base_height);

    // Sizes the flow children for a content box cw wide and ch high (no height while a
    // box's own height is being measured).
    Flow measure_flow(Element& e, const TextEnv& env, float cw, std::optional<float> ch);
    void measure_row(Flow& flow, const Style& s, const TextEnv& env, float cw, std::optional<float> ch);
    void measure_row_widths(std::vector<FlowItem>& items, const Style& s, const TextEnv& env, float cw);
    void measure_row_line(FlowLine& line, const Style& s, const TextEnv& env, float cw, std::optional<float> ch);
    void measure_column(Flow& flow, const Style& s, const TextEnv& env, float cw, std::optional<float> ch);

    // Measures the flow children and places them in the content box at `at`.
    void place_flow(Element& e, const TextEnv& env, float cw, std::optional<float> ch, const PlaceInfo& at);
    void place_row(const Flow& flow, const Style& s, const TextEnv& env, const PlaceInfo& at);
    void place_column(const Flow& flow, const Style& s, const TextEnv& env, float cw, const PlaceInfo& at);
    void place_item(const FlowItem& item, const TextEnv& env, float x, float y, const PlaceInfo& at);

    // A scroll container's offset, clamped to its content, kept in its handle or by its id.
    float scroll_offset(Element& e, const TextEnv& env, float content_w, Rect inner, Rect bounds);
    void place_absolute_children(Element& e, const TextEnv& env, Rect inner, float scroll, Rect clip);

    // The lines of a text element at a content width, kept in the element for the next ask.
    const std::shared_ptr<const TextShape>& shape_text(Element& e, const TextEnv& env, float content_w)
    {
        ElementLayout& layout = e.layout();
        if (!layout.text || layout.text_shaped_for != content_w) {
            layout.text = m_cx.text.shape(e.text(), env.font(), m_cx.scale, content_w, env.white_space, env.fit);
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
    if (s.max_width)
        return std::min(*s.max_width, content_width(e, parent_env, std::min(avail, *s.max_width)));
    return content_width(e, parent_env, avail);
}

float Layouter::content_width(Element& e, const TextEnv& parent_env, float avail)
{
    const Style& s = e.style();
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
        content_h = measure_flow(e, env, content_w, std::nullopt).height;
        break;
    }
    float height = content_h + s.padding.vertical() + s.border.vertical();
    cache.measured_for_width = width;
    cache.measured_height = height;
    return height;
}

Flow Layouter::measure_flow(Element& e, const TextEnv& env, float cw, std::optional<float> ch)
{
    Flow flow;
    for (auto& child : e.child_elements())
        if (in_flow(child))
            flow.items.push_back({ &child });
    if (flow.items.empty())
        return flow;
    const Style& s = e.style();
    if (s.direction == Direction::Row)
        measure_row(flow, s, env, cw, ch);
    else
        measure_column(flow, s, env, cw, ch);
    return flow;
}

void Layouter::measure_row(Flow& flow, const Style& s, const TextEnv& env, float cw, std::optional<float> ch)
{
    measure_row_widths(flow.items, s, env, cw);
    flow.lines = break_row(flow.items, s, cw);
    float y = 0;
    for (std::size_t li = 0; li < flow.lines.size(); ++li) {
        FlowLine& line = flow.lines[li];
        measure_row_line(line, s, env, cw, ch);
        if (flow.lines.size() == 1 && ch)
            line.cross = *ch;
        line.y = y;
        y += line.cross + (li + 1 < flow.lines.size() ? s.gap_y : 0);
    }
    flow.height = y;
}

void Layouter::measure_row_widths(std::vector<FlowItem>& items, const Style& s, const TextEnv& env, float cw)
{
    // In a row that does not wrap, a growing or shrinking item without a width of its own is
    // measured in the room the others leave, so that wrapping text beside a fixed item (a
    // bullet and its line, a title and its date) breaks inside the row instead of running
    // past its end.
    std::vector<FlowItem*> takes_rest;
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
}

void Layouter::measure_row_line(FlowLine& line, const Style& s, const TextEnv& env, float cw, std::optional<float> ch)
{
    grow_items(line.items, row_free(line, cw, s.gap_x), GrowAxis::Width);
    line.free = row_free(line, cw, s.gap_x);
    line.cross = 0;
    for (auto* item : line.items) {
        const Style& cs = item->element->style();
        auto h = resolve(cs.height, ch);
        item->stretch_cross = !h && align_of(s, *item->element) == Align::Stretch;
        item->h = h ? *h : height_for(*item->element, env, item->w, ch);
        line.cross = std::max(line.cross, item->h);
    }
}

void Layouter::measure_column(Flow& flow, const Style& s, const TextEnv& env, float cw, std::optional<float> ch)
{
    FlowLine line;
    float sum = 0;
    for (auto& item : flow.items) {
        const Style& cs = item.element->style();
        auto w = resolve(cs.width, cw);
        if (w)
            item.w = *w;
        else if (align_of(s, *item.element) == Align::Stretch)
            item.w = cw;
        else
            item.w = intrinsic_width(*item.element, env, cw);
        auto h = resolve(cs.height, ch);
        item.h = h ? *h : height_for(*item.element, env, item.w, ch);
        sum += item.h;
        line.items.push_back(&item);
    }
    float gaps = s.gap_y * float(flow.items.size() - 1);
    if (ch) {
        grow_items(line.items, *ch - sum - gaps, GrowAxis::Height);
        sum = 0;
        for (auto& item : flow.items)
            sum += item.h;
    }
    line.free = ch ? *ch - sum - gaps : 0;
    flow.lines.push_back(std::move(line));
    flow.height = sum + gaps;
}

void Layouter::place_flow(Element& e, const TextEnv& env, float cw, std::optional<float> ch, const PlaceInfo& at)
{
    const Flow flow = measure_flow(e, env, cw, ch);
    if (flow.items.empty())
        return;
    const Style& s = e.style();
    if (s.direction == Direction::Row)
        place_row(flow, s, env, at);
    else
        place_column(flow, s, env, cw, at);
}

void Layouter::place_row(const Flow& flow, const Style& s, const TextEnv& env, const PlaceInfo& at)
{
    for (const FlowLine& line : flow.lines) {
        const Spacing spacing = justify_spacing(s.justify, line.free, line.items.size(), s.gap_x);
        float x = spacing.start;
        for (const FlowItem* item : line.items) {
            FlowItem placed = *item;
            if (placed.stretch_cross)
                placed.h = line.cross;
            place_item(placed, env, x, line.y + align_offset(align_of(s, *placed.element), line.cross, placed.h), at);
            x += placed.w + spacing.between;
        }
    }
}

void Layouter::place_column(const Flow& flow, const Style& s, const TextEnv& env, float cw, const PlaceInfo& at)
{
    const FlowLine& line = flow.lines.front();
    const Spacing spacing = justify_spacing(s.justify, line.free, flow.items.size(), s.gap_y);
    float y = spacing.start;
    for (const FlowItem& item : flow.items) {
        place_item(item, env, align_offset(align_of(s, *item.element), cw, item.w), y, at);
        y += item.h + spacing.between;
    }
}

void Layouter::place_item(const FlowItem& item, const TextEnv& env, float x, float y, const PlaceInfo& at)
{
    // Offsets move an item from where the flow puts it, without moving the others.
    const Style& cs = item.element->style();
    if (cs.left)
        x += *cs.left;
    else if (cs.right)
        x -= *cs.right;
    if (cs.top)
        y += *cs.top;
    else if (cs.bottom)
        y -= *cs.bottom;
    place(*item.element, env, Rect { at.origin.x + x, at.origin.y + y, item.w, item.h }, at.clip);
}

float Layouter::scroll_offset(Element& e, const TextEnv& env, float content_w, Rect inner, Rect bounds)
{
    const Style& s = e.style();
    ElementLayout& out = e.layout();
    float extent = measure_flow(e, env, content_w, std::nullopt).height;
    out.content_height = extent;
    float max_offset = std::max(0.0f, extent + s.padding.vertical() - inner.height);
    const Interactivity* interactivity = e.interactivity();
    ScrollHandle::State* handle = interactivity && interactivity->scroll_handle ? interactivity->scroll_handle->state().get() : nullptr;
    std::string key = e.element_id().empty() ? std::string() : e.element_id().to_string();
    float offset = 0;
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
    return offset;
}

void Layouter::place_absolute_children(Element& e, const TextEnv& env, Rect inner, float scroll, Rect clip)
{
    const Style& s = e.style();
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
        place(child, env, Rect { inner.x + x, inner.y + y - scroll, w, h }, clip);
    }
}

// What the element's painting needs besides its box: its clip and its text properties.
void record_placement(ElementLayout& out, const TextEnv& env, Rect bounds, Rect clip)
{
    out.bounds = bounds;
    out.clip = clip;
    out.family = *env.family;
    out.text_size = env.size;
    out.weight = env.weight;
    out.line_height = env.resolved_line_height();
}

// The clip of a box's children: its own, cut to the inside of its border on each axis that
// does not let its content overflow.
Rect clip_for_children(Rect clip, const Style& s, Rect inner)
{
    Rect child_clip = clip;
    if (s.overflow_x != Overflow::Visible) {
        Rect band { inner.x, -FAR, inner.width, 2 * FAR };
        child_clip = child_clip.intersect(band);
    }
    if (s.overflow_y != Overflow::Visible) {
        Rect band { -FAR, inner.y, 2 * FAR, inner.height };
        child_clip = child_clip.intersect(band);
    }
    return child_clip;
}

void Layouter::place(Element& e, const TextEnv& parent_env, Rect bounds, Rect clip)
{
    const Style& s = e.style();
    TextEnv env = inherit(parent_env, e);
    record_placement(e.layout(), env, bounds, clip);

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

    Rect child_clip = clip_for_children(clip, s, inner);
    bool scrolls = s.overflow_y == Overflow::Scroll;
    float offset = scrolls ? scroll_offset(e, env, content_w, inner, bounds) : 0;
    PlaceInfo info { Point { inner.x + s.padding.left, inner.y + s.padding.top - offset }, child_clip };
    place_flow(e, env, content_w, scrolls ? std::nullopt : std::optional<float>(content_h), info);
    place_absolute_children(e, env, inner, offset, child_clip);
}

} // namespace

void layout_tree(Element& root, Size viewport, LayoutContext& context)
{
    static const std::string default_family = DEFAULT_FONT_FAMILY;
    TextEnv env { &default_family, DEFAULT_TEXT_SIZE, 400, std::nullopt, WhiteSpace::Normal, TextFit {} };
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
