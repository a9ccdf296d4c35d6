/*
 * Builds the launcher's controls as positioned div trees coloured from the palette. A push button
 * is an outer element whose background shows as a one-pixel outline around a four-strip gradient
 * face and a clipped caption. Every hover part of the button listens to one group name made from
 * its place and label, so the strips and caption all take their hover colours while the pointer is
 * anywhere over the outer element. Selection boxes and read-only fields share one field frame, and
 * the label and paragraph builders share one one-line and one wrapping builder. Decoded RGBA
 * pixels are turned into premultiplied BGRA render images, and a link is opened only when it
 * starts with an http(s) prefix.
 */
#include "windowed/widgets.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "ui/app.hpp"
#include "windowed/palette.hpp"

namespace vexmor::widgets {

namespace {

using palette::ButtonColors;
// The chevron face at a selection box's right end; the box's text stops short of it.
constexpr float SELECT_FACE_WIDTH = 18;

// Both ends go through color(), so any top byte in a palette word is dropped.
ui::Background gradient_of(std::uint32_t top, std::uint32_t bottom)
{
    return vertical_gradient(color(top), color(bottom));
}

// The line height equals the box height and items are centred, which keeps the single line
// vertically in the middle. Together, nowrap, ellipsis and the horizontal clip shorten a long text
// to "…" instead of wrapping it.
ui::Element one_line(std::string text, float x, float y, float w, float h)
{
    return ui::div()
        .at(x, y)
        .size(w, h)
        .flex_row()
        .items_center()
        .whitespace_nowrap()
        .text_ellipsis()
        .overflow_x_hidden()
        .text_size(12)
        .line_height(h)
        .text_color(color(palette::TEXT))
        .child(std::move(text));
}

constexpr float PARAGRAPH_LINE_HEIGHT = 19;

// A paragraph holds as many lines as its box: a longer text (one naming a folder of any length,
// say) is shortened with "…" rather than run over what lies below.
ui::Element wrapping(std::string text, float y, float h)
{
    // The line count is the box height divided by 19, rounded down and never below 1. For example,
    // h = 60 gives 3 lines (60 / 19 = 3.15), while h = 10 gives 0, which is raised to 1 so the
    // text still shows.
    return ui::div()
        .at(24, y)
        .size(472, h)
        .text_size(13)
        .line_height(PARAGRAPH_LINE_HEIGHT)
        .max_lines(std::max(1u, static_cast<std::uint32_t>(h / PARAGRAPH_LINE_HEIGHT)))
        .text_color(color(palette::TEXT))
        .child(std::move(text));
}

// A one-line field's frame: 12 px text centred in it, clipped, starting 3 px in.
ui::Element field_box(ui::Rect place)
{
    // The line height is h - 2 because the 1 px border takes one pixel at the top and one at the
    // bottom. A 22 px field therefore centres its text on a 20 px line.
    const auto& [x, y, w, h] = place;
    return ui::div()
        .at(x, y)
        .size(w, h)
        .border(1)
        .flex_row()
        .items_center()
        .pl(3)
        .overflow_hidden()
        .whitespace_nowrap()
        .text_size(12)
        .line_height(h - 2);
}

// Takes the element by value and returns it restyled. Both read_only_field and a disabled
// select_box go through here, so the two look the same.
ui::Element read_only_look(ui::Element field)
{
    return std::move(field).border_color(color(palette::RULE)).bg(color(palette::WINDOW)).text_color(color(palette::TEXT_READ_ONLY));
}

} // namespace

// Only the low 24 bits are kept, so the colour is opaque whatever the top byte of the word holds.
ui::Color color(std::uint32_t word)
{
    return ui::rgb(word & 0xFFFFFF);
}

std::string group_name(float x, float y, std::string_view label)
{
    return fmt::format("b{}:{}:{}", x, y, label);
}

ui::Element button_edge(std::optional<std::string_view> group, ui::Background fill,
    std::optional<ui::Background> hover_fill, float w, float top, float height)
{
    // The edge is w - 2 wide to fit inside the button's 1 px outline on both sides. The hover fill
    // is attached only when both a group and a hover fill are given, and button_face passes either
    // both or neither.
    auto edge = ui::div().at(0, top).size(w - 2, height).bg(fill);
    if (group && hover_fill)
        edge.group_hover(std::string(*group), ui::StyleOverride().bg(*hover_fill));
    return edge;
}

ui::Element button_face(const ButtonColors& colors, std::optional<HoverPart> hover, float w, float h)
{
    // The four strips tile the inner height exactly. With h = 24: inner = 22 and half = 11. The
    // highlight covers 0..1, the upper half 1..11 (height 10), the lower half 11..20 (height 22 -
    // 11 - 2 = 9) and the shade 20..22. Together that is 1 + 10 + 9 + 2 = 22.
    float inner = h - 2;
    float half = std::floor(inner / 2);
    // from and to index the ButtonColors set. The strips use indices 0–5, while button() uses
    // index 6 for the outline and index 7 for the caption.
    struct Strip {
        float top;
        float height;
        std::size_t from;
        std::size_t to;
    };
    const Strip strips[] = {
        { 0, 1, 4, 4 },                  // highlight
        { 1, half - 1, 0, 1 },           // upper half
        { half, inner - half - 2, 2, 3 }, // lower half
        { inner - 2, 2, 5, 5 },          // shade
    };
    auto face = ui::div().at(0, 0).size(w - 2, h - 2);
    for (const auto& strip : strips) {
        std::optional<std::string_view> group;
        std::optional<ui::Background> hover_fill;
        // The hover gradient reads the same indices from the hover set, so each strip changes to
        // its own counterpart.
        if (hover) {
            group = hover->group;
            hover_fill = gradient_of(hover->colors[strip.from], hover->colors[strip.to]);
        }
        face.child(button_edge(group, gradient_of(colors[strip.from], colors[strip.to]), hover_fill, w, strip.top, strip.height));
    }
    return face;
}

ui::Element button(ButtonOptions options)
{
    const auto& [x, y, w, h] = options.place;
    bool enabled = options.enabled;
    // A disabled button ignores both options.colors and options.hover.
    const ButtonColors& face_colors = enabled ? options.colors : palette::DISABLED_COLORS;
    // The group name is built from the whole label before the label is moved into the caption, so
    // a shortened caption still has the same group as the full text.
    auto group = group_name(x, y, options.label);

    // The outer background in colour 6 is what remains visible as the outline, because the wrapper
    // is inset by 1 px and is 2 px smaller.
    auto outer = ui::div().id(options.id).at(x, y).size(w, h).group(group).bg(color(face_colors[6]));
    if (enabled)
        outer.cursor(ui::Cursor::PointingHand).pressed(ui::StyleOverride().alpha(0.8f));

    auto wrapper = ui::div().at(1, 1).size(w - 2, h - 2);
    // HoverPart holds a view into `group`, which lives until this function returns. button_edge
    // copies it into a std::string before that.
    auto hover = enabled ? std::optional<HoverPart>(HoverPart { options.hover, group }) : std::nullopt;
    wrapper.child(button_face(face_colors, hover, w, h));

    // A label wider than the face keeps its start and ends in "…" inside it, centred like any
    // other; the clip keeps even an "…" that has no room off the outline and what lies beside.
    auto caption = ui::div()
                       .at(0, 0)
                       .size(w - 2, h - 2)
                       .centered()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .overflow_x_hidden()
                       .text_size(options.text_size)
                       .line_height(h - 4)
                       .text_color(color(face_colors[7]));
    if (options.bold)
        caption.font_weight(700);
    // Only an enabled caption gets the hover text colour, taken from index 7 of the hover set.
    if (enabled)
        caption.group_hover(group, ui::StyleOverride().text(color(options.hover[7])));
    caption.child(std::move(options.label));
    wrapper.child(std::move(caption));

    outer.child(std::move(wrapper));
    return outer;
}

// This is a plain button with an empty label, so its group name is "b{x}:{y}:". The icon layer is
// added as a further child of the outer element, inset by 1 px like the face.
ui::Element icon_button(const char* id, const char* icon_path, float x, float y, float w, float h)
{
    auto element
        = button({ .id = id, .place = { x, y, w, h }, .colors = palette::COMMUNITY_COLORS, .hover = palette::COMMUNITY_HOVER_COLORS });
    element.child(ui::div().at(1, 1).size(w - 2, h - 2).centered().child(
        ui::svg(icon_path).size(32, 32).text_color(color(palette::BRIGHT))));
    return element;
}

// The face is built with w = 19 and h - 1 so that button_face's own 2 px reductions give a 17 × (h
// - 3) face. That is the part of the 18 px strip left after its 1 px left border.
ui::Element select_face(const ButtonColors& colors, ui::Color chevron, float h)
{
    return ui::div()
        .absolute()
        .right(0)
        .top(0)
        .size(SELECT_FACE_WIDTH, h - 2)
        .border_l(1)
        .border_color(color(colors[6]))
        .child(button_face(colors, std::nullopt, 19, h - 1))
        .child(ui::div().at(0, 0).size(17, h - 2).centered().child(
            ui::svg("icons/chevron.svg").size(9, 5).text_color(chevron)));
}

ui::Element read_only_field(std::string text, ui::Rect place)
{
    return read_only_look(field_box(place)).child(std::move(text));
}

// fill_width is used as given. The outer overflow_hidden clips any fill wider than the bar, and
// the fill is h - 2 high to fit inside the border.
ui::Element progress_bar(ui::Rect place, float fill_width)
{
    const auto& [x, y, w, h] = place;
    auto fill = ui::div()
                    .at(0, 0)
                    .size(fill_width, h - 2)
                    .bg(gradient_of(palette::PROGRESS_TOP, palette::PROGRESS_BOTTOM));
    return ui::div()
        .at(x, y)
        .size(w, h)
        .border(1)
        .border_color(color(palette::SUNKEN))
        .bg(color(palette::SUNKEN))
        .overflow_hidden()
        .child(std::move(fill));
}

ui::Element select_box(SelectOptions options)
{
    float h = options.place.height;
    // The right padding of 18 + 3 keeps the text 3 px clear of the chevron face, and the ellipsis
    // then shortens any text that would reach it.
    auto box = field_box(options.place).id(options.id).pr(SELECT_FACE_WIDTH + 3).text_ellipsis();
    if (options.enabled) {
        box.border_color(color(palette::FIELD_BORDER))
            .bg(color(palette::SUNKEN))
            .text_color(color(palette::TEXT))
            .cursor(ui::Cursor::PointingHand)
            .hover(ui::StyleOverride().border(color(palette::ACCENT)));
        box.child(std::move(options.text)).child(select_face(palette::SECONDARY_COLORS, color(palette::TEXT), h));
    } else {
        // A disabled box takes the read-only look, and no cursor or hover style is set on it.
        box = read_only_look(std::move(box));
        box.child(std::move(options.text)).child(select_face(palette::DISABLED_COLORS, color(palette::TEXT_DISABLED), h));
    }
    return box;
}

ui::Element label(std::string text, float x, float y, float w, float h)
{
    return one_line(std::move(text), x, y, w, h);
}

// Copies the view into an owned string, since the element keeps its text after the call.
ui::Element static_label(std::string_view text, float x, float y, float w, float h)
{
    return one_line(std::string(text), x, y, w, h);
}

// The paragraph always sits at y = 114. static_paragraph is for any other height position.
ui::Element paragraph(std::string text, float h)
{
    return wrapping(std::move(text), 114, h);
}

ui::Element static_paragraph(std::string_view text, float y, float h)
{
    return wrapping(std::string(text), y, h);
}

ui::Element checkbox(CheckboxOptions options)
{
    float w = options.width;
    // The 14 × 14 box sits at (3, 4) in the 22 px row, and the label starts at x = 24. The id is
    // on the row element, so the whole row is what gets clicked.
    auto box = ui::div().at(3, 4).size(14, 14).border(1);
    // The check icon is set at (-1, -1) so it covers the box's 1 px border too.
    if (options.checked)
        box.border_color(color(palette::BUTTON_EDGE))
            .bg(gradient_of(palette::TICK_TOP, palette::TICK_BOTTOM))
            .child(ui::svg("icons/check.svg").at(-1, -1).size(14, 14).text_color(color(palette::BRIGHT)));
    else
        box.border_color(color(palette::FIELD_BORDER)).bg(color(palette::SUNKEN));
    return ui::div()
        .id(options.id)
        .at(24, options.y)
        .size(w, 22)
        .text_size(12)
        .cursor(ui::Cursor::PointingHand)
        .child(std::move(box))
        .child(ui::div()
                .at(24, 0)
                .size(w - 24, 22)
                .flex_row()
                .items_center()
                .whitespace_nowrap()
                .line_height(22)
                .text_color(color(palette::TEXT))
                .child(std::move(options.label)));
}

// The panel colour gets alpha 238, and the first child is a 1 px rule across the top. Callers
// append their content after that rule.
ui::Element card(float x, float y, float w, float h)
{
    return ui::div()
        .at(x, y)
        .size(w, h)
        .border(1)
        .border_color(color(palette::SUNKEN))
        .bg(color(palette::PANEL).with_alpha(238))
        .child(ui::div().at(0, 0).size(w - 2, 1).bg(color(palette::RULE)));
}

ui::Background vertical_gradient(ui::Color top, ui::Color bottom)
{
    return ui::Background::vertical_gradient(top, bottom);
}

ui::Element link_hover_style(ui::Element element)
{
    return std::move(element).hover(ui::StyleOverride().text(color(palette::LINK_HOVER)));
}

ui::Element tab_hover_style(ui::Element element)
{
    return std::move(element).hover(ui::StyleOverride().bg(gradient_of(palette::TAB_HOVER_TOP, palette::TAB_HOVER_BOTTOM)).text(color(palette::TEXT_HOVER)));
}

ui::Element row_hover_style(ui::Element element)
{
    return std::move(element).hover(ui::StyleOverride().bg(color(palette::ROW_HOVER)));
}

ui::SharedImage to_render_image(sys::RgbaImage image)
{
    auto& bytes = image.pixels;
    // The condition i + 3 < size handles only whole 4-byte pixels, so any trailing partial bytes
    // are left as they are.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::uint32_t rgba;
        // Read as a little-endian word, byte 3 (alpha) lands in the top byte, which is why the
        // test below shifts by 24.
        std::memcpy(&rgba, &bytes[i], 4);
        // Most pixels are opaque (the whole background is), where premultiplying is a swap of
        // red and blue, done on the whole pixel.
        if (rgba >> 24 == 255) {
            // G and A stay in place, R moves from the low byte to bit 16, and B moves down from
            // bit 16. For example, bytes 10 20 30 FF give word 0xFF302010, which becomes
            // 0xFF102030, stored as 30 20 10 FF.
            std::uint32_t bgra = (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
            std::memcpy(&bytes[i], &bgra, 4);
            continue;
        }
        // For a translucent pixel, each colour is scaled by a / 255 and rounded by adding 127, and
        // red and blue are swapped in the same step. Alpha is left unchanged. For example, r = 200
        // with a = 128 gives (25600 + 127) / 255 = 100, and a = 0 zeroes all three channels.
        unsigned r = bytes[i], g = bytes[i + 1], b = bytes[i + 2], a = bytes[i + 3];
        bytes[i] = static_cast<std::uint8_t>((b * a + 127) / 255);
        bytes[i + 1] = static_cast<std::uint8_t>((g * a + 127) / 255);
        bytes[i + 2] = static_cast<std::uint8_t>((r * a + 127) / 255);
    }
    // The image's own width and height are used, and the converted byte buffer is moved into the
    // render image.
    return ui::RenderImage::create(image.width, image.height, std::move(bytes));
}

bool is_web_address(std::string_view text)
{
    return text.starts_with("https://") || text.starts_with("http://");
}

bool open_link(ui::App& app, std::string_view url)
{
    if (!is_web_address(url))
        return false;
    app.open_url(std::string(url));
    return true;
}

ui::ClickHandler open_link_on_click(std::string url)
{
    // Wraps the string in a shared pointer and forwards it to the shared-address overload.
    return open_link_on_click(std::make_shared<const std::string>(std::move(url)));
}

ui::ClickHandler open_link_on_click(std::shared_ptr<const std::string> url)
{
    // The captured shared pointer keeps the address alive for as long as any copy of the handler
    // exists. open_link's result is ignored.
    return [url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_link(app, *url); };
}

} // namespace vexmor::widgets
