// The nametag: the font sheet measured and loaded from the client jar's copy, the nametag drawn
// from a sheet the test makes (compared pixel for pixel), and its upkeep in the Launcher.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "launcher/game_build.hpp"
#include "launcher/preview.hpp"
#include "support/environment.hpp"
#include "support/mojang_server.hpp"
#include "support/png_images.hpp"
#include "ui/offscreen.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

// Glyphs drawn as eight rows of eight columns, '#' for ink.
void draw_glyph(sys::RgbaImage& sheet, unsigned glyph, const std::vector<const char*>& rows, std::uint8_t alpha = 255)
{
    // Each glyph owns the 8 by 8 cell at column glyph % 16 and row glyph / 16 of the 16 by 16
    // grid, so 'A' (65) lands at cell (1, 4), pixels x 8..15 and y 32..39. Rows may be shorter
    // than eight or empty, and only '#' sets a pixel.
    for (std::uint32_t r = 0; r < rows.size(); ++r)
        for (std::uint32_t c = 0; rows[r][c] != '\0'; ++c)
            if (rows[r][c] == '#')
                test::set_pixel(sheet, (glyph % 16) * 8 + c, (glyph / 16) * 8 + r, { 10, 20, 30, alpha });
}

// The rightmost ink is in column 4 (second row), so 'A' measures 6 wide. The first row's ink in
// columns 1 to 3 becomes the top of the drawn letter.
const std::vector<const char*> GLYPH_A = {
    " ###",
    "#   #",
    "#####",
    "#   #",
    "#   #",
};
// Ink only in column 0, so the width is 2. The empty row 1 shows as a gap in the drawn picture.
const std::vector<const char*> GLYPH_I = { "#", "", "#", "#", "#" };
// One dot in column 0 of row 4, width 2; three of these end a shortened name.
const std::vector<const char*> GLYPH_STOP = { "", "", "", "", "#" };

// A sheet with a few glyphs of known shapes; every other cell empty.
sys::RgbaImage test_sheet()
{
    // 128 by 128 is the size load_font_sheet accepts (see SheetsThatAreNot128SquareAreRefused). A
    // blank image leaves every cell without ink, and an empty cell measures 1.
    sys::RgbaImage sheet = sys::RgbaImage::blank(128, 128);
    draw_glyph(sheet, 'A', GLYPH_A);
    draw_glyph(sheet, 'i', GLYPH_I);
    draw_glyph(sheet, '.', GLYPH_STOP);
    // Glyph 1 fills all eight columns of row 0, the widest case: 7 + 2 = 9.
    draw_glyph(sheet, 1, { "########" });
    draw_glyph(sheet, 2, { "   #" }, 1); // the faintest ink still counts
    draw_glyph(sheet, ' ', { "      #" }); // the space's width is fixed whatever it holds
    // Bytes 0xC3 and 0xA9 get glyphs of widths 3 and 4, so a two-byte UTF-8 string can be checked
    // as two separate glyphs.
    draw_glyph(sheet, 0xC3, { "##" });
    draw_glyph(sheet, 0xA9, { "###" });
    return sheet;
}

// The expected picture at font-pixel resolution: '.' strip, '#' letter.
void expect_picture(const sys::RgbaImage& picture, const std::vector<std::string>& rows, std::uint32_t scale)
{
    // Each font pixel becomes a scale by scale block of device pixels, so 9 rows of 10 at scale 3
    // must be 27 by 30.
    ASSERT_EQ(picture.height, rows.size() * scale);
    ASSERT_EQ(picture.width, rows[0].size() * scale);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // Integer division maps a device pixel back to its font pixel: at scale 3, device x 7
            // reads column 2.
            bool ink = rows[y / scale][x / scale] == '#';
            // Ink is expected opaque white whatever colour the sheet holds. Every other pixel is
            // the strip's black at alpha 64.
            test::Rgba expected = ink ? test::Rgba { 255, 255, 255, 255 } : test::Rgba { 0, 0, 0, 64 };
            ASSERT_EQ(test::pixel_at(picture, x, y), expected) << "device pixel (" << x << ", " << y << ")";
        }
    }
}

} // namespace

TEST(FontSheet, WidthsComeFromTheRightmostInkedColumn)
{
    // The rule these cases pin down: the rightmost inked column plus 2 (column 4 gives 6 for 'A'),
    // 1 for a cell with no ink, and 4 for the space whatever it holds.
    auto sheet = nametag::measure_font_sheet(test_sheet());
    EXPECT_EQ(sheet.widths['A'], 6u);
    EXPECT_EQ(sheet.widths['i'], 2u) << "ink only in column 0";
    EXPECT_EQ(sheet.widths[1], 9u) << "all eight columns";
    EXPECT_EQ(sheet.widths[2], 5u) << "alpha 1 is ink";
    EXPECT_EQ(sheet.widths[' '], 4u);
    EXPECT_EQ(sheet.widths['B'], 1u) << "no ink";
    // Cell 255 is the last one on the sheet, bottom right, and holds no ink.
    EXPECT_EQ(sheet.widths[255], 1u);
}

// The picture is 2 plus the sum of the widths wide (2 + 6 + 2 = 10) and 1 + 8 = 9 font pixels
// high. Each width already includes a blank column after the glyph, so the extra 2 are one strip
// column on each side.
TEST(Nametag, DrawsGlyphsAsBlocksOnTheStrip)
{
    auto sheet = nametag::measure_font_sheet(test_sheet());
    // One font pixel of strip left and on top, then each glyph at its cursor (1, then 1 + 6).
    expect_picture(nametag::render_nametag("Ai", sheet, 3),
        {
            "..........",
            "..###..#..",
            ".#...#....",
            ".#####.#..",
            ".#...#.#..",
            ".#...#.#..",
            "..........",
            "..........",
            "..........",
        },
        3);
}

TEST(Nametag, SizesFollowTheTextAndTheScale)
{
    auto sheet = nametag::measure_font_sheet(test_sheet());
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t scale;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Width is (2 + sum of widths) * scale and height 9 * scale. 'A' at scale 3 gives (2 + 6) * 3
    // = 24 by 27, and the empty name still keeps its two strip columns, 6 by 27.
    const Case cases[] = {
        { "one glyph of width 6", "A", 3, 24, 27 },
        { "empty name", "", 3, 6, 27 },
        { "scale 6", "A", 6, 48, 54 },
        { "two UTF-8 bytes, two glyphs", "\xC3\xA9", 3, (2 + 3 + 4) * 3, 27 },
    };
    for (const auto& c : cases) {
        auto picture = nametag::render_nametag(c.text, sheet, c.scale);
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
    }
    // "é" byte by byte: 0xC3 (width 3) at cursor 1, 0xA9 at cursor 1 + 3.
    std::vector<std::string> rows(9, ".........");
    // Only row 1 holds ink, since both glyphs are one row high: 0xC3 at x 1..2 and 0xA9 at x 4..6.
    // x 3 is the blank column counted in 0xC3's width of 3.
    rows[1] = ".##.###..";
    expect_picture(nametag::render_nametag("\xC3\xA9", sheet, 1), rows, 1);
}

TEST(Nametag, InkPastTheStripsRightEdgeIsLeftOut)
{
    // The space's fixed width of 4 at scale 2 makes the picture (2 + 4) * 2 = 12 device pixels
    // wide. No pixel of it is ink, although the cell has ink in column 6.
    auto sheet = nametag::measure_font_sheet(test_sheet());
    // The space glyph's ink in column 6 lies beyond its fixed width of 4.
    expect_picture(nametag::render_nametag(" ", sheet, 2), std::vector<std::string>(9, "......"), 2);
}

TEST(Nametag, ALongNameIsDrawnAsItsShownPartWithThreeFullStops)
{
    auto sheet = nametag::measure_font_sheet(test_sheet());
    // 31 is the length of the part shown when a name is cut, so a31 + "..." is the text a long
    // name is drawn as.
    const std::string a31(31, 'A');
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t width; // device pixels at scale 3
    };
    // Up to 32 characters are drawn whole. Past that, the width is 31 glyphs of 6 plus three stops
    // of 2: 2 + 186 + 6 = 194 font pixels, or 582 at scale 3, however long the name.
    const Case cases[] = {
        { "32 characters, drawn whole", std::string(32, 'A'), (2 + 32 * 6) * 3 },
        { "33 characters", std::string(33, 'A'), (2 + 31 * 6 + 3 * 2) * 3 },
        { "300,000 characters", std::string(300'000, 'A'), (2 + 31 * 6 + 3 * 2) * 3 },
    };
    for (const auto& c : cases) {
        auto picture = nametag::render_nametag(c.text, sheet, 3);
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, 27u) << c.name;
    }
    // Pixel for pixel the picture of the shown part.
    EXPECT_EQ(nametag::render_nametag(std::string(300'000, 'A'), sheet, 2), nametag::render_nametag(a31 + "...", sheet, 2));
}

TEST(Nametag, ScaleKeepsAFontPixelAboutThreeLogicalPixels)
{
    struct Case {
        float factor;
        std::uint32_t scale;
    };
    // The cases fit three device pixels per font pixel per unit of factor, made whole and at least
    // 1. For example, 1.5 gives 4.5 and expects 5, and 0.1 gives 0.3 and expects 1. Both 0 and NaN
    // fall back to 1.
    const Case cases[] = { { 1, 3 }, { 2, 6 }, { 1.5f, 5 }, { 0.1f, 1 }, { 0, 1 }, { NAN, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ(nametag::nametag_scale(c.factor), c.scale) << c.factor;
}

class FontSheetFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    // The variable stays set for the fixture's lifetime, so the jar and the sheet copy resolve
    // inside the temporary folder. dir is declared first, so it exists before its path is read
    // here.
    test::ScopedEnv home { "VEXMOR_HOME", dir.path().string() };

    void write_jar(const sys::RgbaImage& sheet)
    {
        // The jar holds only the font sheet entry, PNG-encoded from the given image. Calling this
        // again overwrites the jar with another sheet.
        test::write_file(mc::client_jar_path(),
            test::make_zip({ { std::string(nametag::FONT_SHEET_ENTRY), test::png_file(sheet) } }));
    }
};

namespace {

// A Launcher entity beside a headless window, reached as the preview's frame tick reaches it:
// inside an update of the entity, in the App that runs the font sheet's job and task.
class TickedLauncher {
public:
    // The screen's scale factor is what update_nametag turns into a nametag scale, so a factor of
    // 2 here yields scale 6.
    explicit TickedLauncher(float scale = 1)
        : m_screen({ 200, 100 }, scale)
    {
    }

    launcher::Launcher& state() { return m_entity.cell()->value; }
    ui::Window& window() { return m_screen.window(); }

    template <typename F>
    void tick(F f)
    {
        // f receives the Launcher and this update's Context, which load_font_sheet_once needs in
        // order to start its job and task.
        m_entity.update(m_screen.app(), [&](launcher::Launcher& l, ui::Context<launcher::Launcher>& cx) { f(l, cx); });
    }
    void load_font_sheet()
    {
        tick([](launcher::Launcher& l, ui::Context<launcher::Launcher>& cx) { launcher::load_font_sheet_once(l, cx); });
    }
    void update_nametag(const std::string& name)
    {
        tick([&](launcher::Launcher& l, ui::Context<launcher::Launcher>& cx) {
            launcher::update_nametag(l, window(), name, cx);
        });
    }
    // Runs the App, as between ticks, until the load that was started has stored its result.
    bool finish_font_load()
    {
        // The result comes from run_until, and callers assert it before they read the stored
        // sheet, so a load that never ends fails the test.
        return m_screen.app().run_until([&] { return !state().nametag.font_loading; });
    }

private:
    ui::Offscreen m_screen;
    // Declared after m_screen, because members are built in declaration order and this initializer
    // calls m_screen.app().
    ui::Entity<launcher::Launcher> m_entity = m_screen.app().new_entity(launcher::Launcher {});
};

} // namespace

TEST_F(FontSheetFiles, LoadCopiesTheSheetOutOfTheJarOnce)
{
    write_jar(test_sheet());
    // No copy exists yet, so this load copies the sheet out of the jar at client_jar_path to
    // font_sheet_path and measures it.
    auto sheet = nametag::load_font_sheet();
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->image, test_sheet());
    EXPECT_EQ(sheet->widths['A'], 6u);
    EXPECT_TRUE(std::filesystem::is_regular_file(nametag::font_sheet_path()));

    // An existing copy is used as it is, even when the jar has changed since.
    write_jar(sys::RgbaImage::blank(128, 128));
    auto again = nametag::load_font_sheet();
    ASSERT_TRUE(again.has_value());
    // Still 6, not the 1 the blank jar's sheet would give, so the existing copy was read and not
    // replaced.
    EXPECT_EQ(again->widths['A'], 6u);
}

TEST_F(FontSheetFiles, SheetReadWhileTheBuildRewritesItIsAlwaysWhole)
{
    write_jar(test_sheet());
    // A copy exists before the race starts, so every read from the start has a sheet to find.
    ASSERT_TRUE(nametag::extract_font_sheet(mc::client_jar_path()).ok());
    std::atomic<bool> written { false };
    std::atomic<int> write_failures { 0 };
    // This thread plays the build, copying the sheet 300 times while the main thread keeps loading
    // it.
    std::thread build([&] {
        for (int i = 0; i < 300; ++i)
            if (!nametag::extract_font_sheet(mc::client_jar_path()).ok())
                ++write_failures;
        written = true;
    });
    int reads = 0, broken = 0;
    // Reads run for as long as the writer does. Every finished copy is a valid sheet, so a failed
    // load means a reader saw a partly written file.
    while (!written) {
        ++reads;
        if (!nametag::load_font_sheet())
            ++broken;
    }
    build.join();
    EXPECT_EQ(write_failures, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(broken, 0) << "of " << reads << " reads, a half-written sheet was seen";
    // Any entry beside the sheet, such as a temporary file, counts as left behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(nametag::font_sheet_path().parent_path()))
        if (entry.path().filename() != nametag::font_sheet_path().filename())
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> {}) << "no temporary file is left beside the sheet";
}

TEST_F(FontSheetFiles, SheetsThatAreNot128SquareAreRefused)
{
    // Written straight to font_sheet_path, so the load reads this file with no jar present.
    test::write_file(nametag::font_sheet_path(), test::png_file(sys::RgbaImage::blank(256, 256)));
    EXPECT_FALSE(nametag::load_font_sheet().has_value());
    test::write_file(nametag::font_sheet_path(), "not a png");
    EXPECT_FALSE(nametag::load_font_sheet().has_value());
}

TEST_F(FontSheetFiles, StepWaitsForTheJarThenTriesOnce)
{
    TickedLauncher ticked;
    auto& l = ticked.state();
    test::write_file(nametag::font_sheet_path(), test::png_file(test_sheet()));
    // The copy exists but the jar does not, so nothing starts and font_checked stays false; a
    // later tick will look again.
    ticked.load_font_sheet();
    EXPECT_FALSE(l.nametag.font_sheet.has_value()) << "the copy alone is not enough: the game files are not built";
    EXPECT_FALSE(l.nametag.font_checked);
    EXPECT_FALSE(l.nametag.font_loading);

    test::write_file(nametag::font_sheet_path(), "broken");
    write_jar(test_sheet());
    // With the jar present, this tick sets font_checked and font_loading and leaves the reading to
    // a job, so nothing is stored yet.
    ticked.load_font_sheet();
    EXPECT_TRUE(l.nametag.font_loading) << "the tick that finds the jar leaves the reading to a job";
    EXPECT_FALSE(l.nametag.font_sheet.has_value());
    EXPECT_TRUE(l.nametag.font_checked);
    ASSERT_TRUE(ticked.finish_font_load());
    EXPECT_FALSE(l.nametag.font_sheet.has_value()) << "a broken copy is used as it is";
    std::filesystem::remove(nametag::font_sheet_path());
    // font_checked is still set, so nothing starts even though the copy is now gone.
    ticked.load_font_sheet();
    EXPECT_FALSE(l.nametag.font_loading) << "not tried again in this run";

    l.nametag.font_checked = false; // what a finished build does
    // With font_checked cleared and no copy on disk, the job copies the sheet out of the jar
    // again, which is why widths['i'] comes out as 2.
    ticked.load_font_sheet();
    EXPECT_FALSE(l.nametag.font_sheet.has_value());
    ASSERT_TRUE(ticked.finish_font_load());
    ASSERT_TRUE(l.nametag.font_sheet.has_value());
    EXPECT_EQ(l.nametag.font_sheet->widths['i'], 2u);
}

TEST_F(FontSheetFiles, BuildFinishingWhileALoadRunsHasAFailedLoadTriedAgain)
{
    TickedLauncher ticked;
    auto& l = ticked.state();
    test::write_file(nametag::font_sheet_path(), "broken");
    write_jar(test_sheet());
    ticked.load_font_sheet();
    ASSERT_TRUE(l.nametag.font_loading);
    l.nametag.font_checked = false; // the build's result, applied while the worker reads
    // A call while font_loading is set starts nothing.
    ticked.load_font_sheet();
    EXPECT_TRUE(l.nametag.font_loading) << "one load at a time";
    ASSERT_TRUE(ticked.finish_font_load());
    EXPECT_FALSE(l.nametag.font_sheet.has_value());
    test::write_file(nametag::font_sheet_path(), test::png_file(test_sheet())); // what the build copied
    // font_checked was cleared while the first load ran, so once that load has stored its failure,
    // this tick starts another.
    ticked.load_font_sheet();
    EXPECT_TRUE(l.nametag.font_loading) << "tried again";
    ASSERT_TRUE(ticked.finish_font_load());
    ASSERT_TRUE(l.nametag.font_sheet.has_value()) << "the build's copy is read";
}

TEST_F(FontSheetFiles, LauncherGoneBeforeTheLoadEndsTakesNothing)
{
    write_jar(test_sheet());
    ui::Offscreen screen({ 200, 100 });
    // Holding the entity in an optional lets the test drop it while the load it started is still
    // pending.
    std::optional<ui::Entity<launcher::Launcher>> entity = screen.app().new_entity(launcher::Launcher {});
    entity->update(screen.app(), [](launcher::Launcher& l, ui::Context<launcher::Launcher>& cx) {
        launcher::load_font_sheet_once(l, cx);
        EXPECT_TRUE(l.nametag.font_loading);
    });
    // Drops the test's handle to the Launcher while the job and task it started are still pending.
    entity.reset();
    // The task ends once it has found the Launcher gone; the job ends before it.
    EXPECT_TRUE(screen.app().run_until([&] {
        // Both counts reaching zero shows that neither the job nor the task stays alive waiting on
        // the gone Launcher.
        return screen.app().running_jobs() == 0 && screen.app().foreground_executor().live_tasks() == 0;
    }));
}

TEST_F(FontSheetFiles, UpkeepDrawsOnlyWhenTheKeyChanges)
{
    struct Case {
        float factor;
        ui::Size logical;
    };
    // Logical size is device size divided by the factor. 'Ai' is 10 by 9 font pixels: scale 3 at
    // factor 1 gives 30 by 27, scale 6 at factor 2 gives 60 by 54, which is again 30 by 27, and
    // scale 5 at 1.5 gives 50 by 45, about 33.3 by 30.
    const Case cases[] = { { 1, { 30, 27 } }, { 2, { 30, 27 } }, { 1.5f, { 50 / 1.5f, 30 } } };
    write_jar(test_sheet());
    for (const auto& c : cases) {
        TickedLauncher ticked(c.factor);
        auto& l = ticked.state();
        ticked.load_font_sheet();
        ASSERT_TRUE(ticked.finish_font_load());
        ticked.update_nametag("Ai");
        ASSERT_NE(l.nametag.image, nullptr) << c.factor;
        std::uint32_t scale = nametag::nametag_scale(c.factor);
        EXPECT_EQ(l.nametag.image->width(), 10 * scale) << c.factor;
        EXPECT_EQ(l.nametag.image->height(), 9 * scale) << c.factor;
        EXPECT_FLOAT_EQ(l.nametag.size.width, c.logical.width) << c.factor;
        EXPECT_FLOAT_EQ(l.nametag.size.height, c.logical.height) << c.factor;
        // The key holds the shown text, the scale and whether a sheet was present; a new image is
        // drawn only when the key differs.
        EXPECT_EQ(l.nametag.key, (nametag::NametagKey { "Ai", scale, true })) << c.factor;

        // Comparing pointers tells a reused image from one drawn again.
        auto drawn = l.nametag.image;
        ticked.update_nametag("Ai");
        EXPECT_EQ(l.nametag.image, drawn) << "same key, same image";
        ticked.update_nametag("A");
        EXPECT_NE(l.nametag.image, drawn) << "another name is drawn again";
        // 'A' alone is 2 + 6 = 8 font pixels wide.
        EXPECT_EQ(l.nametag.image->width(), 8 * scale);
    }
}

TEST_F(FontSheetFiles, UpkeepOfALongNameDrawsItsShownPartOnce)
{
    write_jar(test_sheet());
    TickedLauncher ticked;
    auto& l = ticked.state();
    ticked.load_font_sheet();
    ASSERT_TRUE(ticked.finish_font_load());
    std::string name(300'000, 'A');
    ticked.update_nametag(name);
    ASSERT_NE(l.nametag.image, nullptr);
    // The same cut width as in the render test, 194 font pixels times 3. At factor 1 the logical
    // width equals the device width.
    const std::uint32_t width = (2 + 31 * 6 + 3 * 2) * 3;
    EXPECT_EQ(l.nametag.image->width(), width);
    EXPECT_EQ(l.nametag.image->height(), 27u);
    EXPECT_FLOAT_EQ(l.nametag.size.width, float(width));
    EXPECT_EQ(l.nametag.key, (nametag::NametagKey { std::string(31, 'A') + "...", 3, true })) << "keyed by what it shows";

    // A change past the shown part shows the same: nothing is drawn again.
    auto drawn = l.nametag.image;
    // The changed last character lies past the 31 shown, so the key stays the same and the image
    // is kept.
    name.back() = 'i';
    ticked.update_nametag(name);
    EXPECT_EQ(l.nametag.image, drawn);
    ticked.update_nametag(std::string(32, 'A'));
    ASSERT_NE(l.nametag.image, drawn) << "a name of 32 characters is drawn whole";
    EXPECT_EQ(l.nametag.image->width(), (2 + 32 * 6) * 3u);
}

TEST_F(FontSheetFiles, WithoutASheetTheKeyRecordsItAndNoImageIsMade)
{
    TickedLauncher ticked;
    auto& l = ticked.state();
    // With no jar and no sheet, the key is still recorded, with false for the sheet, and no image
    // is made.
    ticked.update_nametag("Notch");
    EXPECT_EQ(l.nametag.image, nullptr);
    EXPECT_EQ(l.nametag.key, (nametag::NametagKey { "Notch", 3, false }));

    // The tick that finds the game files starts the load; the first tick after it has finished
    // draws the nametag.
    write_jar(test_sheet());
    // The jar now exists, so this update also starts the font load, but it draws nothing in this
    // tick.
    ticked.update_nametag("Notch");
    EXPECT_EQ(l.nametag.image, nullptr);
    ASSERT_TRUE(ticked.finish_font_load());
    EXPECT_EQ(l.nametag.image, nullptr) << "the stored sheet waits for the next tick";
    ticked.update_nametag("Notch");
    ASSERT_NE(l.nametag.image, nullptr);
    EXPECT_EQ(l.nametag.key, (nametag::NametagKey { "Notch", 3, true }));
}

TEST_F(FontSheetFiles, FinishedBuildMakesTheNextTickLookAndDrawAgain)
{
    TickedLauncher ticked;
    auto& l = ticked.state();
    ticked.update_nametag("Ai");
    EXPECT_EQ(l.nametag.key, (nametag::NametagKey { "Ai", 3, false }));
    l.nametag.font_checked = true; // a load that failed before the build
    write_jar(test_sheet());
    // A successful apply_build clears font_checked and the key. The next update therefore looks
    // for the sheet again and cannot treat the old key as current.
    ticked.tick([](launcher::Launcher& l, ui::Context<launcher::Launcher>& cx) { launcher::apply_build(l, ok(), cx); });
    EXPECT_FALSE(l.nametag.font_checked);
    EXPECT_EQ(l.nametag.key, std::nullopt);
    // This update starts the load, and the one after the load finishes draws.
    ticked.update_nametag("Ai");
    ASSERT_TRUE(ticked.finish_font_load());
    ticked.update_nametag("Ai");
    EXPECT_NE(l.nametag.image, nullptr);
}

TEST(FontSheet, CopiedOutOfTheJarUnchanged)
{
    test::TempDir dir;
    test::ScopedEnv home("VEXMOR_HOME", dir.path().string());
    // The sheet bytes are arbitrary rather than a PNG, and the entry is deflated. The copy must
    // match them byte for byte, and the jar's other entry is ignored.
    const std::string sheet = test::binary_sample(2000);
    test::write_file(dir / "client.jar",
        test::make_zip({ { "assets/minecraft/textures/font/glyph_sizes.bin", "x" },
            { std::string(nametag::FONT_SHEET_ENTRY), sheet, test::ZipMethod::Deflate } }));

    // The copy lives under VEXMOR_HOME, at launcher/ascii.png.
    EXPECT_EQ(nametag::font_sheet_path(), dir / "launcher" / "ascii.png");
    auto copied = nametag::extract_font_sheet(dir / "client.jar");
    ASSERT_TRUE(copied.ok()) << copied.error_text();
    EXPECT_EQ(test::read_file(nametag::font_sheet_path()), sheet);
}

TEST(FontSheet, FailuresNameTheCauseAndWriteNothing)
{
    test::TempDir dir;
    test::ScopedEnv home("VEXMOR_HOME", dir.path().string());
    // The jar opens, but its only entry is not the font sheet entry.
    test::write_file(dir / "plain.jar", test::make_zip({ { "assets/minecraft/textures/font/ASCII.png", "x" } }));
    test::write_file(dir / "broken.jar", "no zip");

    auto no_sheet = nametag::extract_font_sheet(dir / "plain.jar");
    ASSERT_FALSE(no_sheet.ok());
    // A missing entry and a missing jar give different messages; the second carries the operating
    // system's error text.
    EXPECT_EQ(no_sheet.error_text(), "the jar has no font sheet (No such file)");
    EXPECT_FALSE(nametag::extract_font_sheet(dir / "broken.jar").ok());
    auto missing = nametag::extract_font_sheet(dir / "missing.jar");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error_text(), "No such file or directory (os error 2)");
    // None of the three failures leaves a file at font_sheet_path.
    EXPECT_FALSE(fs::exists(nametag::font_sheet_path()));
}
