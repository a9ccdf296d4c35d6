// Frames on a surface that keeps its pixels: a frame whose only change is the contents of an
// image paints just that image's rectangle, and the result equals a frame painted whole;
// anything else is painted whole, and an unchanged frame paints nothing. Also the choice of
// how a real window presents, from what the system tells.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/offscreen.hpp"
#include "ui/present_path.hpp"

namespace vexmor::ui {
namespace {

// Straight-alpha stripes with a translucent edge, different for every seed.
SharedImage picture(std::uint32_t width, std::uint32_t height, int seed)
{
    // Four bytes per pixel, in blue, green, red, alpha order.
    sys::PixelBytes bgra(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &bgra[(std::size_t(y) * width + x) * 4];
            // The first three columns take alpha 64, 128 and 192 for a blended edge. Elsewhere a
            // pixel is fully transparent when (x+y+seed)%7 is 0, so each seed puts its holes in
            // different places.
            std::uint8_t a = x < 3 ? std::uint8_t(64 * (x + 1)) : std::uint8_t((x + y + seed) % 7 == 0 ? 0 : 255);
            // Channels are stored premultiplied with rounding: v=200 at a=64 gives (12800+127)/255
            // = 50.
            auto premultiplied = [a](int v) { return std::uint8_t((v * a + 127) / 255); };
            p[0] = premultiplied((x * 9 + seed * 40) % 256);
            p[1] = premultiplied((y * 5 + seed * 70) % 256);
            p[2] = premultiplied((x * y + seed) % 256);
            p[3] = a;
        }
    return RenderImage::create(width, height, std::move(bgra));
}

// A panel like the player's: a rounded gradient card, text running under the picture, the
// picture at a fractional place, cut by its parent's clip, and a translucent veil over part
// of it. On a backdrop, the card gives way to an opaque panel that hides an unblended picture
// and a gradient under it, as the player's panel hides the window's backdrop.
Element scene(const SharedImage& image, const std::string& caption, const SharedImage& backdrop = nullptr)
{
    // The root fills the whole window, so every device pixel is painted in both the partial frame
    // and the whole one.
    auto root = div().size_full().bg(rgb(0x23211D));
    // In the backdrop case the full-window image lies under everything. The opaque panel at 10,8
    // covers the area under the picture, which lets the picture's rectangle be repainted without
    // blending down to the backdrop.
    if (backdrop)
        root.child(img(backdrop).at(0, 0).size(170, 124))
            .child(div().at(4, 4).size(160, 100).bg(Background::vertical_gradient(rgb(0x4B4440), rgb(0x2C2724))))
            .child(div().at(10, 8).size(150, 100).bg(rgb(0x181413)).border_l(1).border_color(rgb(0x2C2724)));
    else
        root.child(div().at(8, 6).size(150, 110).rounded(9).bg(Background::vertical_gradient(rgb(0x3A332E), rgb(0x151211)))
                .border(1).border_color(rgb(0x2C2724)));
    // The picture's parent clips at 20,12 to 120,92. The picture starts at 50.5,22.5 in window
    // units, and its right edge at 130.5 is cut to 120. The translucent veil then lies over part
    // of the changed picture.
    return std::move(root)
        .child(text(caption).at(14, 40).size(140, 20).text_color(rgb(0xE8E2DA)))
        .child(div().at(20, 12).size(100, 80).overflow_hidden()
                .child(img(image).at(30.5f, 10.5f).size(80, 60)))
        .child(div().at(40, 50).size(60, 12).bg(WHITE.with_alpha(90)));
}

// Reads device pixels, content size times scale, so at scale 2 four times as many pixels are
// compared.
std::vector<Color> pixels(Window& window)
{
    std::vector<Color> all;
    auto size = window.content_size();
    int w = int(size.width * window.scale_factor());
    int h = int(size.height * window.scale_factor());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            all.push_back(window.pixel(x, y));
    return all;
}

TEST(UiDamage, AChangedImageAloneRepaintsItsRectangleAndMatchesAWholeFrame)
{
    struct Case {
        const char* name;
        float scale;
        bool on_backdrop;
        DeviceRect area; // the picture inside its parent's clip
    };
    // At scale 2 the picture spans 101,45 to 240,165, giving {101,45,139,120}. At scale 1 the
    // half-pixel start gives {51,23,69,60}: 69 wide to the clip at 120, and 60 tall.
    const Case cases[] = {
        { "scale 1", 1, false, { 51, 23, 69, 60 } },
        { "scale 2", 2, false, { 101, 45, 139, 120 } },
        { "scale 1, on an opaque panel over a backdrop", 1, true, { 51, 23, 69, 60 } },
        { "scale 2, on an opaque panel over a backdrop", 2, true, { 101, 45, 139, 120 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Size size { 170, 124 };
        // The image sizes are scaled with the window, so one image pixel falls on one device
        // pixel.
        SharedImage before = picture(std::uint32_t(80 * c.scale), std::uint32_t(60 * c.scale), 1);
        SharedImage after = picture(std::uint32_t(80 * c.scale), std::uint32_t(60 * c.scale), 2);
        // Opaque everywhere, so that it is copied without blending.
        SharedImage backdrop;
        if (c.on_backdrop) {
            // Filling with 255 makes every alpha opaque; only the blue byte then varies, as
            // i/4%251.
            sys::PixelBytes bgra(std::size_t(170 * c.scale) * std::size_t(124 * c.scale) * 4, 255);
            for (std::size_t i = 0; i < bgra.size(); i += 4)
                bgra[i] = std::uint8_t(i / 4 % 251);
            backdrop = RenderImage::create(std::uint32_t(170 * c.scale), std::uint32_t(124 * c.scale), std::move(bgra));
        }

        Offscreen limited(size, c.scale);
        // The builder reads shown by reference, so swapping it and refreshing gives a tree whose
        // only change is the image's contents.
        SharedImage shown = before;
        limited.show([&](Window&, App&) { return scene(shown, "Steve's skin", backdrop); });
        // The first frame has nothing kept to build on.
        EXPECT_EQ(limited.window().last_damage().kind, FrameDamage::Kind::Whole) << "the first frame";
        shown = after;
        limited.window().refresh();
        limited.settle();
        ASSERT_EQ(limited.window().last_damage().kind, FrameDamage::Kind::Area);
        EXPECT_EQ(limited.window().last_damage().area, c.area);

        // A second window paints the after frame whole. Equal pixels show that the partial repaint
        // left nothing stale, under the veil or at the fractional edges.
        Offscreen whole(size, c.scale);
        whole.show([&](Window&, App&) { return scene(after, "Steve's skin", backdrop); });
        ASSERT_EQ(whole.window().last_damage().kind, FrameDamage::Kind::Whole);
        EXPECT_TRUE(pixels(limited.window()) == pixels(whole.window()));
    }
}

TEST(UiDamage, AnyOtherChangeRepaintsWholeAndNoChangePaintsNothing)
{
    SharedImage image = picture(80, 60, 1);
    struct Case {
        const char* name;
        std::function<Element()> next;
        FrameDamage::Kind expected;
    };
    // "new picture and caption" is whole because the image change is not the only change. "picture
    // moved" changes the tree's layout, and the same image in the same tree paints nothing.
    const Case cases[] = {
        { "same tree", [&] { return scene(image, "Steve's skin"); }, FrameDamage::Kind::Nothing },
        { "new caption", [&] { return scene(image, "Alex's skin"); }, FrameDamage::Kind::Whole },
        { "new picture and caption", [&] { return scene(picture(80, 60, 3), "Alex's skin"); }, FrameDamage::Kind::Whole },
        { "picture moved", [&] {
             return div().size_full().child(img(picture(80, 60, 3)).at(31, 10).size(80, 60));
         }, FrameDamage::Kind::Whole },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen screen({ 170, 124 });
        // first turns false right after show, so only the initial frame uses the Steve tree and
        // the refreshed frame is built by c.next.
        bool first = true;
        screen.show([&](Window&, App&) { return first ? scene(image, "Steve's skin") : c.next(); });
        first = false;
        screen.window().refresh();
        screen.settle();
        EXPECT_EQ(screen.window().last_damage().kind, c.expected);
    }
}

TEST(UiDamage, AWindowToldItsContentsAreLostPaintsWhole)
{
    SharedImage image = picture(80, 60, 1);
    Offscreen screen({ 170, 124 });
    screen.show([&](Window&, App&) { return scene(image, "Steve's skin"); });
    // Even with an identical tree, which would otherwise paint nothing, refresh_whole forces a
    // whole frame.
    screen.window().refresh_whole();
    screen.settle();
    EXPECT_EQ(screen.window().last_damage().kind, FrameDamage::Kind::Whole);
}

TEST(PresentPath, ProcessorRenderedGlGoesToTheSoftwarePathAndNamedDriversWin)
{
    struct Case {
        const char* name;
        PresentEnvironment environment;
        PresentPath expected;
    };
    // Every case starts from a platform that expects a GPU and opens a render node, then changes
    // only the named fields.
    auto with = [](auto change) {
        PresentEnvironment e;
        e.gpu_expected = true;
        e.render_node_opens = true;
        change(e);
        return e;
    };
    // A missing render node where one is expected means software. llvmpipe and softpipe mean
    // software whatever their case, but another gallium driver does not. Forced software GL counts
    // only for a value such as "1" or "true", not "0" or empty. A named render driver wins over
    // all of these, while an empty name counts as none.
    const Case cases[] = {
        { "a GPU render node", with([](auto&) {}), PresentPath::Accelerated },
        { "no render node", with([](auto& e) { e.render_node_opens = false; }), PresentPath::Software },
        { "a platform without render nodes", with([](auto& e) { e.gpu_expected = false; e.render_node_opens = false; }),
            PresentPath::Accelerated },
        { "llvmpipe asked for", with([](auto& e) { e.gallium_driver = "llvmpipe"; }), PresentPath::Software },
        { "softpipe asked for", with([](auto& e) { e.gallium_driver = "SoftPipe"; }), PresentPath::Software },
        { "a GPU gallium driver", with([](auto& e) { e.gallium_driver = "radeonsi"; }), PresentPath::Accelerated },
        { "GL forced to software", with([](auto& e) { e.gl_always_software = "1"; }), PresentPath::Software },
        { "GL software switched off", with([](auto& e) { e.gl_always_software = "0"; }), PresentPath::Accelerated },
        { "GL software empty", with([](auto& e) { e.gl_always_software = ""; }), PresentPath::Accelerated },
        { "software renderer named", with([](auto& e) { e.render_driver = "software"; }), PresentPath::Software },
        { "opengl named without a GPU", with([](auto& e) { e.render_driver = "opengl"; e.render_node_opens = false; }),
            PresentPath::Accelerated },
        { "opengl named over forced software GL",
            with([](auto& e) { e.render_driver = "opengl"; e.gl_always_software = "true"; }), PresentPath::Accelerated },
        { "an empty driver name is no name", with([](auto& e) { e.render_driver = ""; e.render_node_opens = false; }),
            PresentPath::Software },
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_present_path(c.environment), c.expected) << c.name;
}

} // namespace
} // namespace vexmor::ui
