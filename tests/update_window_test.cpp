// The update window rendered offscreen from real Update states: the values it shows (date, file
// name, size, percentage), every element at its place, the notes box, Confirm enabled and
// disabled, and the window's options.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/start_window.hpp"
#include "support/element_checks.hpp"
#include "support/ui_printing.hpp"
#include "ui/app.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"
#include "windowed/update.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using ui::Rect;
using update::Update;

namespace {

// The entry most window tests start from: 12'345'678 bytes show as "12.3 MB" (12'345'678 /
// 1'000'000, one decimal), and 1'700'000'000 seconds show as "2023-11-14". No test in this file
// downloads or verifies the 64-character checksum.
release::ReleaseEntry offered()
{
    release::ReleaseEntry entry;
    entry.version = "0.2.0";
    entry.notes = "Faster downloads.";
    entry.file = "files/launcher/vexmor-launcher-macos-x86_64-0.2.0";
    entry.sha256 = std::string(64, 'a');
    entry.size = 12'345'678;
    entry.published = 1'700'000'000;
    return entry;
}

// An offscreen window of the update window's size, showing one Update entity. screen is declared
// before entity, so it is built first; entity's initializer creates the Update in screen's app.
// The asset source is set before show, so the first render already has it.
struct ShownUpdate {
    ui::Offscreen screen { ui::Size { update::UPDATE_WIDTH, update::UPDATE_HEIGHT } };
    ui::Entity<Update> entity;

    explicit ShownUpdate(release::ReleaseEntry entry)
        : entity(screen.app().new_entity(Update { std::move(entry) }))
    {
        screen.app().set_asset_source(std::make_shared<assets::Assets>());
        screen.show(ui::View::of(entity));
    }
    // Looks up the element holding the given text in the last rendered tree. It gives null when no
    // element holds that text, and text_bounds turns that null into nullopt.
    const ui::Element* holder(std::string_view text) { return test::holder_of_text(*screen.window().last_tree(), text); }
    std::optional<Rect> text_bounds(std::string_view text)
    {
        const auto* h = holder(text);
        return h ? std::optional<Rect>(h->layout().bounds) : std::nullopt;
    }
};

} // namespace

TEST(UpdateValues, ReleaseDate)
{
    struct Case {
        std::uint64_t published;
        const char* shown;
    };
    // 86'399 is one second short of a day, so the date stays at 1970-01-01. 951'782'400 is the
    // leap day of 2000, a year divisible by 400. 4'107'456'000 and 4'107'542'400, 86'400 seconds
    // apart, cross from February into March 2100. 2100 has no 29th because it is divisible by 100
    // but not by 400. 253'402'300'799 is the last second of year 9999, and one second more gives a
    // five-digit year.
    const Case cases[] = {
        { 1'700'000'000, "2023-11-14" },
        { 0, "1970-01-01" },
        { 1'762'646'400, "2025-11-09" },
        { 86'399, "1970-01-01" },
        { 951'782'400, "2000-02-29" },
        { 4'107'456'000, "2100-02-28" },
        { 4'107'542'400, "2100-03-01" },
        { 253'402'300'799, "9999-12-31" },
        { 253'402'300'800, "10000-01-01" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::release_date_text(c.published), c.shown) << c.published;
}

TEST(UpdateValues, ShownFileName)
{
    struct Case {
        const char* file;
        const char* shown;
    };
    // The shown name is what follows the last '/', with each "-macos-x86_64" taken out.
    // "x--macos-x86_64-macos-x86_64y" loses both copies and becomes "x-y". "launcher/macos-x86_64"
    // keeps its last part because no hyphen precedes the platform there. "folder/" leaves an empty
    // name.
    const Case cases[] = {
        { "files/launcher/vexmor-launcher-macos-x86_64-0.2.0", "vexmor-launcher-0.2.0" },
        { "vexmor-launcher-macos-x86_64-macos-x86_64.zip", "vexmor-launcher.zip" },
        { "launcher/macos-x86_64", "macos-x86_64" },
        { "a/b/vexmor-launcher-0.2.0.exe", "vexmor-launcher-0.2.0.exe" },
        { "folder/", "" },
        { "plain", "plain" },
        { "x--macos-x86_64-macos-x86_64y", "x-y" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::shown_file_name(c.file), c.shown) << c.file;
}

TEST(UpdateWindow, ElementsAtTheirPlaces)
{
    ShownUpdate shown(offered());
    struct Case {
        const char* text;
        Rect bounds;
        int weight;
        float size;
    };
    // The label column starts at x = 5 and is 110 wide. The values start at x = 115 and are 191
    // wide. The rows are 16 high, stacked from y = 47.
    const Case cases[] = {
        { "Launcher update available", { 5, 5, 300, 32 }, 700, 20 },
        { "Update Version", { 5, 47, 110, 16 }, 700, 12 },
        { "0.1.1 -> 0.2.0", { 115, 47, 191, 16 }, 400, 12 },
        { "Released", { 5, 63, 110, 16 }, 700, 12 },
        { "2023-11-14", { 115, 63, 191, 16 }, 400, 12 },
        { "File name", { 5, 79, 110, 16 }, 700, 12 },
        { "vexmor-launcher-0.2.0", { 115, 79, 191, 16 }, 400, 12 },
        { "Size", { 5, 95, 110, 16 }, 700, 12 },
        { "12.3 MB", { 115, 95, 191, 16 }, 400, 12 },
        // Inside the notes box's 1-pixel border at (5, 117).
        { "Faster downloads.", { 9, 118, 295, 40 }, 400, 12 },
        { "Ready", { 5, 169, 220, 23 }, 400, 12 },
        { "Confirm", { 234, 170, 67, 21 }, 700, 11 },
    };
    for (const auto& c : cases) {
        const auto* holder = shown.holder(c.text);
        ASSERT_NE(holder, nullptr) << c.text;
        EXPECT_EQ(holder->layout().bounds, c.bounds) << c.text;
        EXPECT_EQ(holder->layout().weight, c.weight) << c.text;
        EXPECT_EQ(holder->layout().text_size, c.size) << c.text;
        // Each holder's line height equals its height, except for the 11-pixel Confirm label: its
        // line height is 21 - 2 = 19.
        EXPECT_EQ(holder->layout().line_height, c.bounds.height - (c.size == 11 ? 2 : 0)) << c.text;
    }
    // The button is one pixel larger than its label's holder on every side (233 against 234, 69
    // against 67). The label fills the face inside the button's outline.
    EXPECT_EQ(shown.screen.bounds("confirm"), (Rect { 233, 169, 69, 23 }));
    // Panel, notes border, the Confirm face in the primary colours.
    EXPECT_EQ(shown.screen.pixel(200, 190), widgets::color(0x1D1A18));
    // These pixels are the four sides of the notes border {5, 117, 301, 42}: top row 117, left
    // column 5, right column 5 + 301 - 1 = 305, bottom row 117 + 42 - 1 = 158.
    EXPECT_EQ(shown.screen.pixel(150, 117), widgets::color(0x3A332E));
    EXPECT_EQ(shown.screen.pixel(5, 140), widgets::color(0x3A332E));
    EXPECT_EQ(shown.screen.pixel(305, 140), widgets::color(0x3A332E));
    EXPECT_EQ(shown.screen.pixel(150, 158), widgets::color(0x3A332E));
    // (234, 170) is the first face row inside the outline, where an enabled primary button draws
    // its highlight line.
    EXPECT_EQ(shown.screen.pixel(233 + 1, 169 + 1), widgets::color(0xFF9A68)) << "highlight line";
}

TEST(UpdateWindow, EmptyNotesAndBusy)
{
    auto entry = offered();
    // With the notes cleared, "No release notes." is shown in the same holder box that real notes
    // use.
    entry.notes.clear();
    ShownUpdate shown(entry);
    EXPECT_EQ(shown.text_bounds("No release notes."), (Rect { 9, 118, 295, 40 }));
    EXPECT_EQ(shown.screen.window().find("confirm")->style().cursor, ui::Cursor::PointingHand);
    // Busy and status change through entity.update with cx.notify, so the view renders again.
    // settle then draws that frame before any reads.
    shown.entity.update(shown.screen.app(), [](Update& u, ui::Context<Update>& cx) {
        u.busy = true;
        u.status = "Downloading... 42%";
        cx.notify();
    });
    shown.screen.settle();
    EXPECT_EQ(shown.text_bounds("Downloading... 42%"), (Rect { 5, 169, 220, 23 }));
    // While busy, Confirm's style carries no cursor, so hovering it gives no pointing hand. The
    // highlight pixel switches to the disabled colour set.
    EXPECT_EQ(shown.screen.window().find("confirm")->style().cursor, std::nullopt) << "disabled while busy";
    EXPECT_EQ(shown.screen.pixel(233 + 1, 169 + 1), widgets::color(0x37322E)) << "the disabled highlight";
}

TEST(UpdateWindow, NotesOfSeveralLinesStayInsideTheirBox)
{
    // Everything outside the notes box is drawn exactly as with a note of one line; inside it
    // the notes show from their first line on, as many lines as fit, the last one cut.
    const Rect notes_box { 5, 117, 301, 42 };
    struct Case {
        const char* name;
        std::string notes;
        std::vector<std::string> lines;
    };
    // "five lines" shows only three lines: the third ends in "…" because a fourth does not fit the
    // 40-pixel holder. In the last case the long first line wraps into two shown lines, which
    // pushes "- Second" to the third.
    const Case cases[] = {
        { "three lines", "- Faster downloads\n- Smaller updates\n- Sign-in fixes",
            { "- Faster downloads", "- Smaller updates", "- Sign-in fixes" } },
        { "five lines", "- Faster downloads\n- Smaller updates\n- Sign-in fixes\n- Fourth\n- Fifth",
            { "- Faster downloads", "- Smaller updates", "- Sign-in fixes\u2026" } },
        { "two lines, the first long",
            "- Downloads resume where they stopped when the connection drops for a while\n- Second",
            { "- Downloads resume where they stopped when the", "connection drops for a while", "- Second" } },
    };
    auto one_line = offered();
    ShownUpdate plain(one_line);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = offered();
        entry.notes = c.notes;
        ShownUpdate shown(entry);
        // pixels_differing compares the whole window against the one-line window but leaves out
        // notes_box. Any ink of the longer notes outside the box therefore counts as a difference.
        EXPECT_EQ(test::pixels_differing(shown.screen.window(), plain.screen.window(),
                      { 0, 0, float(update::UPDATE_WIDTH), float(update::UPDATE_HEIGHT) }, notes_box),
            0u);
        // text_starting finds the notes' text element by its "- " prefix. lines_shown gives the
        // lines as laid out, after wrapping and cutting.
        const auto* notes = test::text_starting(*shown.screen.window().last_tree(), "- ");
        ASSERT_NE(notes, nullptr);
        EXPECT_EQ(test::lines_shown(*notes), c.lines);
        // The holder is found by the full notes text, so the element keeps the whole string even
        // when fewer lines are shown.
        const auto* holder = shown.holder(c.notes);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->layout().bounds, (Rect { 9, 118, 295, 40 }));
        // The first line is drawn near the box's top.
        EXPECT_TRUE(test::any_pixel_of(shown.screen.window(), { 9, 118, 150, 13 }, [](ui::Color p) { return p.r > 0x80; }));
    }
}

TEST(UpdateWindow, LongTextsKeepTheirStartAndEndInAnEllipsisAtTheirBoxesEdge)
{
    struct Case {
        const char* name;
        std::string status;
        std::string notes;
        std::string file;
    };
    const std::string checksum = "the download didn't match the published checksum, so it was thrown away";
    const std::string long_note = "Downloads now resume where they stopped when the connection drops";
    const std::string long_file = "files/launcher/vexmor-launcher-0.2.0-with-a-name-far-longer-than-its-row.exe";
    auto entry = offered();
    entry.notes = long_note;
    entry.file = long_file;
    ShownUpdate shown(entry);
    // The checksum failure text is set as the status through the entity; it is wider than its
    // 220-pixel box.
    shown.entity.update(shown.screen.app(), [&](Update& u, ui::Context<Update>& cx) {
        u.status = checksum;
        cx.notify();
    });
    shown.screen.settle();
    struct Text {
        std::string text;
        Rect box;
        const char* start;
    };
    // The file row holds the shown name of long_file with its folders dropped, so it is looked up
    // by that shorter text.
    const Text texts[] = {
        { checksum, { 5, 169, 220, 23 }, "the download didn't match" },
        { long_note, { 9, 118, 295, 40 }, "Downloads now resume" },
        { "vexmor-launcher-0.2.0-with-a-name-far-longer-than-its-row.exe", { 115, 79, 191, 16 }, "vexmor-launcher-0.2.0" },
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        const auto* holder = shown.holder(t.text);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->layout().bounds, t.box);
        // The text element is the holder's first child; it is the element read for the shown lines
        // and the measured width.
        const auto& text = holder->child_elements().at(0);
        auto lines = test::lines_shown(text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(t.start)) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("\u2026")) << lines[0];
        EXPECT_GE(text.layout().bounds.x, t.box.x);
        EXPECT_LE(text.layout().bounds.right(), t.box.right());
        EXPECT_LE(text.layout().text->width, t.box.width);
    }
}

TEST(UpdateWindow, OptionsAndThePreview)
{
    // A headless App opens the real window. open_update gives the window's id and a weak handle to
    // its Update. upgrade yields a value only while the entity still lives; here that is right
    // after opening, in the "Ready", not-busy state.
    ui::App app(ui::Platform::Headless);
    auto opened = update::open_update(app, offered());
    ASSERT_TRUE(opened.ok()) << opened.error_text();
    auto* window = app.window(opened->window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->options().title, "Vexmor Launcher Update");
    EXPECT_EQ(window->content_size(), (ui::Size { 312, 197 }));
    EXPECT_FALSE(window->options().resizable);
    EXPECT_FALSE(window->options().minimizable);
    EXPECT_FALSE(window->options().min_size.has_value());
    EXPECT_EQ(window->options().app_id, "vexmor-launcher");
    auto entity = opened->update.upgrade();
    ASSERT_TRUE(entity.has_value());
    EXPECT_EQ(entity->read().status, "Ready");
    EXPECT_FALSE(entity->read().busy);
    EXPECT_EQ(entity->read().info.version, "0.2.0");

    // The preview's sample entry, as the "update" screen shows it.
    ShownUpdate sample(launcher::sample_update_release());
    EXPECT_TRUE(sample.holder("vexmor-launcher-0.2.0.exe"));
    EXPECT_TRUE(sample.holder("12.3 MB"));
    EXPECT_TRUE(sample.holder("2025-11-09"));
    EXPECT_TRUE(sample.holder("Release notes go here."));
}
