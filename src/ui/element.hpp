#pragma once
// Elements: the value tree a view builds on every frame. A window calls its root view's render
// for each frame, lays the tree out (ui/layout.hpp), paints it and keeps it until the next
// frame for hit testing, hover and pressed styles and input dispatch. Nothing of a tree
// survives a frame except what is keyed by element id (scroll offsets, the pressed element)
// or held in a ScrollHandle. Main thread only.
//
// How a view builds a tree (every builder works on temporaries and on named elements):
//
//     ui::Element Card::render(ui::Window& window, ui::Context<Card>& cx)
//     {
//         ui::Size size = window.content_size();
//         auto root = ui::div().relative().w_full().h_full().bg(ui::rgb(0x1D1A18))
//                         .font_family("Helvetica Neue").text_size(12).text_color(ui::rgb(0xEEE8DE));
//         root.child(ui::div().at(20, 20).size(size.width - 40, 26).centered()
//                        .text_size(20).font_weight(600).child("Vexmor Launcher"));
//         root.child(ui::div().id("play").at(20, 60).size(120, 30)
//                        .bg(ui::Background::vertical_gradient(ui::rgb(0xE5561F), ui::rgb(0x96300B)))
//                        .hover(ui::StyleOverride().text(ui::rgb(0xFFFFA0)))
//                        .cursor(ui::Cursor::PointingHand).centered()
//                        .on_click(cx.listener([](Card& card, const ui::ClickEvent&, ui::Window&, ui::Context<Card>& cx) {
//                            card.clicks += 1;
//                            cx.notify();
//                        }))
//                        .child("Play"));
//         root.child(ui::div().id("log").at(0, 100).size(200, 80).flex_col().overflow_y_scroll()
//                        .track_scroll(log_scroll).children(log_rows()));
//         return root;
//     }
//
// Layout model: an element's width and height include its padding and border. An absolutely
// placed element's left/top (or right/bottom) are logical pixels from its parent's top-left
// corner inside the parent's border. Other children are laid out as flex items inside the
// parent's padding: a column (the default) or a row, with gap, justify and align (rows may
// also wrap into lines); items do not shrink unless marked to, and centring and free-space splitting use floor. A text element is measured
// from its text style (inherited from its ancestors) and wraps at its available width unless
// white-space is no-wrap. Sizes given as fractions are fractions of the parent's inner box.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/image.hpp"

namespace vexmor::ui {

class App;
class Window;
struct TextShape;

// An element's identity across frames: a name, optionally paired with a number (for lists:
// ("news-link", 3)). Needed by click listeners, pressed styles and scroll containers.
struct ElementId {
    std::string name;
    std::optional<std::uint64_t> index;

    ElementId() = default;
    ElementId(const char* n)
        : name(n)
    {
    }
    ElementId(std::string n)
        : name(std::move(n))
    {
    }
    ElementId(std::string n, std::uint64_t i)
        : name(std::move(n))
        , index(i)
    {
    }
    bool empty() const { return name.empty() && !index; }
    // "name" or "name#index", for messages and as the key of per-element state.
    std::string to_string() const;
    friend bool operator==(const ElementId&, const ElementId&) = default;
};

enum class Cursor : std::uint8_t { Arrow, PointingHand, OpenHand };
enum class MouseButton : std::uint8_t { Left, Middle, Right };

// Pointer positions are window coordinates in logical pixels.
struct MouseEvent {
    Point position;
    MouseButton button = MouseButton::Left; // the button pressed or released; Left for moves
    bool left_button_held = false;
};

struct ClickEvent {
    Point position; // where the button was released
    MouseButton button = MouseButton::Left;
};

using ClickHandler = std::function<void(const ClickEvent&, Window&, App&)>;
using MouseHandler = std::function<void(const MouseEvent&, Window&, App&)>;

// A length: automatic (from content or stretch), logical pixels, or a fraction of the
// parent's inner box.
struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Fraction };
    Kind kind = Kind::Auto;
    float value = 0;
    static Length px(float v) { return { Kind::Px, v }; }
    static Length fraction(float f) { return { Kind::Fraction, f }; }
};

enum class Position : std::uint8_t { Relative, Absolute };
enum class Direction : std::uint8_t { Column, Row };
enum class Align : std::uint8_t { Stretch, Start, Center, End };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class TextAlign : std::uint8_t { Left, Center, Right };
// How text wraps: at spaces, a word longer than the line on a line of its own and broken
// between characters where the line ends; or not at all.
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };

// How a text that does not fit its box gives way; by default it runs past the box, which
// clips it.
struct TextFit {
    // Unwrapped text: a line wider than its box keeps its start and ends in "…" at the edge.
    bool ellipsis = false;
    // Wrapped text: at most this many lines (0: as many as it needs). A text that needs more
    // is shortened, "…" standing where it was cut.
    std::uint32_t max_lines = 0;
    // The bytes shortened first, from their end: the whole text by default, so that it keeps
    // its beginning. A part in the middle (an address in a sentence) lets what follows it
    // stay whole while that alone is enough.
    std::uint32_t give_from = 0;
    std::uint32_t give_to = UINT32_MAX;
    // Whether that part gives way in its middle, keeping as much of its start and its end as
    // fits (a folder's path, whose last names say which folder it is), instead of its end.
    bool give_middle = false;
    friend bool operator==(const TextFit&, const TextFit&) = default;
};

// Text properties; each one unset is inherited from the parent. The root defaults are
// "Helvetica Neue", 16 px, weight 400, line height 1.25 x size, black, left, wrapping.
struct TextStyle {
    std::optional<std::string> family;
    std::optional<float> size;
    std::optional<int> weight;
    std::optional<float> line_height;
    std::optional<Color> color;
    std::optional<bool> underline;
    std::optional<WhiteSpace> white_space;
    std::optional<TextAlign> align;
    std::optional<TextFit> fit;
};

// What a hover, group-hover or pressed state changes. Only paint properties: layout never
// depends on the pointer.
struct StyleOverride {
    std::optional<Background> background;
    std::optional<Color> text_color;
    std::optional<Color> border_color;
    std::optional<float> opacity;

    // Setters for chaining: StyleOverride().bg(gradient).text(rgb(0xFFFFA0)).
    StyleOverride& bg(Background b) { background = b; return *this; }
    StyleOverride& text(Color c) { text_color = c; return *this; }
    StyleOverride& border(Color c) { border_color = c; return *this; }
    StyleOverride& alpha(float o) { opacity = o; return *this; }
};

struct Style {
    Position position = Position::Relative;
    std::optional<float> left, top, right, bottom;
    Length width, height;
    // The widest a box without a width of its own grows to fit its content.
    std::optional<float> max_width;
    Direction direction = Direction::Column;
    bool wrap = false;
    float gap_x = 0; // between items of a row, and between columns of a wrapped column
    float gap_y = 0; // between items of a column, and between lines of a wrapped row
    Align align_items = Align::Stretch;
    std::optional<Align> align_self;
    Justify justify = Justify::Start;
    float flex_grow = 0;
    // In a row that does not wrap, an item without a width of its own that is measured in the
    // room the other items leave (a title beside a date), and never wider than its content.
    bool flex_shrink = false;
    Edges padding;
    Edges border;
    Color border_color = TRANSPARENT;
    std::optional<Background> background;
    float corner_radius = 0;
    float opacity = 1;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;
    TextStyle text;
    std::optional<Cursor> cursor;
};

// A scroll position shared between a view's state and the scroll container that tracks it.
// Copies share one position. Main thread only.
class ScrollHandle {
public:
    ScrollHandle();
    float offset() const;
    void set_offset(float offset) const;
    // At the next layout, scroll to the end of the content.
    void scroll_to_bottom() const;
    // Largest offset at the last layout (content height minus visible height, at least 0).
    float max_offset() const;
    // The container's bounds at the last layout (window coordinates).
    Rect bounds() const;

    struct State {
        float offset = 0;
        float max_offset = 0;
        bool to_bottom = false;
        Rect bounds;
    };
    const std::shared_ptr<State>& state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

// Listeners and interaction styles; allocated only for elements that have some.
struct Interactivity {
    std::string group;
    std::optional<StyleOverride> hover;
    std::optional<StyleOverride> pressed;
    std::vector<std::pair<std::string, StyleOverride>> group_hover;
    ClickHandler on_click;
    std::vector<std::pair<MouseButton, MouseHandler>> mouse_down;
    std::vector<std::pair<MouseButton, MouseHandler>> mouse_up;
    std::vector<std::pair<MouseButton, MouseHandler>> mouse_up_out;
    std::vector<MouseHandler> mouse_move;
    std::optional<ScrollHandle> scroll_handle;
};

// Results of the last layout, in window coordinates (logical pixels).
struct ElementLayout {
    Rect bounds;
    Rect clip; // the part of the window this element may paint into (its ancestors' clipping)
    float content_height = 0; // scroll containers: extent of the content inside the padding
    float scroll_offset = 0;
    std::shared_ptr<const TextShape> text; // text elements: the lines, as laid out
    float text_shaped_for = -1; // the content width `text` was broken for
    // Resolved text style of this element (after inheritance), filled by layout.
    std::string family;
    float text_size = 16;
    int weight = 400;
    float line_height = 20;
    // Measuring cache of one layout pass.
    float measured_for_width = -1;
    float measured_height = 0;
};

#define VEXMOR_UI_BUILDER(name, params, ...)  \
    Element& name params&                     \
    {                                         \
        __VA_ARGS__;                          \
        return *this;                         \
    }                                         \
    Element&& name params&&                   \
    {                                         \
        __VA_ARGS__;                          \
        return std::move(*this);              \
    }

class Element {
public:
    enum class Kind : std::uint8_t { Box, Text, Image, Svg };

    Element() = default;
    explicit Element(Kind kind)
        : m_kind(kind)
    {
    }
    Element(Element&&) noexcept = default;
    Element& operator=(Element&&) noexcept = default;

    Kind kind() const { return m_kind; }
    const std::string& text() const { return m_text; } // text elements: the text; SVG: the path
    const SharedImage& image() const { return m_image; }
    const ElementId& element_id() const { return m_id; }
    const Style& style() const { return m_style; }
    Style& style() { return m_style; }
    const std::vector<Element>& child_elements() const { return m_children; }
    std::vector<Element>& child_elements() { return m_children; }
    const Interactivity* interactivity() const { return m_interactivity.get(); }
    Interactivity& interactivity_mut();
    ElementLayout& layout() { return m_layout; }
    const ElementLayout& layout() const { return m_layout; }

    // Children, in painting order (later ones lie on top and receive the pointer first).
    // For long lists, fill a reserved vector and hand it to children(): it is taken over
    // without moving its elements again.
    VEXMOR_UI_BUILDER(child, (Element && element), m_children.push_back(std::move(element)))
    VEXMOR_UI_BUILDER(child, (std::string text), m_children.push_back(make_text(std::move(text))))
    VEXMOR_UI_BUILDER(child, (const char* text), m_children.push_back(make_text(text)))
    VEXMOR_UI_BUILDER(children, (std::vector<Element> elements), append_children(std::move(elements)))

    VEXMOR_UI_BUILDER(id, (ElementId element_id), m_id = std::move(element_id))

    // Placement.
    VEXMOR_UI_BUILDER(absolute, (), m_style.position = Position::Absolute)
    VEXMOR_UI_BUILDER(relative, (), m_style.position = Position::Relative)
    VEXMOR_UI_BUILDER(left, (float v), m_style.left = v)
    VEXMOR_UI_BUILDER(top, (float v), m_style.top = v)
    VEXMOR_UI_BUILDER(right, (float v), m_style.right = v)
    VEXMOR_UI_BUILDER(bottom, (float v), m_style.bottom = v)
    // Absolute placement at (x, y) from the parent's top-left corner inside its border.
    VEXMOR_UI_BUILDER(at, (float x, float y), m_style.position = Position::Absolute; m_style.left = x; m_style.top = y)

    // Size (including padding and border).
    VEXMOR_UI_BUILDER(w, (float v), m_style.width = Length::px(v))
    VEXMOR_UI_BUILDER(max_w, (float v), m_style.max_width = v)
    VEXMOR_UI_BUILDER(h, (float v), m_style.height = Length::px(v))
    VEXMOR_UI_BUILDER(size, (float width, float height), m_style.width = Length::px(width); m_style.height = Length::px(height))
    VEXMOR_UI_BUILDER(w_full, (), m_style.width = Length::fraction(1))
    VEXMOR_UI_BUILDER(h_full, (), m_style.height = Length::fraction(1))
    VEXMOR_UI_BUILDER(size_full, (), m_style.width = Length::fraction(1); m_style.height = Length::fraction(1))
    VEXMOR_UI_BUILDER(w_fraction, (float f), m_style.width = Length::fraction(f))
    VEXMOR_UI_BUILDER(h_fraction, (float f), m_style.height = Length::fraction(f))

    // Flex layout of the children that are not absolutely placed.
    VEXMOR_UI_BUILDER(flex_col, (), m_style.direction = Direction::Column)
    VEXMOR_UI_BUILDER(flex_row, (), m_style.direction = Direction::Row)
    VEXMOR_UI_BUILDER(flex_wrap, (), m_style.wrap = true)
    VEXMOR_UI_BUILDER(gap, (float v), m_style.gap_x = v; m_style.gap_y = v)
    VEXMOR_UI_BUILDER(gap_x, (float v), m_style.gap_x = v)
    VEXMOR_UI_BUILDER(gap_y, (float v), m_style.gap_y = v)
    VEXMOR_UI_BUILDER(items_start, (), m_style.align_items = Align::Start)
    VEXMOR_UI_BUILDER(items_center, (), m_style.align_items = Align::Center)
    VEXMOR_UI_BUILDER(items_end, (), m_style.align_items = Align::End)
    VEXMOR_UI_BUILDER(items_stretch, (), m_style.align_items = Align::Stretch)
    VEXMOR_UI_BUILDER(self_align, (Align a), m_style.align_self = a)
    VEXMOR_UI_BUILDER(justify_start, (), m_style.justify = Justify::Start)
    VEXMOR_UI_BUILDER(justify_center, (), m_style.justify = Justify::Center)
    VEXMOR_UI_BUILDER(justify_end, (), m_style.justify = Justify::End)
    VEXMOR_UI_BUILDER(justify_between, (), m_style.justify = Justify::SpaceBetween)
    VEXMOR_UI_BUILDER(flex_grow, (float g = 1), m_style.flex_grow = g)
    VEXMOR_UI_BUILDER(flex_shrink, (), m_style.flex_shrink = true)
    // A row whose content is centred on both axes.
    VEXMOR_UI_BUILDER(centered, (), m_style.direction = Direction::Row; m_style.align_items = Align::Center; m_style.justify = Justify::Center)

    // Padding and borders.
    VEXMOR_UI_BUILDER(padding, (float v), m_style.padding = Edges::all(v))
    VEXMOR_UI_BUILDER(padding, (Edges e), m_style.padding = e)
    VEXMOR_UI_BUILDER(pt, (float v), m_style.padding.top = v)
    VEXMOR_UI_BUILDER(pr, (float v), m_style.padding.right = v)
    VEXMOR_UI_BUILDER(pb, (float v), m_style.padding.bottom = v)
    VEXMOR_UI_BUILDER(pl, (float v), m_style.padding.left = v)
    VEXMOR_UI_BUILDER(border, (float v), m_style.border = Edges::all(v))
    VEXMOR_UI_BUILDER(border, (Edges e), m_style.border = e)
    VEXMOR_UI_BUILDER(border_t, (float v), m_style.border.top = v)
    VEXMOR_UI_BUILDER(border_r, (float v), m_style.border.right = v)
    VEXMOR_UI_BUILDER(border_b, (float v), m_style.border.bottom = v)
    VEXMOR_UI_BUILDER(border_l, (float v), m_style.border.left = v)
    VEXMOR_UI_BUILDER(border_color, (Color c), m_style.border_color = c)

    // Paint.
    VEXMOR_UI_BUILDER(bg, (Background b), m_style.background = b)
    VEXMOR_UI_BUILDER(rounded, (float radius), m_style.corner_radius = radius)
    VEXMOR_UI_BUILDER(opacity, (float o), m_style.opacity = o)
    VEXMOR_UI_BUILDER(overflow_hidden, (), m_style.overflow_x = Overflow::Hidden; m_style.overflow_y = Overflow::Hidden)
    VEXMOR_UI_BUILDER(overflow_x_hidden, (), m_style.overflow_x = Overflow::Hidden)
    VEXMOR_UI_BUILDER(overflow_y_hidden, (), m_style.overflow_y = Overflow::Hidden)
    // Vertical scrolling; the offset is kept under the element's id (give it one) or in the
    // tracked ScrollHandle.
    VEXMOR_UI_BUILDER(overflow_y_scroll, (), m_style.overflow_y = Overflow::Scroll; if (m_style.overflow_x == Overflow::Visible) m_style.overflow_x = Overflow::Hidden)
    VEXMOR_UI_BUILDER(track_scroll, (ScrollHandle handle), interactivity_mut().scroll_handle = std::move(handle))

    // Text (inherited by descendants).
    VEXMOR_UI_BUILDER(font_family, (std::string family), m_style.text.family = std::move(family))
    VEXMOR_UI_BUILDER(text_size, (float px), m_style.text.size = px)
    VEXMOR_UI_BUILDER(font_weight, (int weight), m_style.text.weight = weight)
    VEXMOR_UI_BUILDER(line_height, (float px), m_style.text.line_height = px)
    VEXMOR_UI_BUILDER(text_color, (Color c), m_style.text.color = c)
    VEXMOR_UI_BUILDER(underline, (bool on = true), m_style.text.underline = on)
    VEXMOR_UI_BUILDER(whitespace_nowrap, (), m_style.text.white_space = WhiteSpace::NoWrap)
    VEXMOR_UI_BUILDER(text_ellipsis, (), m_style.text.fit = with_fit([](TextFit& f) { f.ellipsis = true; }))
    VEXMOR_UI_BUILDER(max_lines, (std::uint32_t lines), m_style.text.fit = with_fit([&](TextFit& f) { f.max_lines = lines; }))
    // The bytes [from, to) of the text are what is shortened first (see TextFit).
    VEXMOR_UI_BUILDER(shortened_first, (std::uint32_t from, std::uint32_t to),
        m_style.text.fit = with_fit([&](TextFit& f) { f.give_from = from; f.give_to = to; }))
    // The same, the bytes [from, to) losing their middle first.
    VEXMOR_UI_BUILDER(shortened_first_in_middle, (std::uint32_t from, std::uint32_t to),
        m_style.text.fit = with_fit([&](TextFit& f) { f.give_from = from; f.give_to = to; f.give_middle = true; }))
    VEXMOR_UI_BUILDER(text_align, (TextAlign a), m_style.text.align = a)
    VEXMOR_UI_BUILDER(text_center, (), m_style.text.align = TextAlign::Center)

    // Interaction. Hover applies while the pointer is over the element or one of its
    // descendants; group hover while it is over the nearest element carrying that group
    // name; pressed while the left button, pressed over the element, is held (needs an id).
    VEXMOR_UI_BUILDER(cursor, (Cursor c), m_style.cursor = c)
    VEXMOR_UI_BUILDER(group, (std::string name), interactivity_mut().group = std::move(name))
    VEXMOR_UI_BUILDER(hover, (StyleOverride o), interactivity_mut().hover = o)
    VEXMOR_UI_BUILDER(group_hover, (std::string group_name, StyleOverride o), interactivity_mut().group_hover.emplace_back(std::move(group_name), o))
    VEXMOR_UI_BUILDER(pressed, (StyleOverride o), interactivity_mut().pressed = o)
    // Listeners. Mouse listeners fire, innermost element first, for events while the pointer
    // is over the element. A click is a left press and release both over the element (it
    // needs an id). on_mouse_up_out fires when the button is released anywhere outside.
    VEXMOR_UI_BUILDER(on_click, (ClickHandler handler), interactivity_mut().on_click = std::move(handler))
    VEXMOR_UI_BUILDER(on_mouse_down, (MouseButton b, MouseHandler handler), interactivity_mut().mouse_down.emplace_back(b, std::move(handler)))
    VEXMOR_UI_BUILDER(on_mouse_move, (MouseHandler handler), interactivity_mut().mouse_move.push_back(std::move(handler)))
    VEXMOR_UI_BUILDER(on_mouse_up, (MouseButton b, MouseHandler handler), interactivity_mut().mouse_up.emplace_back(b, std::move(handler)))
    VEXMOR_UI_BUILDER(on_mouse_up_out, (MouseButton b, MouseHandler handler), interactivity_mut().mouse_up_out.emplace_back(b, std::move(handler)))

    // A leaf of the given kind; text() and svg() pass the text or path, img() the image.
    static Element leaf(Kind kind, std::string text, SharedImage image = {});

private:
    static Element make_text(std::string text);
    // The element's text fit with one change made to it.
    template <typename Change>
    TextFit with_fit(Change change) const
    {
        TextFit fit = m_style.text.fit.value_or(TextFit {});
        change(fit);
        return fit;
    }
    void append_children(std::vector<Element> elements);

    Kind m_kind = Kind::Box;
    std::string m_text;
    SharedImage m_image;
    ElementId m_id;
    Style m_style;
    std::vector<Element> m_children;
    std::unique_ptr<Interactivity> m_interactivity;
    ElementLayout m_layout;
};

#undef VEXMOR_UI_BUILDER

// A box.
Element div();
// A run of text, styled by its own text properties and those it inherits.
Element text(std::string text);
// A raster image stretched over the element's bounds (give it a size).
Element img(SharedImage image);
// An SVG icon from the application's asset source, drawn as a mask in the text colour and
// stretched over the element's bounds (give it a size). An unknown path draws nothing.
Element svg(std::string path);

} // namespace vexmor::ui
