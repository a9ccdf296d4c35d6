#pragma once
// The element builders every window draws its controls from: the bevelled push button, the
// icon button, the selection box, the read-only field, the progress bar, labels, wizard
// paragraphs, the check box, the sign-in card panel, a vertical gradient, three hover styles,
// the conversion of decoded pixels into a render image, opening a web address from a click,
// and opening a window onto a new entity. The builders keep no state between frames. Main
// thread only (they build elements), except the colour sets in palette.hpp, which are
// constants.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sys/png.hpp"
#include "sys/result.hpp"
#include "ui/app.hpp"
#include "ui/element.hpp"
#include "ui/image.hpp"
#include "windowed/palette.hpp"

namespace vexmor::widgets {

// 0x00RRGGBB as an opaque colour.
[[nodiscard]] ui::Color color(std::uint32_t word);

// The name of a button's hover group: "b{x}:{y}:{label}", the numbers in their shortest
// decimal form (244, 20.5). Buttons at different places or with different labels never share
// a hover look.
[[nodiscard]] std::string group_name(float x, float y, std::string_view label);

// What a push button shows and where; written with the fields' names at the call site. Unless
// given: enabled, an 11 px caption of normal weight, the secondary colours.
struct ButtonOptions {
    const char* id = "";
    std::string label {};
    ui::Rect place {}; // logical pixels
    bool enabled = true;
    float text_size = 11;
    bool bold = false;
    palette::ButtonColors colors = palette::SECONDARY_COLORS;
    palette::ButtonColors hover = palette::SECONDARY_HOVER_COLORS; // while the pointer is over the button
};

// A bevelled push button at its place, carrying the id; the caller attaches the click
// handler. Its label never leaves the face: one wider than it keeps its start and ends in "…"
// (the hover group still names the whole label). A disabled button is drawn in
// palette::DISABLED_COLORS whatever colours are passed, with no hover look, no pointing hand and
// no pressed look.
[[nodiscard]] ui::Element button(ButtonOptions options);

// An enabled button in the community colours showing a white 32 x 32 icon.
[[nodiscard]] ui::Element icon_button(const char* id, const char* icon_path, float x, float y, float w, float h);

// A one-line field that shows a text the user cannot change, in the look of a disabled
// selection box without its chevron face.
[[nodiscard]] ui::Element read_only_field(std::string text, ui::Rect place);

// A sunken bar at its place whose fill, `fill_width` wide, starts at the left end.
[[nodiscard]] ui::Element progress_bar(ui::Rect place, float fill_width);

// A drop-down style box showing one text and a chevron face at its right end.
struct SelectOptions {
    const char* id = "";
    std::string text {};
    ui::Rect place {};
    bool enabled = true;
};
[[nodiscard]] ui::Element select_box(SelectOptions options);

// One line of 12 px text, vertically centred, clipped horizontally; restyle the result freely.
[[nodiscard]] ui::Element label(std::string text, float x, float y, float w, float h);
[[nodiscard]] ui::Element static_label(std::string_view text, float x, float y, float w, float h);

// Wrapping 13 px wizard text, 472 wide: at (24, 114), or at (24, y). A text longer than the
// lines the box holds is shortened, ending in "…" (restyle with ui::Element::shortened_first to
// choose what gives way).
[[nodiscard]] ui::Element paragraph(std::string text, float h);
[[nodiscard]] ui::Element static_paragraph(std::string_view text, float y, float h);

// A check-box row at (24, y), width x 22; the whole row is the click target.
struct CheckboxOptions {
    const char* id = "";
    std::string label {};
    bool checked = false;
    float y = 0;
    float width = 0;
};
[[nodiscard]] ui::Element checkbox(CheckboxOptions options);

// The sign-in card panel; callers add its content after the highlight line.
[[nodiscard]] ui::Element card(float x, float y, float w, float h);

// A linear fill from `top` at the top edge to `bottom` at the bottom edge.
[[nodiscard]] ui::Background vertical_gradient(ui::Color top, ui::Color bottom);

// The element with its own hover look set.
[[nodiscard]] ui::Element link_hover_style(ui::Element element);
[[nodiscard]] ui::Element tab_hover_style(ui::Element element);
[[nodiscard]] ui::Element row_hover_style(ui::Element element);

// Premultiplies the pixels in place (rounded), reorders them to BGRA and wraps the buffer in a
// new render image without copying it. Thread-safe.
[[nodiscard]] ui::SharedImage to_render_image(sys::RgbaImage image);

// True for the addresses handed to the browser: those starting "http://" or "https://".
// Anything else (file:, javascript:, or a text the system's opener would take for one of its
// options) could run or show something on this machine rather than a web page.
[[nodiscard]] bool is_web_address(std::string_view text);

// Asks the platform's open-URL service to show a web address in the default browser, for the
// news links and the device-code window's "Open Link" button, and returns true. Any other
// address is not handed over: false. Nothing is awaited or logged: whether the browser could
// open the address is not reported.
bool open_link(ui::App& app, std::string_view url);
// A window whose root view is a new entity, with a weak handle to it that stops working when
// the window closes.
template <typename T>
struct EntityWindow {
    ui::WindowHandle window;
    ui::WeakEntity<T> entity;
};
// Opens a window onto the entity made from `make()`, called once while the window is built.
template <typename T, typename Make>
[[nodiscard]] Result<EntityWindow<T>> open_entity_window(ui::App& app, ui::WindowOptions options, Make make)
{
    EntityWindow<T> opened;
    opened.window = TRY(app.open_window(std::move(options), [&](ui::Window&, ui::App& app) {
        auto entity = app.new_entity<T>(make());
        opened.entity = entity.downgrade();
        return ui::View::of(entity);
    }));
    return opened;
}

// A click handler that opens its own copy of the address.
[[nodiscard]] ui::ClickHandler open_link_on_click(std::string url);
// A click handler that opens an address shared with other handlers, so that the words of one
// link hold one copy of it however long it is.
[[nodiscard]] ui::ClickHandler open_link_on_click(std::shared_ptr<const std::string> url);

// The pieces the builders above are made of.
struct HoverPart {
    const palette::ButtonColors& colors;
    std::string_view group; // must outlive the call
};
[[nodiscard]] ui::Element button_face(const palette::ButtonColors& colors, std::optional<HoverPart> hover, float w, float h);
[[nodiscard]] ui::Element button_edge(std::optional<std::string_view> group, ui::Background fill,
    std::optional<ui::Background> hover_fill, float w, float top, float height);
[[nodiscard]] ui::Element select_face(const palette::ButtonColors& colors, ui::Color chevron, float h);

} // namespace vexmor::widgets
