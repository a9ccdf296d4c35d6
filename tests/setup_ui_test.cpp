// The setup wizard's pages rendered offscreen from real Wizard states: the header, every page's
// heading, content and button row at their places, the check boxes, the path box, the size
// line, the progress bar, the Failed page's text, and the window's options.

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

#include "headless/install.hpp"
#include "launcher/start_window.hpp"
#include "support/command.hpp"
#include "support/element_checks.hpp"
#include "support/environment.hpp"
#include "support/ui_printing.hpp"
#include "sys/files.hpp"
#include "ui/offscreen.hpp"
#include "ui/text.hpp"
#include "windowed/assets.hpp"
#include "windowed/setup_ui.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using setup_ui::Wizard;
using setup_ui::WizardPage;
using ui::Rect;

namespace {

// A Wizard of a temporary HOME, shown in an offscreen window of the wizard's size.
struct ShownWizard {
    // Each ShownWizard owns a fresh temporary folder and points HOME at it through home_env, which
    // reads home's path and so must be declared after it; the wizard's default install folder
    // comes from this HOME, as the Location test below expects it under home.
    test::TempDir home;
    test::ScopedEnv home_env { "HOME", home.path().string() };
    // The offscreen window has the wizard's own size; screen is declared before entity because the
    // constructor's initializer list creates entity through screen.app(), and members are built in
    // declaration order.
    ui::Offscreen screen { ui::Size { setup_ui::WIZARD_WIDTH, setup_ui::WIZARD_HEIGHT } };
    ui::Entity<Wizard> entity;

    // The page goes to new_wizard as its start page number, so a test can open any page directly
    // without passing through the earlier ones; uninstall selects the uninstall flow.
    explicit ShownWizard(WizardPage page, bool uninstall = false)
        : entity(screen.app().new_entity(setup_ui::new_wizard(uninstall, static_cast<std::uint8_t>(page), launcher::open_main_window_without_installing)))
    {
        // The asset source is set before show, so the first render can already draw the logo that
        // the header test samples.
        screen.app().set_asset_source(std::make_shared<assets::Assets>());
        screen.show(ui::View::of(entity));
    }
    // The element tree of the window's latest render; tests call this again after each change()
    // instead of keeping an earlier result.
    const ui::Element& root() { return *screen.window().last_tree(); }
    // Finds the element whose text is exactly this string and returns its laid-out bounds; nullopt
    // means no element shows that text, which tests use to check that a label is present.
    std::optional<Rect> text_bounds(std::string_view text)
    {
        const auto* holder = test::holder_of_text(root(), text);
        return holder ? std::optional<Rect>(holder->layout().bounds) : std::nullopt;
    }
    void change(const std::function<void(Wizard&)>& f)
    {
        // The closure runs inside the entity's update; notify asks for a new render, and settle
        // lets it finish before the test reads the tree or any pixel.
        entity.update(screen.app(), [&](Wizard& w, ui::Context<Wizard>& cx) {
            f(w);
            cx.notify();
        });
        screen.settle();
    }
};

} // namespace

// Pages 0 to 6 are the seven WizardPage values in the order of the cases below; each one is opened
// with uninstall left false.
TEST(WizardPages, HeaderOnEveryPage)
{
    for (int page = 0; page <= 6; ++page) {
        ShownWizard shown(static_cast<WizardPage>(page));
        // The title follows the page alone: pages 5 and 6, ConfirmUninstall and Removed, say
        // Uninstall Vexmor even though this wizard was not opened for uninstalling.
        const char* title = page >= 5 ? "Uninstall Vexmor" : "Vexmor Setup";
        // The title ends at y 34, where the subtitle begins, and the subtitle ends at 52, above
        // the first sampled row at y 62.
        EXPECT_EQ(shown.text_bounds(title), (Rect { 66, 12, 380, 22 })) << page;
        EXPECT_EQ(shown.text_bounds("The launcher for Vexmor"), (Rect { 66, 34, 380, 18 })) << page;
        EXPECT_EQ(test::holder_of_text(shown.root(), title)->layout().weight, 600) << page;
        // Rows y 62 and y 288 are sampled at x 260, the window's middle, and must share one
        // colour: 62 lies between the header ending at 52 and the headings from 80, and 288 just
        // above the button row at 300, while (510, 70) sits in the right margin beyond x 496,
        // where the headings end.
        EXPECT_TRUE(test::looks(shown.screen.pixel(260, 62), 0x3A332E)) << page;
        EXPECT_TRUE(test::looks(shown.screen.pixel(260, 288), 0x3A332E)) << page;
        EXPECT_TRUE(test::looks(shown.screen.pixel(510, 70), 0x1D1A18)) << page;
    }
    // The logo is the application icon drawn at 40 x 40: the icon is not one colour.
    ShownWizard shown(WizardPage::Welcome);
    // Ten samples at x 36, every 4 px from y 12 to 48, compared with the background at tolerance
    // 6; one differing sample is enough, so this only shows that something other than the
    // background is drawn there.
    int differing = 0;
    for (int y = 12; y < 52; y += 4)
        differing += !test::looks(shown.screen.pixel(36, static_cast<float>(y)), 0x1D1A18, 6);
    EXPECT_GT(differing, 0);
}

TEST(WizardPages, HeadingsAndButtonRows)
{
    // One expected button: its element id, its left edge and its width; every button's top is 300
    // and its height 26.
    struct Button {
        const char* id;
        float x;
        float width;
    };
    struct Case {
        WizardPage page;
        const char* heading;
        std::vector<Button> buttons;
    };
    // Right-hand buttons end 16 px from the 520-wide window's edge and keep 8 px gaps: cancel 420
    // + 84 = 504, next 328 + 84 = 412 before 420, back 236 + 84 = 320 before 328, and the wider
    // remove 316 + 96 = 412; portable alone sits at the left, 16 px in.
    const Case cases[] = {
        { WizardPage::Welcome, "Welcome to the Vexmor Launcher setup", { { "cancel", 420, 84 }, { "next", 328, 84 }, { "portable", 16, 172 } } },
        { WizardPage::Location, "Where should Vexmor go?", { { "cancel", 420, 84 }, { "install", 328, 84 }, { "back", 236, 84 } } },
        { WizardPage::Installing, "Installing", {} },
        { WizardPage::Done, "Vexmor Launcher is installed", { { "finish", 420, 84 } } },
        { WizardPage::Failed, "Setup could not finish", { { "close", 420, 84 } } },
        { WizardPage::ConfirmUninstall, "Remove the Vexmor Launcher?", { { "cancel", 420, 84 }, { "remove", 316, 96 } } },
        { WizardPage::Removed, "Vexmor Launcher was removed", { { "close", 420, 84 } } },
    };
    // Every id that any case expects; counting how many of them have bounds on a page and
    // comparing that with the page's own list shows that no other page's button is drawn there, so
    // Installing must show none.
    const char* every_button[] = { "cancel", "next", "portable", "install", "back", "finish", "close", "remove" };
    for (const auto& c : cases) {
        ShownWizard shown(c.page);
        auto page = static_cast<int>(c.page);
        // Headings span x 24 to 496, the same 24 px margin on both sides of the 520 px window, at
        // y 80 with a height of 24.
        EXPECT_EQ(shown.text_bounds(c.heading), (Rect { 24, 80, 472, 24 })) << page;
        EXPECT_EQ(test::holder_of_text(shown.root(), c.heading)->layout().weight, 700) << page;
        for (const auto& button : c.buttons) {
            EXPECT_EQ(shown.screen.bounds(button.id), (Rect { button.x, 300, button.width, 26 })) << page << " " << button.id;
            EXPECT_EQ(shown.screen.window().find(button.id)->style().cursor, ui::Cursor::PointingHand) << button.id;
        }
        std::size_t present = 0;
        for (const char* id : every_button)
            present += shown.screen.bounds(id).has_value();
        EXPECT_EQ(present, c.buttons.size()) << page;
    }
}

TEST(WizardPages, ButtonLabelsAndColours)
{
    // Welcome holds one primary and two secondary buttons, so both kinds are compared on one page.
    ShownWizard welcome(WizardPage::Welcome);
    // Primary: Next >, bold on the orange face; secondary: Cancel and Run without installing.
    EXPECT_EQ(test::holder_of_text(welcome.root(), "Next >")->layout().weight, 700);
    EXPECT_EQ(test::holder_of_text(welcome.root(), "Cancel")->layout().weight, 400);
    // Each face is sampled 4 px right of and 2 px below its button's top-left corner at tolerance
    // 12; the primary face's colour differs from the one both secondary faces share.
    EXPECT_TRUE(test::looks(welcome.screen.pixel(328 + 4, 300 + 2), 0xE5561F, 12));
    EXPECT_TRUE(test::looks(welcome.screen.pixel(420 + 4, 300 + 2), 0x574F4A, 12));
    EXPECT_TRUE(test::looks(welcome.screen.pixel(16 + 4, 300 + 2), 0x574F4A, 12));
    EXPECT_TRUE(welcome.text_bounds("Run without installing").has_value());

    // Opened for uninstalling, the remove button at x 316 reads Uninstall and takes the same
    // primary face colour that Next has on Welcome.
    ShownWizard confirm(WizardPage::ConfirmUninstall, true);
    EXPECT_TRUE(confirm.text_bounds("Uninstall").has_value());
    EXPECT_TRUE(test::looks(confirm.screen.pixel(316 + 4, 300 + 2), 0xE5561F, 12));
}

// Every paragraph starts at x 24 and spans the full 472 px content width; only the heights differ
// with the text.
TEST(WizardPages, PageTexts)
{
    struct Case {
        WizardPage page;
        std::string text;
        Rect bounds;
    };
    // Failed shows the wizard's default error, which the window test below finds set before
    // anything fails, and Installing shows the default status Starting with three dots added, 10
    // px lower than the other paragraphs. Welcome's second line starts at 206, 12 px below the
    // paragraph ending at 114 + 80 = 194.
    const Case cases[] = {
        { WizardPage::Welcome,
            "This installs Vexmor Launcher 0.1.1 on your computer. The launcher keeps itself up to date, and fetches "
            "Vexmor and Minecraft's own files for you. It needs no administrator rights.",
            { 24, 114, 472, 80 } },
        { WizardPage::Welcome, "Click Next to continue.", { 24, 206, 472, 24 } },
        { WizardPage::Done,
            "You can start it from the Start menu or the desktop shortcut. Your files stay in your Vexmor folder, and "
            "Apps & features can remove the launcher again.",
            { 24, 114, 472, 60 } },
        { WizardPage::Failed, "The installed launcher is in use.", { 24, 114, 472, 120 } },
        { WizardPage::ConfirmUninstall,
            "This removes the launcher, its shortcuts and its entry in Apps & features. Your Vexmor folder (settings, "
            "your saved sign-in, the game and your worlds and screenshots) stays unless you tick the box below.",
            { 24, 114, 472, 80 } },
        { WizardPage::Removed, "Thanks for playing.", { 24, 114, 472, 24 } },
        { WizardPage::Installing, "Starting...", { 24, 124, 472, 20 } },
    };
    for (const auto& c : cases) {
        ShownWizard shown(c.page);
        EXPECT_EQ(shown.text_bounds(c.text), c.bounds) << c.text;
    }
}

TEST(WizardPages, CheckBoxesShowTheirValues)
{
    struct Case {
        WizardPage page;
        const char* id;
        const char* label;
        Rect row;
        // A pointer to member, used as w.*field, lets one loop read and write a different bool of
        // Wizard for each case.
        bool Wizard::*field;
        bool initially;
    };
    // The three install options start ticked and the delete-data option unticked; the data row
    // spans the full 472 px where the others are 300 wide.
    const Case cases[] = {
        { WizardPage::Location, "start", "Add Vexmor to the Start menu", { 24, 158, 300, 22 }, &Wizard::add_start_menu, true },
        { WizardPage::Location, "desktop", "Put a shortcut on the desktop", { 24, 186, 300, 22 }, &Wizard::add_desktop_shortcut, true },
        { WizardPage::Done, "launch", "Launch Vexmor", { 24, 196, 300, 22 }, &Wizard::launch_after, true },
        { WizardPage::ConfirmUninstall, "data", "Also delete my Vexmor folder and everything in it", { 24, 214, 472, 22 },
            &Wizard::delete_data, false },
    };
    for (const auto& c : cases) {
        ShownWizard shown(c.page);
        EXPECT_EQ(shown.screen.bounds(c.id), c.row) << c.id;
        EXPECT_TRUE(shown.text_bounds(c.label).has_value()) << c.id;
        EXPECT_EQ(shown.entity.read().*c.field, c.initially) << c.id;
        // The box at (3, 4) inside the row: the orange tick face when ticked, #090807 when not.
        auto box = ui::Point { c.row.x + 3 + 2, c.row.y + 4 + 12 };
        // The first pass sets the value the wizard already has and the second flips it, so one
        // wizard is checked in both states: the sampled pixel shows the unticked colour exactly
        // when the box is not ticked.
        for (bool ticked : { c.initially, !c.initially }) {
            shown.change([&](Wizard& w) { w.*c.field = ticked; });
            EXPECT_EQ(static_cast<bool>(test::looks(shown.screen.pixel(box.x, box.y), 0x090807, 4)), !ticked) << c.id << " ticked " << ticked;
        }
    }
}

TEST(WizardPages, LocationPageShowsThePathBoxAndTheSize)
{
    ShownWizard shown(WizardPage::Location);
    // The expected path is built from the fixture's temporary HOME; installed_app_path() names the
    // same folder, and the wizard starts with it.
    auto path = (shown.home / "Applications/Vexmor.app").string();
    EXPECT_EQ(shown.entity.read().install_dir, install::installed_app_path());
    const auto* box = test::holder_of_text(shown.root(), path);
    ASSERT_NE(box, nullptr);
    // The path box spans x 24 to 400 and Browse starts at 408, leaving an 8 px gap; the path is
    // drawn at size 12 in a muted colour.
    EXPECT_EQ(box->layout().bounds, (Rect { 24, 114, 376, 26 }));
    EXPECT_EQ(box->layout().text_size, 12);
    EXPECT_EQ(box->style().text.color, widgets::color(0x7A7168));

    // Browse is drawn disabled: grey face, no pointing hand.
    EXPECT_EQ(shown.screen.bounds("browse"), (Rect { 408, 113, 88, 28 }));
    EXPECT_EQ(shown.screen.window().find("browse")->style().cursor, std::nullopt);
    EXPECT_TRUE(test::looks(shown.screen.pixel(408 + 4, 113 + 3), 0x2E2A27, 4));

    // The expected size line is worked out here the same way: the running executable's size in
    // decimal megabytes, rounded down and never below 1, so a 25,400,000-byte file reads 25 MB and
    // a 400,000-byte one reads 1 MB.
    auto running = sys::executable_path();
    ASSERT_TRUE(running.ok());
    struct stat info;
    ASSERT_EQ(::stat(running.value().c_str(), &info), 0);
    auto megabytes = std::max<std::uint64_t>(static_cast<std::uint64_t>(info.st_size) / 1'000'000, 1);
    auto line = fmt::format("Setup needs about {} MB.", megabytes);
    EXPECT_EQ(shown.text_bounds(line), (Rect { 24, 228, 300, 18 }));

    // A path longer than the box stays on one line, cut at the box's right edge.
    shown.change([](Wizard& w) { w.install_dir = std::string(40, 'x') + "/a/very/long/folder/name/for/the/bundle/Vexmor.app"; });
    // The box is found again by the new path's text in the tree of the render that followed
    // change().
    const auto* long_box = test::holder_of_text(shown.root(), shown.entity.read().install_dir.string());
    ASSERT_NE(long_box, nullptr);
    // The box's first child holds the laid-out text; a width above 376 shows that the string is
    // wider than the box while it stays on one line.
    const auto& text = long_box->child_elements().at(0).layout();
    ASSERT_NE(text.text, nullptr);
    EXPECT_EQ(text.text->lines.size(), 1u);
    EXPECT_GT(text.text->width, 376);
    // Columns 401 to 406 at y 127, the box's vertical middle (114 + 13), lie between the box's
    // right edge at 400 and Browse at 408, so they keep the background colour only if the text is
    // cut at the box.
    for (float x = 401; x < 407; ++x)
        EXPECT_TRUE(test::looks(shown.screen.pixel(x, 127), 0x1D1A18)) << x;
}

// setup_size_megabytes divides by 1,000,000, rounds down, never returns less than 1 and gives 20
// when no size is known: 1,999,999 bytes is still 1, 2,000,000 is 2, and both 0 and 400,000 give
// 1.
TEST(WizardPages, SizeLineMegabytes)
{
    struct Case {
        std::optional<std::uint64_t> bytes;
        std::uint64_t megabytes;
    };
    const Case cases[] = { { 25'000'000, 25 }, { 400'000, 1 }, { 0, 1 }, { 1'999'999, 1 }, { 2'000'000, 2 }, { std::nullopt, 20 } };
    for (const auto& c : cases)
        EXPECT_EQ(setup_ui::setup_size_megabytes(c.bytes), c.megabytes) << (c.bytes ? *c.bytes : 0);
}

// In a child of its own, whose executable the test can replace: the line reflects the file as
// it is at each render of the Location page, not as it was when the wizard opened.
TEST(WizardPages, SizeLineIsWorkedOutOnEveryRenderOfTheLocationPage)
{
    // The child is a copy of the wizard_size_line test program inside the temporary folder, so
    // replacing its executable touches nothing else.
    test::TempDir home;
    auto program = home / "vexmor-launcher";
    std::filesystem::copy_file(test::test_program("wizard_size_line"), program);
    // The expected number comes from the copy's own size, and it has to differ from the fallback
    // 20, or the last two lines of output could not be told apart.
    auto megabytes = setup_ui::setup_size_megabytes(std::filesystem::file_size(program));
    ASSERT_NE(megabytes, 20u) << "the size must differ from the fallback's";
    // Moved over the running program, this leaves its executable's path unreadable.
    test::write_file(home / "other-build", "another build");
    // The child gets HOME set to the temporary folder and the path of the other-build file as its
    // only argument.
    test::ProgramOptions options;
    options.extra_env = { "HOME=" + home.path().string() };
    auto output = test::run_program(program.string(), { (home / "other-build").string() }, options);
    // The child prints none first, then the size line for its intact executable, then the fallback
    // 20 after its executable was replaced.
    EXPECT_EQ(output.exit_status, 0);
    EXPECT_EQ(output.out,
        fmt::format("none\nSetup needs about {} MB.\nSetup needs about 20 MB.\n", megabytes));
}

// progress_fill_width maps each progress step from 0 to 4 onto 117 px, up to the full 468 px, and
// never below 4 px: 7 stays at 468, both -2 and 0 give 4, and 0.02 gives 2.34, raised to 4.
TEST(WizardPages, ProgressBarFill)
{
    struct Case {
        float progress;
        float width;
    };
    const Case cases[] = { { 0, 4 }, { 1, 117 }, { 2, 234 }, { 3, 351 }, { 4, 468 }, { 7, 468 }, { -2, 4 }, { 0.02f, 4 } };
    ShownWizard shown(WizardPage::Installing);
    // A wizard opened on Installing starts with progress 2, as the window test below also expects
    // for start page 2.
    EXPECT_EQ(shown.entity.read().progress, 2) << "opened directly on the Installing page";
    // The last filled column, 25 + width - 1, must show the fill colour and, unless the bar is
    // full, the column two pixels further on must still show the track: for progress 1 these are
    // columns 141 and 143.
    for (const auto& c : cases) {
        EXPECT_EQ(setup_ui::progress_fill_width(c.progress), c.width) << c.progress;
        shown.change([&](Wizard& w) { w.progress = c.progress; });
        // Track (24, 152) 472 x 14 with a 1-pixel border; the fill starts just inside it.
        EXPECT_TRUE(test::looks(shown.screen.pixel(25 + c.width - 1, 153 + 6), 0xD55220, 30)) << c.progress;
        if (c.width < 468) {
            EXPECT_TRUE(test::looks(shown.screen.pixel(25 + c.width + 1, 153 + 6), 0x090807)) << c.progress;
        }
    }
}

TEST(WizardPages, FailedPageWrapsItsErrorInsideItsBox)
{
    // Sixty copies of a 39-character phrase make a 2,340-character error, far more than six lines
    // of 472 px can hold.
    ShownWizard shown(WizardPage::Failed);
    std::string long_error;
    for (int i = 0; i < 60; ++i)
        long_error += "couldn't copy the launcher to a folder ";
    shown.change([&](Wizard& w) { w.error = long_error; });
    // The paragraph is found by the whole error text even though only a shortened version of it is
    // drawn.
    const auto* paragraph = test::holder_of_text(shown.root(), long_error);
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->layout().bounds, (Rect { 24, 114, 472, 120 }));
    EXPECT_EQ(paragraph->style().text.color, widgets::color(0xFF7B66));
    // Overflow is hidden on the y axis, so the box clips whatever falls below its 120 px height.
    EXPECT_EQ(paragraph->style().overflow_y, ui::Overflow::Hidden);
    const auto& text = paragraph->child_elements().at(0).layout();
    ASSERT_NE(text.text, nullptr);
    // It wraps, and gives way with "…" after the six lines of 19 px that the box holds.
    ASSERT_EQ(text.text->lines.size(), 6u);
    EXPECT_TRUE(text.text->text.ends_with("\u2026")) << text.text->text;
    // The ellipsis takes three bytes in UTF-8, so dropping the last three bytes leaves the kept
    // text, which must be the error's own start, unchanged.
    EXPECT_TRUE(long_error.starts_with(text.text->text.substr(0, text.text->text.size() - 3))) << text.text->text;
    EXPECT_LE(text.text->width, 472);
    // Below the box (the header's lower line is at 288) nothing of the text is painted.
    for (float x = 24; x < 496; x += 3)
        EXPECT_TRUE(test::looks(shown.screen.pixel(x, 250), 0x1D1A18)) << x;
}

TEST(WizardPages, FailedPageBreaksAPathLongerThanALineAndShowsItsEnd)
{
    // A path is one word far wider than the page: it breaks between characters and goes on
    // over the next lines, so the reason after it shows inside the box's six lines.
    std::string folder = "/home/" + std::string(70, 'v') + "/Downloads/Vexmor/Applications/Vexmor.app/Contents/MacOS";
    struct Case {
        const char* name;
        std::string error;
    };
    // The second case writes its folder with combining marks, so a break between bytes, or between
    // a letter and its mark, would show.
    const Case cases[] = {
        { "ascii path", "couldn't create " + folder + " (Not a directory (os error 20))" },
        { "path with accents written as marks", "couldn't create /home/" + [] {
              std::string s;
              for (int i = 0; i < 60; ++i)
                  s += "e\xCC\x81"; // e and a combining acute: one character cluster
              return s;
          }() + "/Vexmor.app/Contents/MacOS (Not a directory (os error 20))" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownWizard shown(WizardPage::Failed);
        shown.change([&](Wizard& w) { w.error = c.error; });
        // text_starting finds the text element by its start, and lines_shown gives the text of
        // each of its laid-out lines.
        const auto* text = test::text_starting(shown.root(), "couldn't create");
        ASSERT_NE(text, nullptr);
        auto lines = test::lines_shown(*text);
        // At least three lines, since the error breaks inside its one long word; at most six,
        // since more would be cut off by the box.
        ASSERT_GE(lines.size(), 3u);
        ASSERT_LE(lines.size(), 6u) << "it all fits the box's six lines of 19";
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(text->layout().text->lines[i].width, 472.0f) << lines[i];
            ASSERT_FALSE(lines[i].empty());
            // A UTF-8 continuation byte has its top two bits set to 10, so a first byte whose mask
            // with 0xC0 is 0x80 means the line begins in the middle of a character.
            EXPECT_NE(static_cast<unsigned char>(lines[i][0]) & 0xC0, 0x80) << "a line starts inside a character";
            EXPECT_FALSE(lines[i].starts_with("\xCC\x81")) << "a mark is parted from its letter";
            joined += lines[i];
        }
        // Spaces are dropped on both sides before comparing, since a line break may take a space's
        // place; what remains must be every other byte of the error, in order.
        std::string whole = c.error;
        std::erase(whole, ' ');
        std::erase(joined, ' ');
        EXPECT_EQ(joined, whole) << "every character shows, none twice";
        EXPECT_TRUE(lines.back().ends_with("(os error 20))")) << "the reason shows: " << lines.back();
        // Every line is drawn in the error's colour, the last one too.
        float last_line = 114 + 19 * float(lines.size() - 1);
        // The last line's band starts at 114 + 19 x (lines - 1), 171 for four lines, and at least
        // one pixel in it must be near the error colour at tolerance 40.
        EXPECT_TRUE(test::any_pixel_of(shown.screen.window(), { 24, last_line, 472, 19 }, [](ui::Color p) {
            return test::looks(p, 0xFF7B66, 40);
        }));
    }
}

// Each case opens the real window in a headless App for one flow and start page, then checks the
// window's options and the wizard state it starts with.
TEST(WizardWindow, OptionsAndFirstPages)
{
    test::TempDir home;
    test::ScopedEnv home_env("HOME", home.path().string());
    struct Case {
        bool uninstall;
        std::uint8_t start;
        const char* title;
        WizardPage page;
        float progress;
    };
    // DEFAULT_PAGE picks the first page from the flow, Welcome for installing and ConfirmUninstall
    // for uninstalling; the numeric starts 2, 3 and 6 open Installing, Done and Removed, and only
    // the Installing start sets progress to 2.
    const Case cases[] = {
        { false, setup_ui::DEFAULT_PAGE, "Vexmor Setup", WizardPage::Welcome, 0 },
        { true, setup_ui::DEFAULT_PAGE, "Uninstall Vexmor", WizardPage::ConfirmUninstall, 0 },
        { false, 2, "Vexmor Setup", WizardPage::Installing, 2 },
        { false, 3, "Vexmor Setup", WizardPage::Done, 0 },
        { true, 6, "Uninstall Vexmor", WizardPage::Removed, 0 },
    };
    for (const auto& c : cases) {
        ui::App app(ui::Platform::Headless);
        auto opened = setup_ui::open_setup_window(app, c.uninstall, c.start, launcher::open_main_window_without_installing);
        ASSERT_TRUE(opened.ok()) << opened.error_text();
        auto* window = app.window(opened->window);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->options().title, c.title);
        // The content is 520 x 340, the size the page tests render at, and the window has a fixed
        // size but can be minimized.
        EXPECT_EQ(window->content_size(), (ui::Size { 520, 340 }));
        EXPECT_FALSE(window->options().resizable);
        EXPECT_TRUE(window->options().minimizable);
        EXPECT_FALSE(window->options().min_size.has_value());
        EXPECT_EQ(window->options().app_id, "vexmor-launcher");
        // upgrade() gives an optional handle to the wizard, which must hold a value before the
        // state can be read.
        auto wizard = opened->wizard.upgrade();
        ASSERT_TRUE(wizard.has_value());
        const auto& w = wizard->read();
        EXPECT_EQ(w.page, c.page) << c.title;
        EXPECT_EQ(w.progress, c.progress);
        // These fields start with the same values whatever the page: status Starting, the error
        // text Failed shows, no installed executable, every install option ticked and delete_data
        // off.
        EXPECT_EQ(w.status, "Starting");
        EXPECT_EQ(w.error, "The installed launcher is in use.");
        EXPECT_FALSE(w.installed_exe.has_value());
        EXPECT_TRUE(w.add_start_menu && w.add_desktop_shortcut && w.launch_after);
        EXPECT_FALSE(w.delete_data);
        // install_dir lies under this test's own HOME, and the icon is loaded at 256 px wide.
        EXPECT_EQ(w.install_dir, home / "Applications/Vexmor.app");
        ASSERT_NE(w.icon, nullptr);
        EXPECT_EQ(w.icon->width(), 256u);
    }
}
