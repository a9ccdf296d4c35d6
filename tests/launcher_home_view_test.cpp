// The home view rendered offscreen from real Launcher states: the tab strip, the panel and its
// two tabs' contents at exact rectangles, the log list's cap, colours and scrolling, the player
// panel's texts and images, and the drag input gathered from real pointer events.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/home_view.hpp"
#include "launcher/launcher.hpp"
#include "support/home_view_shown.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using launcher::Launcher;
using launcher::Tab;
using test::account;
using test::find_image;
using test::find_text;
using test::looks;
using test::Shown;
using test::signed_in;
using test::texts;
using ui::Rect;

namespace {

// A width x height image of one opaque colour.
ui::SharedImage solid_image(std::uint32_t width, std::uint32_t height, std::uint32_t hex)
{
    // widgets::color splits the hex into channels, and each pixel is appended as blue, green, red,
    // then alpha 255, so a 4 x 4 image fills 64 bytes in that order before the buffer is moved
    // into the image.
    auto c = widgets::color(hex);
    sys::PixelBytes bgra;
    for (std::uint32_t i = 0; i < width * height; ++i)
        bgra.insert(bgra.end(), { c.b, c.g, c.r, 255 });
    return ui::RenderImage::create(width, height, std::move(bgra));
}

// The log tab holding `count` lines made by `line` from their index.
Launcher log_tab(int count, const std::function<std::string(int)>& line)
{
    // The log tab is selected before any lines are added, so the Shown view renders the log list
    // rather than the notes and player; line(i) is called for i from 0 to count - 1 in order, so
    // lines[i] is line(i).
    auto l = signed_in();
    l.tab = Tab::Log;
    for (int i = 0; i < count; ++i)
        l.log_tab.lines.push_back(line(i));
    return l;
}

} // namespace

// One window size alone would not show which parts stretch: across both cases the player keeps its
// 290 px width and the notes take what is left. At 882 wide, 7 + 578 = 585 and 585 + 290 = 875; at
// 420 wide, 7 + 116 = 123 and 123 + 290 = 413. The preview is always 240 wide, and its height is
// 0.66 times the panel's inner height, rounded.
TEST(HomeViewLayout, PanelTabsNotesAndPlayerAtEveryWindowSize)
{
    struct Case {
        ui::Size window;
        Rect panel, notes, player;
        float preview_height;
    };
    const Case cases[] = {
        // 0.66 x 439 = 289.74 gives 290.
        { { 882, 536 }, { 6, 34, 870, 441 }, { 7, 35, 578, 439 }, { 585, 35, 290, 439 }, 290 },
        // 0.66 x 203 = 133.98 gives 134.
        { { 420, 300 }, { 6, 34, 408, 205 }, { 7, 35, 116, 203 }, { 123, 35, 290, 203 }, 134 },
    };
    for (const auto& c : cases) {
        Shown shown(signed_in(), c.window);
        // The home view spans the full window width and its height less 59 px, so 536 gives 477
        // and 300 gives 241.
        EXPECT_EQ(shown.home().layout().bounds, (Rect { 0, 0, c.window.width, c.window.height - 59 })) << c.window.width;
        EXPECT_EQ(shown.panel().layout().bounds, c.panel) << c.window.width;
        EXPECT_EQ(shown.bounds("notes"), c.notes) << c.window.width;
        EXPECT_EQ(shown.bounds("player"), c.player) << c.window.width;
        // The tab rectangles are the same at both widths. Home, the selected tab, starts 2 px
        // higher and is 2 px taller than the other, and both end at y 34, the panel's top.
        EXPECT_EQ(shown.bounds("Home"), (Rect { 6, 4, 80, 30 })) << c.window.width;
        EXPECT_EQ(shown.bounds("Vexmor Log"), (Rect { 92, 6, 104, 28 })) << c.window.width;
        // The view writes the preview size into the Launcher state during layout, so it is read
        // from state() and not from a widget.
        EXPECT_EQ(shown.state().preview.size, (ui::Size { 240, c.preview_height })) << c.window.width;
    }
}

TEST(HomeViewLayout, ColoursOfPanelPlayerAndTabs)
{
    Shown shown(signed_in());
    // Row 34 is the panel's top border; x 300 lies past both tabs' right ends, so nothing drawn by
    // the tabs covers it.
    EXPECT_TRUE(looks(shown.screen.pixel(300, 34), 0x090807)) << "panel top border under the tabs' ends";
    EXPECT_TRUE(looks(shown.screen.pixel(6, 300), 0x090807)) << "panel left border";
    EXPECT_TRUE(looks(shown.screen.pixel(875, 300), 0x090807)) << "panel right border";
    EXPECT_TRUE(looks(shown.screen.pixel(30, 460), 0x151211)) << "panel face";
    EXPECT_TRUE(looks(shown.screen.pixel(585, 300), 0x2C2724)) << "player's left border";
    EXPECT_TRUE(looks(shown.screen.pixel(700, 460), 0x181413)) << "player face";
    EXPECT_TRUE(looks(shown.screen.pixel(6, 10), 0x090807)) << "selected tab's left border";
    EXPECT_TRUE(looks(shown.screen.pixel(10, 5), 0x151211)) << "selected tab face";
    // The gradient checks allow a tolerance of 4 per channel, where the border and face checks use
    // looks' default.
    EXPECT_TRUE(looks(shown.screen.pixel(100, 7), 0x4B4440, 4)) << "unselected tab gradient top";
    EXPECT_TRUE(looks(shown.screen.pixel(100, 33), 0x2C2724, 4)) << "unselected tab gradient bottom";
    EXPECT_TRUE(looks(shown.screen.pixel(100, 6), 0x090807)) << "unselected tab top border";

    const auto* home = shown.window().find("Home");
    const auto* log = shown.window().find("Vexmor Log");
    ASSERT_TRUE(home && log);
    EXPECT_EQ(home->style().text.color, widgets::color(0xEEE8DE));
    EXPECT_EQ(log->style().text.color, widgets::color(0xB8AEA2));
    // No interactivity on the selected tab means a hover draws no highlight and a click does
    // nothing.
    EXPECT_EQ(home->interactivity(), nullptr) << "the selected tab has no hover and no click";
    EXPECT_EQ(shown.window().find("player")->style().cursor, ui::Cursor::OpenHand);

    // The hover moves the pointer over the unselected tab. Its gradient top turns to the hover
    // colour, and the window's cursor becomes a pointing hand instead of the player's open hand.
    shown.screen.hover("Vexmor Log");
    EXPECT_TRUE(looks(shown.screen.pixel(100, 7), 0x7F553B, 4)) << "hovered tab gradient top";
    EXPECT_EQ(shown.window().cursor(), ui::Cursor::PointingHand);
    const auto* label = find_text(*shown.window().find("Vexmor Log"), "Vexmor Log");
    ASSERT_NE(label, nullptr);
    // This check is loose: it passes when any one pixel in the label's box has red and green above
    // 200 and blue below 140.
    EXPECT_TRUE(test::any_pixel(shown.screen, label->layout().bounds, [](ui::Color c) { return c.r > 200 && c.g > 200 && c.b < 140; }))
        << "hovered label #FFFFA0";
}

TEST(HomeViewTabs, ClickingATabSwitchesAndTheSelectedOneDoesNothing)
{
    Shown shown(signed_in());
    EXPECT_TRUE(shown.bounds("notes").has_value());
    // On the home tab there is no "log" element at all, so bounds() returns no value rather than
    // an empty rectangle.
    EXPECT_FALSE(shown.bounds("log").has_value());
    EXPECT_TRUE(shown.screen.click("Vexmor Log"));
    EXPECT_EQ(shown.state().tab, Tab::Log);
    // The log pane takes the panel's whole inner area, 7 to 875 across. Neither the notes nor the
    // player is built while it is shown.
    EXPECT_EQ(shown.bounds("log"), (Rect { 7, 35, 868, 439 }));
    EXPECT_FALSE(shown.bounds("notes").has_value());
    EXPECT_FALSE(shown.bounds("player").has_value());
    // The selected tab's taller rectangle moves with the selection: Vexmor Log now starts at y 4
    // with height 30, and Home drops to y 6 with height 28.
    EXPECT_EQ(shown.bounds("Vexmor Log"), (Rect { 92, 4, 104, 30 }));
    EXPECT_EQ(shown.bounds("Home"), (Rect { 6, 6, 80, 28 }));
    // The click on the already selected tab lands and returns true, but the tab stays Log; only a
    // click on Home switches back.
    EXPECT_TRUE(shown.screen.click("Vexmor Log"));
    EXPECT_EQ(shown.state().tab, Tab::Log);
    EXPECT_TRUE(shown.screen.click("Home"));
    EXPECT_EQ(shown.state().tab, Tab::Home);
    EXPECT_TRUE(shown.bounds("player").has_value());
}

// The preview size is written only while the home tab is laid out, so a state that opens on the
// log tab keeps whatever size it had.
TEST(HomeViewTabs, PreviewSizeIsKeptWhileTheLogTabIsShown)
{
    auto l = signed_in();
    l.tab = Tab::Log;
    // The size 12 x 34 is one the layout never produces, so seeing it after rendering proves the
    // log tab did not write it.
    l.preview.size = { 12, 34 };
    Shown shown(std::move(l));
    EXPECT_EQ(shown.state().preview.size, (ui::Size { 12, 34 }));
    shown.change([](Launcher& l) { l.tab = Tab::Home; });
    // Returning to Home writes 240 x 290, the same as in the 882 x 536 layout case.
    EXPECT_EQ(shown.state().preview.size, (ui::Size { 240, 290 }));
    shown.change([](Launcher& l) { l.tab = Tab::Log; });
    // At 420 x 300 the home tab would compute a height of 134. The size stays 290 because the log
    // tab is the one laid out after the resize.
    shown.window().resize({ 420, 300 });
    shown.screen.settle();
    EXPECT_EQ(shown.state().preview.size, (ui::Size { 240, 290 }));
}

TEST(HomeViewLog, ShowsTheLastThreeThousandLinesInMonospacedRows)
{
    Shown shown(log_tab(3001, [](int i) { return fmt::format("[10:00:00] [launcher] line {}", i); }));
    const auto& rows = shown.log_rows();
    ASSERT_EQ(rows.size(), launcher::LOG_ROWS_SHOWN);
    EXPECT_EQ(rows.front().text(), "[10:00:00] [launcher] line 1") << "the oldest line is left out";
    EXPECT_EQ(rows.back().text(), "[10:00:00] [launcher] line 3000");
    EXPECT_EQ(shown.state().log_tab.lines.size(), 3001u) << "the list itself is never cut";
    // Rows 17 high inside 6 px of padding, Menlo 12 px, one line each.
    const auto& first = rows.front().layout();
    EXPECT_EQ(first.bounds.height, 17.0f);
    EXPECT_EQ(first.line_height, 17.0f);
    EXPECT_EQ(first.text_size, 12.0f);
    EXPECT_EQ(first.family, "Menlo");
    EXPECT_EQ(rows[1].layout().bounds.y - first.bounds.y, 17.0f);
    // x 13 is the pane's inner x of 7 plus 6 px of padding.
    EXPECT_EQ(first.bounds.x, 13.0f);
}

TEST(HomeViewLog, FewerLinesAreAllShownAndLongOnesStayOnOneLine)
{
    auto l = signed_in();
    l.tab = Tab::Log;
    l.log_tab.lines = { "[10:00:00] [launcher] one", std::string(2000, 'x') };
    Shown shown(std::move(l));
    const auto& rows = shown.log_rows();
    ASSERT_EQ(rows.size(), 2u);
    // A 2000-character line still lays out as one text line and one 17 px row, so a long line
    // never makes its row taller.
    EXPECT_EQ(rows[1].layout().text->lines.size(), 1u);
    EXPECT_EQ(rows[1].layout().bounds.height, 17.0f);
    // (13, 41) is the pane origin (7, 35) plus 6 px of padding on each axis. The width 856 is the
    // pane's 868 less 6 on both sides.
    EXPECT_EQ(rows[0].layout().bounds, (Rect { 13, 41, 856, 17 }));
}

// Only the exact lower-case "[error]" marks a line, and it may appear anywhere in it. That is why
// the game line with a later "[error]" counts, while "[ERROR]" and the bare word "errors" do not.
TEST(HomeViewLog, LinesWithTheErrorTagAreDrawnInTheirColour)
{
    struct Case {
        const char* line;
        bool error;
    };
    const Case cases[] = {
        { "[10:00:00] [error] Could not reach the release server", true },
        { "[10:00:01] [game] [12:00:00] [Client thread/ERROR]: [error] texture missing", true },
        { "[10:00:02] [launcher] no errors here", false },
        { "[10:00:03] [game] [ERROR] upper case is not the tag", false },
    };
    auto l = signed_in();
    l.tab = Tab::Log;
    for (const auto& c : cases)
        l.log_tab.lines.push_back(c.line);
    Shown shown(std::move(l));
    const auto& rows = shown.log_rows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto colour = rows[i].style().text.color;
        if (cases[i].error)
            EXPECT_EQ(colour, widgets::color(0xFF7B66)) << cases[i].line;
        else
            EXPECT_FALSE(colour.has_value()) << cases[i].line << ": the list's #EEE8DE";
    }
    // The first row's glyphs are drawn in the error colour.
    const auto& box = rows[0].layout().bounds;
    // Glyph pixels are blended, so the first 200 px of the first row are searched with a tolerance
    // of 40 for a pixel near the error colour.
    EXPECT_TRUE(test::any_pixel(shown.screen, Rect { box.x, box.y, 200, box.height }, [](ui::Color c) { return looks(c, 0xFF7B66, 40); }));
}

TEST(HomeViewLog, ANewLineScrollsTheListToItsEnd)
{
    Shown shown(log_tab(100, [](int i) { return fmt::format("line {}", i); }));
    const auto& scroll = shown.state().log_tab.scroll;
    // 100 rows of 17 and 12 px of padding in a 439 px pane.
    EXPECT_EQ(scroll.max_offset(), 100 * 17 + 12 - 439.0f);
    EXPECT_EQ(scroll.offset(), 0.0f) << "nothing logged since the window opened";

    // A new line through log() pins the scroll to the new maximum, 101 x 17 + 12 - 439 = 1290,
    // even though the offset was 0 before.
    shown.change([](Launcher& l) { l.log("launcher", "one more"); });
    EXPECT_EQ(scroll.max_offset(), 101 * 17 + 12 - 439.0f);
    EXPECT_EQ(scroll.offset(), scroll.max_offset());
    // 35 + 439 - 6 = 468, the pane's bottom less its padding, so at the maximum offset the newest
    // row ends exactly there.
    EXPECT_EQ(shown.log_rows().back().layout().bounds.bottom(), 35 + 439 - 6.0f) << "the newest row sits at the bottom";

    // A scroll of -500 at a point inside the pane moves the list off its end. The next logged line
    // still snaps it back to the end.
    shown.window().send_scroll({ 300, 200 }, -500);
    shown.screen.settle();
    EXPECT_LT(scroll.offset(), scroll.max_offset());
    shown.change([](Launcher& l) { l.log("error", "and a failure"); });
    EXPECT_EQ(scroll.offset(), scroll.max_offset());
    // log("error", ...) puts the "[error]" tag into the line, so the new last row is drawn in the
    // error colour.
    EXPECT_EQ(shown.log_rows().back().style().text.color, widgets::color(0xFF7B66));
}

// Without a preview image the player holds exactly one text line. With no selected account that
// line asks for a login, even if an image and a status are left over. With an account, skin_status
// is shown as it is, even when empty.
TEST(HomeViewPlayer, WithoutAPreviewTheLineSaysWhatIsMissing)
{
    struct Case {
        const char* name;
        bool signed_in_account;
        bool preview;
        const char* skin_status;
        const char* shown;
    };
    const Case cases[] = {
        { "no account", false, false, "", "Log in to see your player" },
        { "no account, a preview left over", false, true, "Loading skin...", "Log in to see your player" },
        { "account, skin loading", true, false, "Loading skin...", "Loading skin..." },
        { "account, empty status", true, false, "", "" },
    };
    for (const auto& c : cases) {
        auto l = signed_in();
        if (c.signed_in_account)
            l.sign_in.selected = account("Notch");
        if (c.preview)
            l.preview.image = solid_image(4, 4, 0x10C020);
        l.preview.skin_status = c.skin_status;
        Shown shown(std::move(l));
        const auto& player = *shown.window().find("player");
        ASSERT_EQ(player.child_elements().size(), 1u) << c.name;
        const auto& line = player.child_elements()[0];
        EXPECT_EQ(texts(line), (std::vector<std::string> { c.shown })) << c.name;
        // At (0, 439 x 0.5 - 10) inside the player's border, 290 x 20, centred, #9A9086.
        EXPECT_EQ(line.layout().bounds, (Rect { 586, 35 + 209.5f, 290, 20 })) << c.name;
        EXPECT_EQ(line.style().text.color, widgets::color(0x9A9086)) << c.name;
        EXPECT_EQ(line.style().justify, ui::Justify::Center) << c.name;
    }
}

// The image's pixel size does not matter: at scale 1 and at scale 2 the preview fills 240 x 290
// logical pixels and the nametag fills nametag.size. The exact colour checks with tolerance 0
// therefore land on the same screen points in both cases.
TEST(HomeViewPlayer, PreviewAndNametagImagesAreDrawnWhereThePanelPlacesThem)
{
    struct Case {
        float scale;
        ui::Size preview_pixels; // stretched over the 240 x 290 preview area
        ui::Size nametag_pixels; // shown at the nametag's logical size, 60 x 27
    };
    const Case cases[] = {
        { 1, { 24, 29 }, { 60, 27 } },
        { 2, { 480, 580 }, { 120, 54 } },
    };
    for (const auto& c : cases) {
        auto l = signed_in();
        l.sign_in.selected = account("Notch");
        l.preview.image = solid_image(std::uint32_t(c.preview_pixels.width), std::uint32_t(c.preview_pixels.height), 0x10C020);
        l.nametag.image = solid_image(std::uint32_t(c.nametag_pixels.width), std::uint32_t(c.nametag_pixels.height), 0xC02010);
        l.nametag.size = { 60, 27 };
        Shown shown(std::move(l), { 882, 536 }, c.scale);
        // top = (439 - (27 + 8 + 290)) / 2 = 57; the nametag centred in the 289 px inside the border.
        const auto* tag = find_image(*shown.window().find("player"), shown.state().nametag.image);
        const auto* preview = find_image(*shown.window().find("player"), shown.state().preview.image);
        ASSERT_TRUE(tag && preview) << c.scale;
        // The nametag's x is 586 + (289 - 60) / 2 = 700.5, so it spans x 700.5 to 760.5 and y 92
        // to 119. The samples at 702, 93 and 730, 105 fall inside it, and those at 699 and at y 91
        // fall outside.
        EXPECT_EQ(tag->layout().bounds, (Rect { 586 + 114.5f, 35 + 57, 60, 27 })) << c.scale;
        // The preview's x is 586 + (289 - 240) / 2 = 610.5, and its y is 35 + 57 + 27 + 8 = 127.
        // It spans 610.5 to 850.5 across and 127 to 417 down, so 849, 416 is just inside and y 418
        // just below.
        EXPECT_EQ(preview->layout().bounds, (Rect { 586 + 24.5f, 35 + 57 + 27 + 8, 240, 290 })) << c.scale;
        EXPECT_TRUE(looks(shown.screen.pixel(730, 105), 0xC02010, 0)) << c.scale << " nametag";
        EXPECT_TRUE(looks(shown.screen.pixel(702, 93), 0xC02010, 0)) << c.scale << " nametag's top left";
        EXPECT_TRUE(looks(shown.screen.pixel(699, 105), 0x181413)) << c.scale << " left of the nametag";
        EXPECT_TRUE(looks(shown.screen.pixel(730, 91), 0x181413)) << c.scale << " above the nametag";
        EXPECT_TRUE(looks(shown.screen.pixel(730, 300), 0x10C020, 0)) << c.scale << " preview";
        EXPECT_TRUE(looks(shown.screen.pixel(612, 128), 0x10C020, 0)) << c.scale << " preview's top left";
        EXPECT_TRUE(looks(shown.screen.pixel(849, 416), 0x10C020, 0)) << c.scale << " preview's bottom right";
        EXPECT_TRUE(looks(shown.screen.pixel(609, 300), 0x181413)) << c.scale << " left of the preview";
        EXPECT_TRUE(looks(shown.screen.pixel(730, 418), 0x181413)) << c.scale << " below the preview";
        // When both images are present, the player shows no text at all: no status line and no
        // name strip.
        EXPECT_TRUE(texts(*shown.window().find("player")).empty()) << c.scale;
    }
}

TEST(HomeViewPlayer, WithoutANametagImageTheNameIsShownOnAStrip)
{
    auto l = signed_in();
    l.sign_in.selected = account("Notch");
    l.preview.image = solid_image(240, 290, 0x10C020);
    Shown shown(std::move(l));
    const auto& player = *shown.window().find("player");
    // Without a nametag image the player holds two children, the strip first and then the preview.
    ASSERT_EQ(player.child_elements().size(), 2u);
    // top = (439 - (24 + 8 + 290)) / 2 = 58.5.
    const auto& strip = player.child_elements()[0];
    // The strip spans the player's full inner width of 289. The name box inside it is centred, so
    // its middle sits near 586 + 144.5 = 730.5.
    EXPECT_EQ(strip.layout().bounds, (Rect { 586, 35 + 58.5f, 289, 24 }));
    const auto& box = strip.child_elements().at(0);
    EXPECT_EQ(box.layout().bounds.height, 24.0f);
    EXPECT_NEAR(box.layout().bounds.x + box.layout().bounds.width / 2, 586 + 144.5, 1);
    EXPECT_EQ(box.style().padding.left, 8.0f);
    EXPECT_EQ(box.style().padding.right, 8.0f);
    const auto* name = find_text(box, "Notch");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->layout().text_size, 15.0f);
    // The 15 px name is centred vertically in the 24 px strip, so its middle is 12 px below the
    // strip's top.
    EXPECT_NEAR(name->layout().bounds.y + name->layout().bounds.height / 2, 35 + 58.5 + 12, 1);
    // Black at 64/255 over #181413: about 3/4 of the face's channels.
    auto strip_pixel = shown.screen.pixel(box.layout().bounds.x + 2, box.layout().bounds.y + 2);
    // Blending black at 64/255 keeps about 0.749 of each channel: 0x18 = 24 gives 18 = 0x12, 0x14
    // = 20 gives 15 = 0x0F, and 0x13 = 19 gives 14 = 0x0E.
    EXPECT_TRUE(looks(strip_pixel, 0x120F0E, 2)) << strip_pixel;
    const auto* preview = find_image(player, shown.state().preview.image);
    ASSERT_NE(preview, nullptr);
    // 58.5 + 32 is the strip's 24 px plus the 8 px gap, the same gap as with a nametag image.
    EXPECT_EQ(preview->layout().bounds, (Rect { 586 + 24.5f, 35 + 58.5f + 32, 240, 290 }));
}

TEST(HomeViewPlayer, ALongNameShowsItsFirst31CharactersOnTheStrip)
{
    struct Case {
        const char* name;
        std::string account_name;
        std::string shown;
    };
    const Case cases[] = {
        { "16 characters, whole", "Sixteen_Letters1", "Sixteen_Letters1" },
        { "300,000 characters", std::string(300'000, 'x'), std::string(31, 'x') + "\u2026" },
    };
    for (const auto& c : cases) {
        auto l = signed_in();
        l.sign_in.selected = account(c.account_name.c_str());
        l.preview.image = solid_image(240, 290, 0x10C020);
        Shown shown(std::move(l));
        const auto& strip = shown.window().find("player")->child_elements().at(0);
        // The strip's rectangle does not depend on the name's length; only the centred box inside
        // it grows, and it stays narrower than 289.
        EXPECT_EQ(strip.layout().bounds, (Rect { 586, 35 + 58.5f, 289, 24 })) << c.name;
        const auto& box = strip.child_elements().at(0);
        EXPECT_EQ(texts(box), std::vector<std::string> { c.shown }) << c.name;
        EXPECT_LT(box.layout().bounds.width, 289.0f) << c.name << ": the box fits the strip";
        EXPECT_NEAR(box.layout().bounds.x + box.layout().bounds.width / 2, 586 + 144.5, 1) << c.name;
    }
}

TEST(HomeViewPlayer, DraggingOverThePanelGathersTheDistance)
{
    auto l = signed_in();
    l.sign_in.selected = account("Notch");
    Shown shown(std::move(l));
    auto& window = shown.window();
    const auto& state = shown.state();

    // Moving over the player shows the open hand cursor but does not start a drag.
    window.send_mouse_move({ 700, 200 });
    EXPECT_FALSE(state.preview.drag_last_x.has_value()) << "moves without a press gather nothing";
    EXPECT_EQ(state.preview.drag_dx, 0.0f);
    EXPECT_EQ(window.cursor(), ui::Cursor::OpenHand);

    // A right button press is ignored, so drag_last_x stays empty.
    window.send_mouse_down({ 700, 200 }, ui::MouseButton::Right);
    EXPECT_FALSE(state.preview.drag_last_x.has_value()) << "only the left button drags";

    window.send_mouse_down({ 700, 200 });
    EXPECT_EQ(state.preview.drag_last_x, 700.0f);
    // Each move adds x minus the last x and ignores y: 720 - 700 = 20, then 710 - 720 = -10, which
    // leaves 10.
    window.send_mouse_move({ 720, 210 });
    EXPECT_EQ(state.preview.drag_dx, 20.0f);
    EXPECT_EQ(state.preview.drag_last_x, 720.0f);
    window.send_mouse_move({ 710, 150 });
    EXPECT_EQ(state.preview.drag_dx, 10.0f);

    // Outside the panel the moves are not seen; coming back adds the whole way at once.
    window.send_mouse_move({ 300, 200 });
    EXPECT_EQ(state.preview.drag_dx, 10.0f);
    EXPECT_EQ(state.preview.drag_last_x, 710.0f);
    // Moves outside the player are not seen, so drag_last_x stays 710, and the return to 760 adds
    // 50 in one step, giving 60.
    window.send_mouse_move({ 760, 200 });
    EXPECT_EQ(state.preview.drag_dx, 60.0f);

    // Releasing outside ends the drag.
    window.send_mouse_move({ 300, 200 });
    // A release outside the player still clears drag_last_x, so the next move inside adds nothing.
    window.send_mouse_up({ 300, 200 });
    EXPECT_FALSE(state.preview.drag_last_x.has_value());
    window.send_mouse_move({ 780, 200 });
    EXPECT_EQ(state.preview.drag_dx, 60.0f);

    // And so does releasing inside.
    window.send_mouse_down({ 780, 200 });
    // The release at 790 is also counted as a move before the drag ends, adding 10 to make 70.
    window.send_mouse_up({ 790, 200 });
    EXPECT_FALSE(state.preview.drag_last_x.has_value());
    EXPECT_EQ(state.preview.drag_dx, 70.0f) << "the release's own move still counts";
}

TEST(HomeViewPlayer, APressOutsideThePanelStartsNoDrag)
{
    Shown shown(signed_in());
    auto& window = shown.window();
    // The press lands outside the player, so the later moves over it find no drag_last_x and add
    // nothing, even though no release came in between.
    window.send_mouse_down({ 300, 200 });
    window.send_mouse_move({ 700, 200 });
    window.send_mouse_move({ 720, 200 });
    EXPECT_FALSE(shown.state().preview.drag_last_x.has_value());
    EXPECT_EQ(shown.state().preview.drag_dx, 0.0f);
}
