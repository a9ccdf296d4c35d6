// Painting read back from offscreen pixels: fills, gradients, borders, opacity, clipping,
// the device scale, text, SVG icons as masks in the text colour, BGRA images, and the font
// families resolved through fontconfig.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "sys/large_memory.hpp"
#include "ui/app.hpp"
#include "ui/offscreen.hpp"
#include "ui/text.hpp"

namespace vexmor::ui {
namespace {

// Background colour for most screens in this file; the blend checks below use its red channel,
// 0x1D = 29, as the colour underneath.
constexpr Color PAGE = rgb(0x1D1A18);

// Serves asset files from an in-memory map of path to contents, so a test supplies exactly the
// files it needs and leaves out the rest.
class MapAssets : public AssetSource {
public:
    // The transparent comparator std::less<> lets find take the string_view path directly, without
    // building a std::string first.
    std::map<std::string, std::string, std::less<>> files;
    // Returns a span over the stored string's bytes, valid only while that map entry is left
    // unchanged; an unknown path gives nullopt, which the SVG test relies on for its missing icon.
    std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override
    {
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size());
    }
    // Nothing here lists assets, so every directory reads as empty.
    std::vector<std::string> list(std::string_view) const override { return {}; }
};

TEST(UiRender, SolidFillsBordersAndOpacity)
{
    // Every child is placed absolutely, so each expected colour can be read straight off its
    // coordinates.
    Offscreen screen({ 100, 60 }, 1, PAGE);
    screen.show([](Window&, App&) {
        return div().size_full()
            .child(div().at(10, 10).size(30, 20).bg(rgb(0x3A332E)).border(2).border_color(rgb(0x090807)))
            .child(div().at(50, 10).size(30, 20).bg(WHITE).opacity(0.5f))
            .child(div().at(50, 40).size(30, 10).bg(rgb(0x151211).with_alpha(240)));
    });
    // (5,5) lies outside every child, so the page colour shows there.
    EXPECT_EQ(screen.pixel(5, 5), PAGE);
    // The first box spans x 10..39 and y 10..29 with a 2 px border: its corner (10,10) and (11,29)
    // near its bottom-left are border colour, and (12,12), just inside the border, shows the fill.
    EXPECT_EQ(screen.pixel(10, 10), rgb(0x090807));
    EXPECT_EQ(screen.pixel(11, 29), rgb(0x090807));
    EXPECT_EQ(screen.pixel(12, 12), rgb(0x3A332E));
    // White at opacity 0.5 over the page gives red (255 + 29) / 2 = 142, with one unit of slack
    // for rounding.
    Color half = screen.pixel(60, 20);
    EXPECT_NEAR(half.r, (255 + 0x1D) / 2, 1);
    // A fill with alpha 240 blends as colour * 240/255 plus page * 15/255: for red, (21*240 +
    // 29*15) / 255 = 5475 / 255, about 21.
    Color almost = screen.pixel(60, 45);
    EXPECT_NEAR(almost.r, (0x15 * 240 + 0x1D * 15) / 255, 1);
}

TEST(UiRender, VerticalGradientRunsFromTopToBottomColour)
{
    // A height of 101 rows puts rows 0, 50 and 100 at the start, the exact middle and the end of
    // the gradient.
    Offscreen screen({ 40, 101 });
    Color top = rgb(0xF26A30);
    Color bottom = rgb(0xB83C10);
    screen.show([&](Window&, App&) { return div().size_full().bg(Background::vertical_gradient(top, bottom)); });
    Color first = screen.pixel(20, 0);
    Color middle = screen.pixel(20, 50);
    Color last = screen.pixel(20, 100);
    // The slack of 3 absorbs rounding in the interpolation; the middle row is expected near (242 +
    // 184) / 2 = 213 in red.
    EXPECT_NEAR(first.r, top.r, 3);
    EXPECT_NEAR(first.g, top.g, 3);
    EXPECT_NEAR(last.r, bottom.r, 3);
    EXPECT_NEAR(last.g, bottom.g, 3);
    EXPECT_NEAR(middle.r, (top.r + bottom.r) / 2, 3);
    EXPECT_NEAR(middle.g, (top.g + bottom.g) / 2, 3);
}

TEST(UiRender, ClippingParentsCutTheirChildrenPerAxis)
{
    Offscreen screen({ 100, 100 }, 1, BLACK);
    screen.show([](Window&, App&) {
        // The first box clips both axes: its 60 x 60 child starts at (-10,-10), so without a clip
        // it would cover (0,0)..(50,50). The second box clips only x: its child may spill down to
        // y 70 but not past x 80.
        return div().size_full()
            .child(div().at(10, 10).size(20, 20).overflow_hidden().child(div().at(-10, -10).size(60, 60).bg(WHITE)))
            .child(div().at(60, 10).size(20, 20).overflow_x_hidden().child(div().at(0, 0).size(60, 60).bg(WHITE)));
    });
    // (15,15) is inside the first clip; (35,15) lies right of that box and (15,35) below it, so
    // both stay black.
    EXPECT_EQ(screen.pixel(15, 15), WHITE);
    EXPECT_EQ(screen.pixel(35, 15), BLACK);
    EXPECT_EQ(screen.pixel(15, 35), BLACK);
    EXPECT_EQ(screen.pixel(65, 50), WHITE); // vertical overflow stays visible
    // (85,15) is right of the second box, so its x clip hides the child there.
    EXPECT_EQ(screen.pixel(85, 15), BLACK);
}

TEST(UiRender, ScaleTwoDrawsEveryLogicalPixelAsFourDevicePixels)
{
    Offscreen screen({ 50, 50 }, 2, BLACK);
    screen.show([](Window&, App&) { return div().size_full().child(div().at(10, 10).size(5, 5).bg(WHITE)); });
    // window().pixel reads device pixels: at scale 2 the 5 x 5 box at logical (10,10) covers
    // device 20..29 on each axis, and 19 and 30 fall just outside.
    EXPECT_EQ(screen.window().pixel(20, 20), WHITE);
    EXPECT_EQ(screen.window().pixel(29, 29), WHITE);
    EXPECT_EQ(screen.window().pixel(30, 30), BLACK);
    EXPECT_EQ(screen.window().pixel(19, 19), BLACK);
    // The bounds for a default ElementId are the logical 50 x 50, not the device 100 x 100.
    EXPECT_EQ(*screen.bounds(ElementId()), (Rect { 0, 0, 50, 50 }));
}

// Counts the pixels in area that pass test, reading device pixels from the window; int() truncates
// the area's edges toward zero, so a top of 10.5 starts at row 10.
int count_pixels(Offscreen& screen, Rect area, const std::function<bool(Color)>& test)
{
    int n = 0;
    for (int y = int(area.y); y < int(area.bottom()); ++y)
        for (int x = int(area.x); x < int(area.right()); ++x)
            n += test(screen.window().pixel(x, y)) ? 1 : 0;
    return n;
}

TEST(UiRender, TextIsDrawnInItsColourWithinItsBox)
{
    Offscreen screen({ 200, 60 }, 1, BLACK);
    screen.show([](Window&, App&) {
        return div().size_full().text_size(14).text_color(rgb(0xFF0000))
            .child(div().id("label").at(10, 10).flex_row().line_height(20).child("Vexmor Launcher"));
    });
    // The label row has a 20 px line height, so its box is exactly 20 tall; fifteen characters at
    // 14 px make it wider than 60.
    auto box = screen.bounds("label");
    ASSERT_TRUE(box);
    EXPECT_GT(box->width, 60);
    EXPECT_EQ(box->height, 20);
    // The thresholds skip pale anti-aliased edges and count only solid red glyph cores, so 40 is a
    // low bar for a drawn string.
    int red = count_pixels(screen, *box, [](Color c) { return c.r > 200 && c.g < 40 && c.b < 40; });
    EXPECT_GT(red, 40);
    // Rows 35..59 lie below the label box, which covers y 10..29, so any red there is text painted
    // outside its box.
    int outside = count_pixels(screen, { 0, 35, 200, 25 }, [](Color c) { return c.r > 0; });
    EXPECT_EQ(outside, 0);
}

TEST(UiRender, AWindowThatHasPaintedTextPaintsItAgainAfterEveryResize)
{
    Offscreen screen({ 200, 60 }, 1, BLACK);
    screen.show([](Window&, App&) {
        return div().size_full().text_size(14).text_color(rgb(0xFF0000))
            .child(div().id("label").at(10, 10).flex_row().line_height(20).child("Vexmor Launcher"));
    });
    // Recounts the red pixels in the label's current box, or gives 0 when the label has no bounds.
    auto red_in_label = [&] {
        auto box = screen.bounds("label");
        return box ? count_pixels(screen, *box, [](Color c) { return c.r > 200 && c.g < 40 && c.b < 40; }) : 0;
    };
    ASSERT_GT(red_in_label(), 40);
    // The middle size is too wide for any surface: the window then has nothing to draw into
    // until the next resize gives it one.
    const Size sizes[] = { { 300, 80 }, { 600'000'000, 80 }, { 120, 40 }, { 200, 60 } };
    for (Size size : sizes) {
        // Clearing SDL's error string first means the check below sees only errors raised during
        // this resize and settle.
        SDL_ClearError();
        screen.window().resize(size);
        screen.settle();
        EXPECT_EQ(screen.window().content_size(), size);
        // SDL reads a handle before it trusts it; one that was already freed (a texture of a
        // destroyed renderer, a renderer destroyed twice) reads as invalid.
        EXPECT_EQ(std::string(SDL_GetError()).find("is invalid"), std::string::npos) << SDL_GetError();
        // The oversized step has no surface to draw into, so its text is not checked; every other
        // size, including the one right after it, must show the text again.
        if (size.width < 1000) {
            EXPECT_GT(red_in_label(), 40) << size.width << " x " << size.height;
        }
    }
}

TEST(UiRender, AVeryLongLineIsDrawnUpToItsClip)
{
    Offscreen screen({ 200, 40 }, 1, BLACK);
    // 20000 copies of W make one line far wider than 200 px; nowrap keeps it on one line and
    // overflow_hidden cuts it at the box edge.
    std::string line(20000, 'W');
    screen.show([&](Window&, App&) {
        return div().size_full().text_size(12).text_color(WHITE).child(
            div().at(0, 0).size(200, 20).overflow_hidden().whitespace_nowrap().line_height(20).child(line));
    });
    int lit = count_pixels(screen, { 0, 0, 200, 20 }, [](Color c) { return c.r > 128; });
    EXPECT_GT(lit, 400);
    // Lit pixels in the last 10 columns show that the glyphs run all the way to the clip, not only
    // partway across it.
    EXPECT_GT(count_pixels(screen, { 190, 0, 10, 20 }, [](Color c) { return c.r > 128; }), 10); // up to the edge
}

TEST(UiRender, ATextFarTallerThanItsBoxDrawsTheLinesThatShowThere)
{
    // 2000 lines of 20 px in a box 100 px high that scrolls: wherever it is scrolled, every line
    // that meets the box shows, cut lines too, and a frame draws those lines and not the rest.
    constexpr float TOP = 10;
    constexpr float LINE = 20;
    constexpr float HEIGHT = 100;
    // Each line is kept on its own so its byte count can be added to the expected amount of text
    // drawn.
    std::vector<std::string> lines;
    std::string all;
    for (int i = 0; i < 2000; ++i) {
        lines.push_back("line " + std::to_string(i));
        all += lines.back() + "\n";
    }
    Offscreen screen({ 200, 120 }, 1, BLACK);
    // The handle lets the test set the scroll offset from outside the view.
    ScrollHandle scroll;
    TextSystem& text = screen.app().text_system();
    // Baseline byte count before the first frame; each step then measures only the bytes drawn
    // since the step before.
    std::uint64_t drawn = text.work().drawn_bytes;
    screen.show([&](Window&, App&) {
        return div().size_full().text_size(12).text_color(WHITE).child(div().at(0, TOP).size(200, HEIGHT).flex_col().overflow_y_scroll()
                .track_scroll(scroll).line_height(LINE).child(all));
    });
    // At the top, cutting two lines in half, and at the end.
    for (float offset : { 0.0f, 15'010.0f, 2000 * LINE - HEIGHT }) {
        SCOPED_TRACE(offset);
        if (offset > 0) {
            scroll.set_offset(offset);
            screen.window().refresh();
            screen.settle();
        }
        // At offset 0 this gives first 0 and last (0 + 99) / 20 = 4, the five lines that meet the
        // box; min keeps last inside the text at the end.
        std::size_t first = std::size_t(offset / LINE);
        std::size_t last = std::min<std::size_t>(lines.size() - 1, std::size_t((offset + HEIGHT - 1) / LINE));
        std::uint64_t showing = 0;
        for (std::size_t i = first; i <= last; ++i) {
            // Each line's rows on screen are clamped to the box, y 10..109, so a cut line is
            // checked only on the part that shows.
            float top = std::max(TOP, TOP + float(i) * LINE - offset);
            float bottom = std::min(TOP + HEIGHT, TOP + float(i + 1) * LINE - offset);
            EXPECT_GT(count_pixels(screen, { 0, top, 200, bottom - top }, [](Color c) { return c.r > 128; }), 0) << lines[i];
            showing += lines[i].size();
        }
        // The lines that show, and at most two more on either side.
        const std::uint64_t newly = text.work().drawn_bytes - drawn;
        EXPECT_GT(newly, 0u);
        EXPECT_LE(newly, showing + 4 * lines[last].size());
        drawn = text.work().drawn_bytes;
    }
}

TEST(UiRender, UnderlineDrawsALineUnderTheText)
{
    Offscreen screen({ 200, 40 }, 1, BLACK);
    // Builds the same label with or without an underline, so the two frames differ only in the
    // underline.
    auto row_of = [](bool underline) {
        return [underline](Window&, App&) {
            return div().size_full().text_size(13).text_color(WHITE).child(
                div().at(0, 0).flex_row().line_height(20).underline(underline).child("news link"));
        };
    };
    screen.show(row_of(false));
    int plain = count_pixels(screen, { 0, 0, 200, 40 }, [](Color c) { return c.r > 128; });
    screen.show(row_of(true));
    int underlined = count_pixels(screen, { 0, 0, 200, 40 }, [](Color c) { return c.r > 128; });
    // The underline under "news link" at 13 px must add more than 30 lit pixels to the plain text.
    EXPECT_GT(underlined, plain + 30);
}

TEST(UiRender, SvgIconIsAMaskInTheTextColour)
{
    Offscreen screen({ 40, 40 }, 1, BLACK);
    auto assets = std::make_shared<MapAssets>();
    // The viewBox of 10 units maps onto 20 px, so the rect at 2..8 covers pixels 4..15; its black
    // fill is ignored, because the icon is a mask painted in the text colour.
    assets->files["icons/square.svg"] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect x="2" y="2" width="6" height="6" fill="#000"/></svg>)";
    screen.app().set_asset_source(assets);
    screen.show([](Window&, App&) {
        return div().size_full().text_color(rgb(0x00FF80))
            .child(svg("icons/square.svg").at(0, 0).size(20, 20))
            .child(svg("icons/missing.svg").at(20, 20).size(20, 20));
    });
    // (10,10) is inside the square and takes the text colour; (1,1) lies outside it and keeps the
    // background.
    EXPECT_EQ(screen.pixel(10, 10), rgb(0x00FF80));
    EXPECT_EQ(screen.pixel(1, 1), BLACK);
    // load gives nullopt for the missing path, and the icon then paints nothing over its 20 x 20
    // area.
    EXPECT_EQ(count_pixels(screen, { 20, 20, 20, 20 }, [](Color c) { return c != BLACK; }), 0);
}

TEST(UiRender, PremultipliedBgraImageIsStretchedOverItsBounds)
{
    Offscreen screen({ 40, 20 }, 1, BLACK);
    // Two pixels: opaque pure blue, then half-transparent white (premultiplied: 128,128,128,128).
    sys::PixelBytes bgra { 255, 0, 0, 255, 128, 128, 128, 128 };
    SharedImage image = RenderImage::create(2, 1, std::move(bgra));
    screen.show([&](Window&, App&) { return div().size_full().child(img(image).at(0, 0).size(40, 20)); });
    // Two pixels stretched to 40 columns: x 2 falls in the blue half, and x 38 shows white at half
    // alpha over black, which is 128 in every channel.
    EXPECT_EQ(screen.pixel(2, 10), rgb(0x0000FF));
    Color right = screen.pixel(38, 10);
    EXPECT_NEAR(right.r, 128, 3);
    EXPECT_NEAR(right.g, 128, 3);
    EXPECT_NEAR(right.b, 128, 3);
}

TEST(UiRender, ATiledImagePaintsEveryPixelOfThePictureItRepeats)
{
    // A tile of 16 x 12 premultiplied pixels, opaque in one case and of every alpha in the
    // other, repeated over 75 x 45: the blocks at the right and bottom edges are cut.
    constexpr std::uint32_t TILE_W = 16, TILE_H = 12, W = 75, H = 45;
    for (bool opaque : { true, false }) {
        sys::PixelBytes tile(std::size_t(TILE_W) * TILE_H * 4);
        // A fixed seed makes the tile the same on every run; each step is a 32-bit linear
        // congruential update.
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < tile.size(); i += 4) {
            seed = seed * 1664525u + 1013904223u;
            // Colour channels are multiplied by alpha and divided by 255, so none exceeds alpha,
            // as premultiplied pixels require.
            std::uint8_t a = opaque ? 255 : std::uint8_t(seed >> 24);
            for (int c = 0; c < 3; ++c)
                tile[i + std::size_t(c)] = std::uint8_t(((seed >> (8 * c)) & 0xFF) * a / 255);
            tile[i + 3] = a;
        }
        // Builds by hand the picture the tile repeats: 75 = 4 * 16 + 11 columns and 45 = 3 * 12 +
        // 9 rows, so the last tile column and row are cut.
        sys::PixelBytes whole(std::size_t(W) * H * 4);
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x)
                std::memcpy(&whole[(std::size_t(y) * W + x) * 4], &tile[(std::size_t(y % TILE_H) * TILE_W + x % TILE_W) * 4], 4);
        // One image is built from the tile and the other from the full picture; their frames must
        // match pixel for pixel.
        SharedImage tiled = RenderImage::create_tiled(W, H, TILE_W, TILE_H, tile);
        SharedImage plain = RenderImage::create(W, H, std::move(whole));
        // At scale 2 the renderer stretches each texture with filtering: the same texture gives
        // the same frame.
        for (float scale : { 1.0f, 2.0f }) {
            // Draws the image at (3,2) on a fresh screen and reads all 100*scale x 60*scale device
            // pixels.
            auto frame = [&](const SharedImage& image) {
                Offscreen screen({ 100, 60 }, scale, PAGE);
                screen.show([&](Window&, App&) { return div().size_full().child(img(image).at(3, 2).size(float(W), float(H))); });
                std::vector<Color> pixels;
                for (int y = 0; y < int(60 * scale); ++y)
                    for (int x = 0; x < int(100 * scale); ++x)
                        pixels.push_back(screen.window().pixel(x, y));
                return pixels;
            };
            auto from_tile = frame(tiled);
            auto from_whole = frame(plain);
            ASSERT_EQ(from_tile.size(), from_whole.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < from_tile.size(); ++i)
                differing += from_tile[i] == from_whole[i] ? 0 : 1;
            EXPECT_EQ(differing, 0u) << (opaque ? "opaque" : "translucent") << " tile at scale " << scale;
        }
    }
}

TEST(UiRender, StraightRgbaFramesOfASequenceReplaceEachOtherInPlace)
{
    Offscreen screen({ 40, 20 }, 1, BLACK);
    auto frames = ImageSequence::create();
    // Opaque red then half-transparent white, bytes R, G, B, A.
    SharedImage first = RenderImage::create_straight(2, 1, { 255, 0, 0, 255, 255, 255, 255, 128 }, frames);
    SharedImage shown = first;
    // The same image shows twice, once at its own 2 x 1 size and once stretched over 40 x 10.
    screen.show([&](Window&, App&) { return div().size_full().child(img(shown).at(0, 0).size(2, 1)).child(img(shown).at(0, 10).size(40, 10)); });
    EXPECT_EQ(screen.pixel(0, 0), rgb(0xFF0000));
    EXPECT_NEAR(screen.pixel(1, 0).r, 128, 1);
    EXPECT_NEAR(screen.pixel(1, 0).b, 128, 1);

    // The next frame, its predecessor released as the preview does: the new pixels show.
    SharedImage second = RenderImage::create_straight(2, 1, { 0, 0, 255, 255, 0, 255, 0, 255 }, frames);
    shown = second;
    // The window releases what it holds for the first frame before the test drops its own handle.
    screen.window().drop_image(*first);
    first.reset();
    screen.window().refresh();
    screen.settle();
    EXPECT_EQ(screen.pixel(0, 0), rgb(0x0000FF));
    EXPECT_EQ(screen.pixel(1, 0), rgb(0x00FF00));
    // (38,15) lies in the right half of the stretched copy, so it shows the second pixel, green.
    EXPECT_EQ(screen.pixel(38, 15), rgb(0x00FF00));

    // Released while it is the newest, it is uploaded again when drawn again.
    screen.window().drop_image(*second);
    // A whole redraw makes the dropped second image draw again, so it has to be uploaded anew.
    screen.window().refresh_whole();
    screen.settle();
    EXPECT_EQ(screen.pixel(0, 0), rgb(0x0000FF));
}

TEST(UiRender, RoundedCornersLeaveTheCornerPixelsUnpainted)
{
    Offscreen screen({ 40, 40 }, 1, BLACK);
    // A 40 x 40 white square with radius 10: the corners lie outside the arcs, while the centre
    // and the middle of the top edge lie inside them.
    screen.show([](Window&, App&) { return div().size_full().child(div().at(0, 0).size(40, 40).rounded(10).bg(WHITE)); });
    EXPECT_EQ(screen.pixel(0, 0), BLACK);
    EXPECT_EQ(screen.pixel(39, 39), BLACK);
    EXPECT_EQ(screen.pixel(20, 20), WHITE);
    EXPECT_EQ(screen.pixel(20, 1), WHITE);
}

TEST(UiRender, FacesOpenedAheadAreTheOnesTextIsMeasuredWith)
{
    TextSystem plain;
    TextSystem ahead;
    // ahead opens faces for these families, weights and sizes at once, while plain opens each only
    // when first used.
    ahead.discover({ { "Helvetica Neue", 700, { 13, 22 } }, { "No Such Family", 400, { 12 } }, { "Menlo", 400, {} } }, 2);
    // The first use waits for the lookup; what was opened ahead is then used as it is.
    for (const FontSpec& spec : { FontSpec { "Helvetica Neue", 13, 700 }, FontSpec { "Helvetica Neue", 22, 700 }, FontSpec { "No Such Family", 12, 400 },
             FontSpec { "Menlo", 12, 400 }, FontSpec { "Helvetica Neue", 11, 400 } }) {
        SCOPED_TRACE(spec.family + " " + std::to_string(spec.size));
        TTF_Font* font = ahead.font(spec, 2);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(ahead.font(spec, 2), font) << "one font per face and size";
        // Path, width and glyph height must match the lazily opened faces exactly.
        EXPECT_EQ(ahead.resolve(spec.family, spec.weight).path, plain.resolve(spec.family, spec.weight).path);
        EXPECT_EQ(ahead.measure("Sign in to play Vexmor", spec, 2), plain.measure("Sign in to play Vexmor", spec, 2));
        EXPECT_EQ(ahead.glyph_height(spec, 2), plain.glyph_height(spec, 2));
    }
}

TEST(UiRender, FamiliesResolveToAnInstalledSansOrMonospace)
{
    TextSystem text;
    const ResolvedFont& sans = text.resolve("Helvetica Neue", 400);
    const ResolvedFont& bold = text.resolve("Helvetica Neue", 700);
    const ResolvedFont& mono = text.resolve("Menlo", 400);
    EXPECT_FALSE(sans.path.empty());
    EXPECT_FALSE(mono.path.empty());
    // The monospace request must land on a family whose name contains "Mono" or on the requested
    // family itself; the sans request must not land on a monospace one.
    EXPECT_EQ(mono.family.find("Mono") != std::string::npos || mono.family == "Menlo", true) << mono.family;
    EXPECT_EQ(sans.family.find("Mono"), std::string::npos) << sans.family;
    // Bold either resolves to another file or to the same file marked for synthetic bolding.
    EXPECT_TRUE(bold.path != sans.path || bold.synthetic_bold) << bold.path;
    // A monospace face gives every character one width.
    FontSpec spec { "Menlo", 12, 400 };
    // Narrow and wide letters differ greatly in a proportional face; here eight of each must
    // measure within 1 px.
    EXPECT_NEAR(text.measure("iiiiiiii", spec, 1), text.measure("WWWWWWWW", spec, 1), 1);
    // This family is expected to be installed and resolved under its own name.
    EXPECT_EQ(text.resolve("Liberation Sans", 400).family, "Liberation Sans");
}

TEST(SdlMemory, LargeBlocksAreHugePageMappingsThatKeepTheirBytesThroughReallocation)
{
    App app(Platform::Headless); // installs the allocator
    // A 4 MiB block; its address must be a multiple of the huge page size.
    const std::size_t big = 4 * 1024 * 1024;
    auto* block = static_cast<std::uint8_t*>(SDL_malloc(big));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % sys::HUGE_PAGE_SIZE, 0u);
    for (std::size_t i = 0; i < big; ++i)
        block[i] = std::uint8_t(i % 251);
    auto kept = [](const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (bytes[i] != std::uint8_t(i % 251))
                return false;
        return true;
    };
    // Larger (moved to a new mapping), smaller (into SDL's own allocator), and back.
    block = static_cast<std::uint8_t*>(SDL_realloc(block, big + 3 * sys::HUGE_PAGE_SIZE));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(kept(block, big));
    // Shrinking to 100 bytes must keep the first 100 bytes of the pattern.
    block = static_cast<std::uint8_t*>(SDL_realloc(block, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(kept(block, 100));
    // Growing again keeps only the 100 bytes that survived the shrink, so only those are checked.
    block = static_cast<std::uint8_t*>(SDL_realloc(block, big));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(kept(block, 100));
    SDL_free(block);

    auto* zeroed = static_cast<std::uint8_t*>(SDL_calloc(1024, 2048));
    ASSERT_NE(zeroed, nullptr);
    // Every one of the 2 MiB returned by calloc must be zero.
    EXPECT_EQ(std::count(zeroed, zeroed + 1024 * 2048, 0), 1024 * 2048);
    SDL_free(zeroed);
    // SIZE_MAX / 2 times 4 does not fit in size_t, so calloc must return null rather than a short
    // block.
    EXPECT_EQ(SDL_calloc(SIZE_MAX / 2, 4), nullptr) << "a size that overflows is refused";

    // A window-sized surface, as the software renderer makes for a texture.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1024, 768, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, 0xFF102030u);
    EXPECT_EQ(static_cast<std::uint32_t*>(surface->pixels)[1024 * 768 - 1], 0xFF102030u);
    SDL_FreeSurface(surface);
}

} // namespace
} // namespace vexmor::ui
