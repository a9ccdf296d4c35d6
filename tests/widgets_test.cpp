// The element builders rendered offscreen: geometry of the real trees, colours read back from
// pixels, hover groups and pressed looks driven by synthetic input.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/element_checks.hpp"
#include "support/ui_printing.hpp"
#include "ui/offscreen.hpp"
#include "ui/text.hpp"
#include "windowed/assets.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using ui::Color;
using ui::Rect;

namespace {

// Red, green and blue are each compared within the tolerance, and alpha is ignored. Tolerances
// above 1 let a gradient be sampled between its two stops.
bool close_to(Color a, Color b, int tolerance = 1)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// An offscreen window over a dark backdrop with the built-in icons available.
struct Screen {
    ui::Offscreen offscreen;

    // Scale 1 maps window coordinates straight to pixels. The 0x101010 backdrop is what the
    // translucent card and the pressed face blend over.
    explicit Screen(ui::Size size = { 400, 120 })
        : offscreen(size, 1, ui::rgb(0x101010))
    {
        offscreen.app().set_asset_source(std::make_shared<assets::Assets>());
    }
    void show(std::function<ui::Element()> build)
    {
        // Each builder is wrapped in a full-size div that sets Helvetica Neue, the family the
        // ellipsis test measures with, so measured widths match the drawn text.
        offscreen.show([build = std::move(build)](ui::Window&, ui::App&) {
            return ui::div().size_full().font_family("Helvetica Neue").child(build());
        });
    }
    Color pixel(float x, float y) { return offscreen.pixel(x, y); }
    ui::Window& window() { return offscreen.window(); }
};

// The four strips of a button's face, in window coordinates.
std::vector<Rect> strips_of(const ui::Element& button)
{
    // This follows the button's tree: its first child is the wrapper, the wrapper's first child is
    // the face, and the face's children are the strips. A change to that nesting breaks this and
    // caption_text.
    const auto& face = button.child_elements().at(0).child_elements().at(0);
    std::vector<Rect> strips;
    for (const auto& strip : face.child_elements())
        strips.push_back(strip.layout().bounds);
    return strips;
}

ui::Element primary_button(bool enabled, float x = 20, float y = 10, float w = 120, float h = 26)
{
    // A bold 12-pixel primary button with the id "b" that find looks up, placed at (20, 10), 120 x
    // 26, unless other values are given.
    return widgets::button({ .id = "b",
        .label = "Play",
        .place = { x, y, w, h },
        .enabled = enabled,
        .text_size = 12,
        .bold = true,
        .colors = palette::PRIMARY_COLORS,
        .hover = palette::PRIMARY_HOVER_COLORS });
}

} // namespace

TEST(WidgetButton, FaceStripsForHeights26And51)
{
    struct Case {
        float h;
        std::vector<Rect> strips; // window coordinates for a button at (20, 10), 120 wide
    };
    // The face is the place inset by 1 pixel: x 21, width 118, from y 11. The strip heights add up
    // to h - 2: 1 + 11 + 10 + 2 = 24 for 26, and 1 + 23 + 23 + 2 = 49 for 51. For h = 26 the odd
    // body of 21 rows gives its extra row to the upper half.
    const Case cases[] = {
        { 26, { { 21, 11, 118, 1 }, { 21, 12, 118, 11 }, { 21, 23, 118, 10 }, { 21, 33, 118, 2 } } },
        { 51, { { 21, 11, 118, 1 }, { 21, 12, 118, 23 }, { 21, 35, 118, 23 }, { 21, 58, 118, 2 } } },
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.show([&] { return primary_button(true, 20, 10, 120, c.h); });
        const auto* button = screen.window().find("b");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->layout().bounds, (Rect { 20, 10, 120, c.h }));
        EXPECT_EQ(strips_of(*button), c.strips) << "h = " << c.h;

        // Outline, highlight, both halves' gradients and the shade, read back from pixels.
        float bottom = 10 + c.h;
        // x = 20 is the outline column and y = 11 the highlight row; y = 12 is the top of the
        // upper gradient. bottom - 4 (32 for h = 26) lies near the end of the lower gradient, and
        // bottom - 2 (34) lies inside the 2-row shade. The gradient samples allow 8 because a
        // pixel does not fall exactly on a stop.
        EXPECT_TRUE(close_to(screen.pixel(20, 20), widgets::color(0x0D0907))) << "outline " << screen.pixel(20, 20);
        EXPECT_TRUE(close_to(screen.pixel(25, 11), widgets::color(0xFF9A68))) << "highlight " << screen.pixel(25, 11);
        EXPECT_TRUE(close_to(screen.pixel(25, 12), widgets::color(0xE5561F), 8)) << "upper top " << screen.pixel(25, 12);
        EXPECT_TRUE(close_to(screen.pixel(25, bottom - 4), widgets::color(0x96300B), 8)) << "lower bottom " << screen.pixel(25, bottom - 4);
        EXPECT_TRUE(close_to(screen.pixel(25, bottom - 2), widgets::color(0x6B2005))) << "shade " << screen.pixel(25, bottom - 2);
    }
}

TEST(WidgetButton, HoverGroupNameIsPlaceAndLabel)
{
    // The name is "b" followed by x, y and the label, joined by ':'. 20.5 prints as "20.5", 244
    // prints as "244", and an empty label leaves the name ending in ':'.
    EXPECT_EQ(widgets::group_name(244, 181, "Play"), "b244:181:Play");
    EXPECT_EQ(widgets::group_name(20.5f, 3, ""), "b20.5:3:");
    EXPECT_EQ(widgets::group_name(-1, 0, "Log Out"), "b-1:0:Log Out");

    auto button = widgets::button({ .id = "x", .label = "Log Out", .place = { 302, 181, 58, 24 } });
    ASSERT_NE(button.interactivity(), nullptr);
    EXPECT_EQ(button.interactivity()->group, "b302:181:Log Out");
}

namespace {

// Pixels of the label's glyphs: bright red and green; with a blue channel below 200 they are
// the hover set's #FFFFA0 rather than the plain #FFFFFF.
std::pair<int, int> white_and_yellow_glyph_pixels(Screen& screen)
{
    // The scan covers the face below the highlight row (x 22 to 137, y 12 to 33). A pixel counts
    // as a glyph pixel when its red and green both exceed 240; the face colours shown here have
    // green below that. Blue above 230 counts the pixel as white, otherwise as yellow.
    int white = 0, yellow = 0;
    for (int y = 12; y < 34; ++y)
        for (int x = 22; x < 138; ++x) {
            auto c = screen.pixel(float(x), float(y));
            if (c.r > 240 && c.g > 240)
                ++(c.b > 230 ? white : yellow);
        }
    return { white, yellow };
}

} // namespace

TEST(WidgetButton, HoverChangesFaceAndLabelPressedDims)
{
    Screen screen;
    screen.show([] { return primary_button(true); });
    Color before = screen.pixel(25, 12);
    EXPECT_EQ(screen.window().cursor(), ui::Cursor::Arrow);
    auto [white, yellow] = white_and_yellow_glyph_pixels(screen);
    EXPECT_GT(white, 10) << "a white label";
    EXPECT_EQ(yellow, 0);

    // Moving over the button and settling redraws it with the hover set: a brighter highlight and
    // upper gradient, the pointing hand, and the label recoloured through its hover group.
    screen.window().send_mouse_move({ 30, 20 });
    screen.offscreen.settle();
    EXPECT_TRUE(close_to(screen.pixel(25, 11), widgets::color(0xFFC6A2))) << "hover highlight " << screen.pixel(25, 11);
    EXPECT_TRUE(close_to(screen.pixel(25, 12), widgets::color(0xF26A30), 8)) << "hover upper " << screen.pixel(25, 12);
    EXPECT_EQ(screen.window().cursor(), ui::Cursor::PointingHand);
    auto [white_hovered, yellow_hovered] = white_and_yellow_glyph_pixels(screen);
    EXPECT_EQ(white_hovered, 0);
    EXPECT_GT(yellow_hovered, 10) << "the label takes the hover set's colour with its group";

    screen.window().send_mouse_down({ 30, 20 });
    screen.offscreen.settle();
    // 80 % of the hover face over the dark backdrop.
    Color pressed = screen.pixel(25, 12);
    // The pressed face is 80 % of the hover red 0xF2 (242) over the backdrop: 242 x 0.8 = 193.6.
    // The red must therefore lie between 183.6 and 222, clearly below the unpressed hover.
    EXPECT_LT(pressed.r, 0xF2 - 20) << pressed;
    EXPECT_GT(pressed.r, 0xF2 * 0.8 - 10) << pressed;
    screen.window().send_mouse_up({ 30, 20 });

    // After the release, moving out to (300, 100) must give back the exact first frame, with no
    // hover or pressed look left.
    screen.window().send_mouse_move({ 300, 100 });
    screen.offscreen.settle();
    EXPECT_EQ(screen.pixel(25, 12), before);
}

TEST(WidgetButton, DisabledUsesDisabledColoursWithoutHoverPointerOrPress)
{
    Screen screen;
    screen.show([] { return primary_button(false); });
    const auto* button = screen.window().find("b");
    ASSERT_NE(button, nullptr);
    // These are the disabled outline at x = 20, the disabled highlight at y = 11, and the shade at
    // y = 34, which for h = 26 lies in rows 33 and 34.
    EXPECT_TRUE(close_to(screen.pixel(20, 20), widgets::color(0x0C0B0A))) << screen.pixel(20, 20);
    EXPECT_TRUE(close_to(screen.pixel(25, 11), widgets::color(0x37322E))) << screen.pixel(25, 11);
    EXPECT_TRUE(close_to(screen.pixel(25, 34), widgets::color(0x1D1A18))) << screen.pixel(25, 34);
    // The label stays.
    const auto& caption = button->child_elements().at(0).child_elements().at(1);
    ASSERT_EQ(caption.child_elements().size(), 1u);
    EXPECT_EQ(caption.child_elements()[0].text(), "Play");
    EXPECT_EQ(caption.style().text.color, widgets::color(0x6F675F));
    EXPECT_TRUE(!caption.interactivity() || caption.interactivity()->group_hover.empty());

    Color before = screen.pixel(25, 12);
    screen.window().send_mouse_move({ 30, 20 });
    screen.offscreen.settle();
    EXPECT_EQ(screen.pixel(25, 12), before) << "no hover look";
    EXPECT_EQ(screen.window().cursor(), ui::Cursor::Arrow) << "no pointing hand";
    // A press on a disabled button must not dim its face. The mouse-up that follows leaves no
    // button held down.
    screen.window().send_mouse_down({ 30, 20 });
    screen.offscreen.settle();
    EXPECT_EQ(screen.pixel(25, 12), before) << "no pressed look";
    screen.window().send_mouse_up({ 30, 20 });
}

namespace {

// The text element of a laid-out button's caption.
const ui::Element& caption_text(const ui::Element& button)
{
    // The path is wrapper, then caption (the wrapper's second child), then the caption's single
    // text element. It relies on the same nesting the ellipsis test checks.
    return button.child_elements().at(0).child_elements().at(1).child_elements().at(0);
}

// The leftmost and rightmost columns of `area` in which two windows' frames differ; {-1, -1}
// when they do not.
std::pair<int, int> differing_columns(const ui::Window& a, const ui::Window& b, const Rect& area)
{
    int first = -1, last = -1;
    // Columns are walked left to right, so first is set once and last keeps moving right. The
    // break stops each column at its first differing row.
    for (float x = area.x; x < area.right(); ++x)
        for (float y = area.y; y < area.bottom(); ++y)
            if (a.pixel_at({ x, y }) != b.pixel_at({ x, y })) {
                if (first < 0)
                    first = int(x);
                last = int(x);
                break;
            }
    return { first, last };
}

widgets::ButtonOptions primary(std::string label, Rect place, float text_size, bool enabled = true)
{
    return { .id = "b", .label = std::move(label), .place = place, .enabled = enabled, .text_size = text_size, .bold = true,
        .colors = palette::PRIMARY_COLORS, .hover = palette::PRIMARY_HOVER_COLORS };
}

// Only the label, place and size are given; enabled, boldness and colours stay at the
// ButtonOptions defaults.
widgets::ButtonOptions secondary(std::string label, Rect place, float text_size)
{
    return { .id = "b", .label = std::move(label), .place = place, .text_size = text_size };
}

} // namespace

TEST(WidgetButton, ALabelWiderThanItsFaceIsCutWithAnEllipsisInsideTheFace)
{
    struct Case {
        const char* name;
        widgets::ButtonOptions options;
        bool hovered = false;
    };
    const Case cases[] = {
        { "download at the 420 px bar", primary("Download Vexmor 1.2.0", { 141, 4, 137, 51 }, 13) },
        { "retry at the 420 px bar", primary("Retry download of 1.12.2-rc1", { 141, 4, 137, 51 }, 13) },
        { "retry at the 420 px bar, hovered", primary("Retry download of 1.12.2-rc1", { 141, 4, 137, 51 }, 13), true },
        { "retry at the 420 px bar, disabled", primary("Retry download of 1.12.2-rc1", { 141, 4, 137, 51 }, 13, false) },
        { "a long version at the 882 px bar", primary("Download Vexmor 1.12.2-rc1+build.20251109.linux-x86_64", { 295, 4, 291, 51 }, 13) },
        // Cut to as many bytes as they had: "1.2.0" ends as "1.…", "99999" as "9…".
        { "download at the 438 px bar", primary("Download Vexmor 1.2.0", { 147, 4, 143, 51 }, 13) },
        { "a long version at the 880 px bar", primary("Download Vexmor 1.2.0.2026121800.4711.99999", { 294, 4, 290, 51 }, 13) },
        { "secondary, 11 px, narrow", secondary("Switch User", { 20, 10, 50, 23 }, 11) },
        { "a word without spaces", secondary("Vexmor_1.12.2-rc1_nightly", { 20, 10, 90, 28 }, 12) },
        { "multi-byte characters", secondary("\u65e5\u672c\u8a9e\u306e\u306a\u307e\u3048\u3060\u65e5\u672c\u8a9e", { 20, 10, 80, 28 }, 12) },
    };
    for (const auto& c : cases) {
        const auto& [x, y, w, h] = c.options.place;
        // The face is the place inset by 1 pixel on every side, as in the strips test. The wrapper
        // and the caption must both fill it exactly.
        const Rect face { x + 1, y + 1, w - 2, h - 2 };
        const Rect everything { 0, 0, 600, 120 };
        // Each case is rendered twice in the same hover state, with its label and with the label
        // cleared, so the label's ink is whatever differs between the two windows.
        auto without_label = c.options;
        without_label.label.clear();
        Screen shown({ 600, 120 });
        Screen bare({ 600, 120 });
        shown.show([&] { return widgets::button(c.options); });
        bare.show([&] { return widgets::button(without_label); });
        if (c.hovered)
            for (auto* screen : { &shown, &bare }) {
                screen->window().send_mouse_move({ x + 5, y + 5 });
                screen->offscreen.settle();
            }

        // The button's geometry.
        const auto* button = shown.window().find("b");
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->layout().bounds, (Rect { x, y, w, h })) << c.name;
        const auto& wrapper = button->child_elements().at(0);
        EXPECT_EQ(wrapper.layout().bounds, face) << c.name;
        const auto& caption = wrapper.child_elements().at(1);
        EXPECT_EQ(caption.layout().bounds, face) << c.name;
        // The caption's line height is h - 4 and it never wraps. An over-long label therefore
        // stays on one line and is cut rather than broken.
        EXPECT_EQ(caption.style().text.line_height, h - 4) << c.name;
        EXPECT_EQ(caption.style().text.white_space, ui::WhiteSpace::NoWrap) << c.name;
        // The hover group still names the whole label.
        ASSERT_NE(button->interactivity(), nullptr);
        EXPECT_EQ(button->interactivity()->group, widgets::group_name(x, y, c.options.label)) << c.name;

        // One line: the label's start, then "…".
        const auto& text = caption_text(*button);
        EXPECT_EQ(text.text(), c.options.label) << c.name << ": the element keeps the whole label";
        auto lines = test::lines_shown(text);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        const std::string ellipsis = "\u2026";
        EXPECT_TRUE(lines[0].ends_with(ellipsis)) << c.name << ": shows \"" << lines[0] << "\"";
        if (lines[0].ends_with(ellipsis)) {
            std::string start = lines[0].substr(0, lines[0].size() - ellipsis.size());
            EXPECT_FALSE(start.empty()) << c.name;
            EXPECT_TRUE(c.options.label.starts_with(start)) << c.name << ": shows \"" << lines[0] << "\"";
            // As much of the label as fits is kept: one character more would not fit with the "…".
            // (The blanks a cut ends on are not shown, so "more" runs to the next other character.)
            std::size_t next = start.size();
            while (next < c.options.label.size() && c.options.label[next] == ' ')
                ++next;
            ++next;
            // Bytes of the form 10xxxxxx continue a UTF-8 character. Taking them along makes the
            // measured prefix end on a whole character, which the multi-byte case needs.
            while (next < c.options.label.size() && (static_cast<unsigned char>(c.options.label[next]) & 0xC0) == 0x80)
                ++next;
            const ui::FontSpec spec { "Helvetica Neue", c.options.text_size, c.options.bold ? 700 : 400 };
            // For "Download Vexmor 1.2.0" at the 438 px bar, the shown start "Download Vexmor 1."
            // is 18 bytes and next becomes 19. "Download Vexmor 1.2…", measured in the same font
            // at scale 1, must then be wider than the 141-pixel face.
            EXPECT_GT(shown.offscreen.app().text_system().measure(c.options.label.substr(0, next) + ellipsis, spec, 1), face.width)
                << c.name << ": shows \"" << lines[0] << "\", which has room for more";
        }
        EXPECT_LE(text.layout().text->width, face.width) << c.name;
        EXPECT_GE(text.layout().bounds.x, face.x) << c.name;
        EXPECT_LE(text.layout().bounds.right(), face.right()) << c.name;

        // Ink: none outside the face, and across the face from near its left edge.
        EXPECT_EQ(test::pixels_differing(shown.window(), bare.window(), everything, face), 0u)
            << c.name << ": label ink outside the face " << face;
        auto [first, last] = differing_columns(shown.window(), bare.window(), face);
        ASSERT_GE(first, 0) << c.name << ": no label drawn";
        // The first differing column must lie in the left quarter of the face and the last beyond
        // three quarters. The kept start begins at the left, and the cut text reaches close to the
        // right edge.
        EXPECT_LT(float(first), face.x + face.width / 4) << c.name << ": the label's start is not at the face's left";
        EXPECT_GT(float(last), face.x + face.width * 3 / 4) << c.name << ": the label does not fill the face";
    }
}

TEST(WidgetButton, ALabelNoRoomCanHoldStaysInsideTheFace)
{
    // Even "…" alone is wider than these faces.
    for (float w : { 4.0f, 8.0f, 12.0f }) {
        // These faces are 2, 6 and 10 pixels wide (w - 2). No label ink may appear outside them,
        // and the button keeps its place.
        auto options = primary("Download Vexmor 1.2.0", { 20, 10, w, 51 }, 13);
        auto without_label = options;
        without_label.label.clear();
        Screen shown;
        Screen bare;
        shown.show([&] { return widgets::button(options); });
        bare.show([&] { return widgets::button(without_label); });
        const Rect face { 21, 11, w - 2, 49 };
        EXPECT_EQ(test::pixels_differing(shown.window(), bare.window(), { 0, 0, 400, 120 }, face), 0u) << "w = " << w;
        EXPECT_EQ(shown.window().find("b")->layout().bounds, (Rect { 20, 10, w, 51 }));
    }
}

// A label with room on its face is shown whole, nothing cut from it, plain or hovered.
TEST(WidgetButton, ALabelThatFitsIsShownWhole)
{
    struct Case {
        const char* name;
        widgets::ButtonOptions options;
    };
    const Case cases[] = {
        { "the card's Play", primary("Play", { 244, 20, 52, 24 }, 11) },
        { "the card's Log Out", secondary("Log Out", { 302, 20, 58, 24 }, 11) },
        { "Microsoft Login, disabled", primary("Microsoft Login", { 20, 60, 340, 26 }, 12, false) },
        { "the bar's Download at 882 px", primary("Download Vexmor 1.2.0", { 295, 4, 291, 51 }, 13) },
        { "Downloading... at 420 px", primary("Downloading...", { 141, 4, 137, 51 }, 13, false) },
        { "Switch User", secondary("Switch User", { 400, 30, 89, 23 }, 11) },
        { "the wizard's Run without installing", secondary("Run without installing", { 16, 40, 172, 30 }, 12) },
    };
    for (const auto& c : cases) {
        // Both plain and hovered runs are checked, since hovering swaps the label's colours
        // through its group. Either way the label must be laid out as one whole line without "…".
        for (bool hovered : { false, true }) {
            Screen shown({ 600, 120 });
            shown.show([&] { return widgets::button(c.options); });
            if (hovered) {
                shown.window().send_mouse_move({ c.options.place.x + 5, c.options.place.y + 5 });
                shown.offscreen.settle();
            }
            EXPECT_EQ(test::lines_shown(caption_text(*shown.window().find("b"))), std::vector<std::string> { c.options.label })
                << c.name << (hovered ? ", hovered" : "");
        }
    }
}

TEST(WidgetIconButton, ShowsTheWhiteIconOnCommunityColours)
{
    Screen screen;
    // The icon button sits at (4, 4), 51 x 51. The pixel (8, 6) is on its face near the top left,
    // away from the logo.
    screen.show([] { return widgets::icon_button("discord", "icons/discord.svg", 4, 4, 51, 51); });
    EXPECT_TRUE(close_to(screen.pixel(8, 6), widgets::color(0x7684FF), 4)) << screen.pixel(8, 6);
    // The logo is centred, 32 x 32, from (13.5, 13.5): its body is white, its eyes are holes.
    int white = 0;
    // The logo starts at 4 + (51 - 32) / 2 = 13.5, so the count begins at 14, the first whole
    // pixel. More than 300 near-white pixels means the logo was drawn. Fewer than 924 means parts
    // of its area, such as the eyes, stay uncovered.
    for (int y = 14; y < 46; ++y)
        for (int x = 14; x < 46; ++x)
            white += close_to(screen.pixel(float(x), float(y)), ui::WHITE, 10);
    EXPECT_GT(white, 300) << "the icon is drawn";
    EXPECT_LT(white, 32 * 32 - 100) << "as a shape, not a square";
    EXPECT_TRUE(close_to(screen.pixel(29.5f, 32), ui::WHITE, 30)) << "between the eyes " << screen.pixel(29.5f, 32);
}

TEST(WidgetSelectBox, EnabledAndDisabledLooks)
{
    for (bool enabled : { true, false }) {
        Screen screen;
        screen.show([&] {
            return widgets::select_box(
                { .id = "sel", .text = "Steve", .place = { 20, 10, 218, 22 }, .enabled = enabled });
        });
        const auto* box = screen.window().find("sel");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->layout().bounds, (Rect { 20, 10, 218, 22 }));
        // The face: 18 wide at the right end, inside the border.
        const auto& face = box->child_elements().at(1);
        // x = 20 + 218 - 1 - 18 = 219 and a height of 22 - 2 = 20 put the face flush inside the
        // right border and the top and bottom borders.
        EXPECT_EQ(face.layout().bounds, (Rect { 219, 11, 18, 20 }));
        EXPECT_TRUE(close_to(screen.pixel(20, 20), widgets::color(enabled ? 0x6B5F55 : 0x3A332E))) << "border";
        EXPECT_TRUE(close_to(screen.pixel(150, 20), widgets::color(enabled ? 0x090807 : 0x1D1A18))) << "field";
        EXPECT_TRUE(close_to(screen.pixel(219, 20), widgets::color(enabled ? 0x090807 : 0x0C0B0A))) << "face edge";
        // The chevron is drawn in its colour somewhere in the middle of the face.
        Color chevron = widgets::color(enabled ? 0xEEE8DE : 0x6F675F);
        int hits = 0;
        // The scan covers the face interior with a tolerance of 40, so lighter and darker edge
        // pixels of the drawn chevron still count.
        for (int y = 16; y < 26; ++y)
            for (int x = 220; x < 237; ++x)
                hits += close_to(screen.pixel(float(x), float(y)), chevron, 40);
        EXPECT_GT(hits, 4) << "chevron, enabled = " << enabled;

        // (100, 20) is over the field, not the face, yet the border still changes, but only when
        // enabled. The disabled box keeps its border and the arrow cursor.
        screen.window().send_mouse_move({ 100, 20 });
        screen.offscreen.settle();
        EXPECT_TRUE(close_to(screen.pixel(20, 20), widgets::color(enabled ? 0xD34516 : 0x3A332E))) << "hover border";
        EXPECT_EQ(screen.window().cursor(), enabled ? ui::Cursor::PointingHand : ui::Cursor::Arrow);
    }
}

TEST(WidgetReadOnlyField, DisabledLookWithoutTheChevronFace)
{
    Screen screen;
    screen.show([] { return ui::div().id("field").child(widgets::read_only_field("/opt/Vexmor", { 20, 10, 218, 26 })); });
    EXPECT_TRUE(close_to(screen.pixel(20, 20), widgets::color(0x3A332E))) << "border";
    EXPECT_TRUE(close_to(screen.pixel(150, 20), widgets::color(0x1D1A18))) << "field";
    // Where a selection box has its face, the field goes on.
    EXPECT_TRUE(close_to(screen.pixel(225, 20), widgets::color(0x1D1A18))) << "no face " << screen.pixel(225, 20);
    // The field is the only child of the "field" div, which gives find an id to start from; its
    // text takes a dimmer colour than an enabled field.
    const auto& field = screen.window().find("field")->child_elements().at(0);
    EXPECT_EQ(field.layout().bounds, (Rect { 20, 10, 218, 26 }));
    EXPECT_EQ(field.style().text.color, widgets::color(0x7A7168));
}

TEST(WidgetProgressBar, FillFromTheLeftInASunkenTrack)
{
    struct Case {
        const char* name;
        float fill;
        float x;
        bool filled;
    };
    // x = 30 lies within a fill of 40 and x = 80 beyond it. A fill of 98 equals the track width
    // minus its two border columns, so x = 105 is filled.
    const Case cases[] = {
        { "inside the fill", 40, 30, true },
        { "past the fill", 40, 80, false },
        { "no fill", 0, 12, false },
        { "full", 98, 105, true },
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.show([&] { return widgets::progress_bar({ 10, 10, 100, 12 }, c.fill); });
        EXPECT_TRUE(close_to(screen.pixel(10, 15), widgets::color(0x090807))) << c.name << ": border";
        Color inside = screen.pixel(c.x, 15);
        // The expected colour is the midpoint of the two stops: (0xF2 + 0xB8) / 2 = 213 = 0xD5,
        // (0x6A + 0x3C) / 2 = 83 = 0x53, (0x30 + 0x10) / 2 = 32 = 0x20. The tolerance is 24
        // because y = 15 is only near the middle of the fill.
        if (c.filled)
            // Halfway down the gradient from #F26A30 to #B83C10.
            EXPECT_TRUE(close_to(inside, (Color { 0xD5, 0x53, 0x20, 255 }), 24))
                << c.name << " " << inside;
        else
            EXPECT_TRUE(close_to(inside, widgets::color(0x090807))) << c.name << " " << inside;
    }
}

TEST(WidgetCheckbox, CheckedBoxHasTheGradientAndTheTick)
{
    Screen screen;
    screen.show([] {
        return ui::div()
            .size_full()
            .child(widgets::checkbox(
                { .id = "on", .label = "Add to the Dock", .checked = true, .y = 10, .width = 200 }))
            .child(widgets::checkbox(
                { .id = "off", .label = "Desktop link", .checked = false, .y = 40, .width = 200 }));
    });
    // The row sits at x = 24 with the given width and a height of 22.
    EXPECT_EQ(screen.offscreen.bounds("on"), (Rect { 24, 10, 200, 22 }));
    // Box at (27, 14), 14 x 14.
    EXPECT_TRUE(close_to(screen.pixel(27, 20), widgets::color(0x0D0907))) << "checked border";
    EXPECT_TRUE(close_to(screen.pixel(29, 15), widgets::color(0xE5561F), 16)) << "gradient top " << screen.pixel(29, 15);
    // The tick is found by counting pixels within 60 of white over the box interior (x 28 to 39, y
    // 15 to 26), without relying on its exact shape.
    int white = 0;
    for (int y = 15; y < 27; ++y)
        for (int x = 28; x < 40; ++x)
            white += close_to(screen.pixel(float(x), float(y)), ui::WHITE, 60);
    EXPECT_GT(white, 6) << "the tick";
    // The unchecked row at y = 40 has the same box 30 pixels lower: its border is at (27, 50) and
    // its inside at (34, 51).
    EXPECT_TRUE(close_to(screen.pixel(27, 50), widgets::color(0x6B5F55))) << "unchecked border";
    EXPECT_TRUE(close_to(screen.pixel(34, 51), widgets::color(0x090807))) << "unchecked inside";
    // The label starts 24 pixels into the row.
    const auto* row = screen.window().find("on");
    // The label starts at 48 = 24 + 24 and is 176 = 200 - 24 wide.
    EXPECT_EQ(row->child_elements().at(1).layout().bounds, (Rect { 48, 10, 176, 22 }));
    EXPECT_EQ(screen.window().cursor(), ui::Cursor::Arrow);
    // (150, 20) is over the label, far from the box, and still gives the pointing hand.
    screen.window().send_mouse_move({ 150, 20 });
    screen.offscreen.settle();
    EXPECT_EQ(screen.window().cursor(), ui::Cursor::PointingHand) << "the whole row is the target";
}

TEST(WidgetCard, PanelBorderHighlightAndTranslucentFace)
{
    Screen screen({ 200, 100 });
    // Blending the face 0x151211 at 238/255 over 0x101010 gives (21 x 238 + 16 x 17) / 255 = 20.67
    // for red, which rounds back to 0x15. Green and blue come to 17.87 and 16.93, which round back
    // to 18 and 17. The translucent face therefore reads within 1 of its own colour.
    screen.show([] { return widgets::card(10, 10, 100, 60); });
    EXPECT_TRUE(close_to(screen.pixel(10, 30), widgets::color(0x090807))) << "border";
    EXPECT_TRUE(close_to(screen.pixel(50, 11), widgets::color(0x3A332E))) << "highlight line";
    // #151211 at 238/255 over the #101010 backdrop.
    EXPECT_TRUE(close_to(screen.pixel(50, 40), ui::Color { 0x15, 0x12, 0x11, 255 }, 1)) << screen.pixel(50, 40);
}

TEST(WidgetLabels, PlacementAndStyle)
{
    Screen screen;
    screen.show([] {
        return ui::div()
            .size_full()
            .child(widgets::label("owned", 20, 30, 100, 14))
            .child(widgets::paragraph("A paragraph that wraps.", 40))
            .child(widgets::static_paragraph("Another.", 60, 19));
    });
    // The tree's root is the full-size wrapper from Screen::show; its first child is the div built
    // here, whose children are the label and paragraphs in order.
    const auto& root = screen.window().last_tree()->child_elements().at(0);
    const auto& label = root.child_elements().at(0);
    EXPECT_EQ(label.layout().bounds, (Rect { 20, 30, 100, 14 }));
    // The label is placed at the given rectangle with 12-pixel text on a 14-pixel line and no
    // wrapping.
    EXPECT_EQ(label.style().text.size, 12.0f);
    EXPECT_EQ(label.style().text.line_height, 14.0f);
    EXPECT_EQ(label.style().text.white_space, ui::WhiteSpace::NoWrap);
    // The paragraphs land at x = 24 and 472 wide. The static one takes 60 as its y and 19 as both
    // its height and its line height.
    EXPECT_EQ(root.child_elements().at(1).layout().bounds, (Rect { 24, 114, 472, 40 }));
    EXPECT_EQ(root.child_elements().at(2).layout().bounds, (Rect { 24, 60, 472, 19 }));
    EXPECT_EQ(root.child_elements().at(2).style().text.line_height, 19.0f);
}

TEST(WidgetHoverStyles, SetTheDocumentedLooks)
{
    auto link = widgets::link_hover_style(ui::div());
    // Each style is applied to a plain div and checked only through its hover fields.
    ASSERT_TRUE(link.interactivity() && link.interactivity()->hover);
    EXPECT_EQ(link.interactivity()->hover->text_color, widgets::color(0xC2DEFE));
    auto tab = widgets::tab_hover_style(ui::div());
    ASSERT_TRUE(tab.interactivity() && tab.interactivity()->hover);
    EXPECT_EQ(tab.interactivity()->hover->background,
        ui::Background::vertical_gradient(widgets::color(0x7F553B), widgets::color(0x5A3520)));
    EXPECT_EQ(tab.interactivity()->hover->text_color, widgets::color(0xFFFFA0));
    auto row = widgets::row_hover_style(ui::div());
    ASSERT_TRUE(row.interactivity() && row.interactivity()->hover);
    EXPECT_EQ(row.interactivity()->hover->background, ui::Background(widgets::color(0x2A2420)));
}

TEST(WidgetRenderImage, PremultipliesAndSwapsToBgra)
{
    // The four pixels cover half alpha, opaque, zero alpha and an alpha of 1.
    sys::RgbaImage image { 4, 1, { 255, 128, 0, 128, /**/ 10, 20, 30, 255, /**/ 200, 100, 50, 0, /**/ 255, 255, 255, 1 } };
    auto rendered = widgets::to_render_image(std::move(image));
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(rendered->width(), 4u);
    EXPECT_EQ(rendered->height(), 1u);
    // Each colour channel is scaled by alpha / 255 and the order becomes B, G, R, A. 255, 128, 0
    // at alpha 128 gives 128, 64 (128 x 128 / 255 = 64.25) and 0, stored as 0, 64, 128, 128. The
    // opaque pixel is only reordered, alpha 0 zeroes every channel, and alpha 1 turns 255 into 1.
    EXPECT_EQ(rendered->bgra(), (sys::PixelBytes { 0, 64, 128, 128, 30, 20, 10, 255, 0, 0, 0, 0, 1, 1, 1, 1 }));
    auto other = widgets::to_render_image(sys::RgbaImage { 1, 1, { 0, 0, 0, 255 } });
    EXPECT_NE(other->id(), rendered->id()) << "each image takes a fresh id";
}
