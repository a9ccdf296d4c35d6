// The real launcher, copied to a folder it is not installed in and started with a home of its
// own, opens the setup wizard under a real X server. The test walks it as a person would, with
// pointer clicks (xdotool) on the buttons, checks screenshots of the Welcome and Done pages at
// sampled points, and finds the bundle installed on disk. Nothing here is skipped: a missing
// Xvfb, xdotool or ImageMagick fails.

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "headless/install.hpp"
#include "launcher/start_window.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/virtual_screen.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"
#include "windowed/setup_ui.hpp"

using namespace vexmor;
using namespace vexmor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr Rgb PANEL { 0x1D, 0x1A, 0x18 };
constexpr Rgb RULE { 0x3A, 0x33, 0x2E };
// The upper halves of the button faces a few rows down (their gradients' top colours).
constexpr Rgb PRIMARY_FACE { 0xE3, 0x55, 0x1E };
constexpr Rgb PRIMARY_HOVER_FACE { 0xEF, 0x67, 0x2D };
constexpr Rgb SECONDARY_FACE { 0x56, 0x4E, 0x49 };
constexpr Rgb FIELD { 0x09, 0x08, 0x07 };

// The centre of a button of the row at y 300, 26 high.
constexpr int ROW_Y = 313;

void keep_for_a_person(const fs::path& shot, const char* name)
{
    fs::copy_file(shot, fs::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / name, fs::copy_options::overwrite_existing);
}

// A copy of the launcher where a download would put it, so that it is not the installed one
// and opens the wizard.
fs::path downloaded_copy(const TempDir& home)
{
    auto copy = home / "Downloads/vexmor-launcher";
    fs::create_directories(copy.parent_path());
    fs::copy_file(VEXMOR_LAUNCHER_EXE, copy);
    return copy;
}

// The wizard of `copy`, with the default data directory unless `data` names one.
std::unique_ptr<Child> start_wizard(const VirtualScreen& screen, const TempDir& home, const fs::path& copy,
    const UnreachablePort& nowhere, const std::vector<std::string>& arguments = {}, const std::optional<fs::path>& data = {})
{
    std::vector<std::string> argv = { copy.string() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<Child>(argv,
        std::vector<std::string> { "DISPLAY=" + screen.display(), "HOME=" + home.path().string(),
            data ? "VEXMOR_HOME=" + data->string() : "VEXMOR_HOME", "VEXMOR_RELEASE_URL=" + nowhere.base_url(),
            "SDL_VIDEODRIVER=x11" },
        -1, home / "output.txt");
}

// `copy` installed with its data directory at `data`, and then its uninstall wizard.
std::unique_ptr<Child> installed_then_uninstalling(const VirtualScreen& screen, const TempDir& home, const fs::path& copy,
    const UnreachablePort& nowhere, const fs::path& data)
{
    auto installed = run_program(copy.string(), { "--install", "--no-desktop" },
        { .unset_env = {}, .extra_env = { "HOME=" + home.path().string(), "VEXMOR_HOME=" + data.string() } });
    EXPECT_NE(installed.out.find("installed "), std::string::npos) << installed.out;
    return start_wizard(screen, home, copy, nowhere, { "--uninstall" }, data);
}

// Where a page's text has ink: the points that differ clearly from the panel.
bool inked(Rgb c) { return !near(c, PANEL, 40); }

using Fill = std::function<void(setup_ui::Wizard&)>;

// A page with what `fill` puts in the wizard, as the wizard draws it, rendered offscreen in this
// process.
std::vector<bool> page_ink(setup_ui::WizardPage page, const Fill& fill, ui::Rect box)
{
    ui::Offscreen screen { ui::Size { setup_ui::WIZARD_WIDTH, setup_ui::WIZARD_HEIGHT } };
    screen.app().set_asset_source(std::make_shared<assets::Assets>());
    auto wizard = screen.app().new_entity(setup_ui::new_wizard(page == setup_ui::WizardPage::Removed,
        static_cast<std::uint8_t>(page), launcher::open_main_window_without_installing));
    wizard.update(screen.app(), [&](setup_ui::Wizard& w, ui::Context<setup_ui::Wizard>& cx) {
        fill(w);
        cx.notify();
    });
    screen.show(ui::View::of(wizard));
    screen.settle();
    std::vector<bool> ink;
    for (float y = box.y; y < box.y + box.height; ++y) {
        for (float x = box.x; x < box.x + box.width; ++x) {
            auto c = screen.pixel(x, y);
            ink.push_back(inked({ c.r, c.g, c.b }));
        }
    }
    return ink;
}

std::vector<bool> screenshot_ink(const sys::RgbaImage& shot, ui::Rect box)
{
    std::vector<bool> ink;
    for (auto y = static_cast<std::uint32_t>(box.y); y < box.y + box.height; ++y) {
        for (auto x = static_cast<std::uint32_t>(box.x); x < box.x + box.width; ++x)
            ink.push_back(inked(at(shot, x, y)));
    }
    return ink;
}

// The screenshot's ink in `box` against the page drawn offscreen with `text` in `shown`: how
// many points the offscreen page inks, and at how many of them the two differ.
struct InkComparison {
    std::size_t ink = 0;
    std::size_t differing = 0;
};
InkComparison compare_ink(const sys::RgbaImage& shot, setup_ui::WizardPage page, const Fill& fill, ui::Rect box)
{
    const auto seen = screenshot_ink(shot, box);
    const auto expected = page_ink(page, fill, box);
    InkComparison comparison;
    comparison.ink = static_cast<std::size_t>(std::count(expected.begin(), expected.end(), true));
    for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i)
        comparison.differing += seen[i] != expected[i];
    return comparison;
}
InkComparison compare_ink(const sys::RgbaImage& shot, setup_ui::WizardPage page, std::string setup_ui::Wizard::*shown,
    const std::string& text, ui::Rect box)
{
    return compare_ink(shot, page, [&](setup_ui::Wizard& w) { w.*shown = text; }, box);
}


// The uninstall wizard's data box ticked and Uninstall clicked, with real pointer events: the
// Removed page as it then shows, kept beside the build under `name`; an empty image (and a
// failure) when a step did not show or the wizard ended.
sys::RgbaImage uninstall_with_the_data(const VirtualScreen& screen, Child& wizard, const TempDir& home, const char* name)
{
    auto output = [&] { return read_file(home / "output.txt"); };
    auto showed = [&](const sys::RgbaImage& shot, const std::vector<Probe>& probes) {
        const std::string missing = mismatches(shot, probes);
        if (!missing.empty())
            ADD_FAILURE() << missing << output();
        return missing.empty();
    };
    const std::vector<Probe> confirm = {
        { "Uninstall, primary", 316 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "data box unticked", 24 + 3 + 2, 214 + 4 + 3, FIELD, 2 },
    };
    if (!showed(wait_for_probes(screen, wizard, confirm, home / "confirm.png", 520, 340), confirm))
        return {};
    if (!screen.click(24 + 60, 214 + 11)) {
        ADD_FAILURE() << "xdotool is missing (scripts/setup installs it)";
        return {};
    }
    const std::vector<Probe> ticked = { { "data box ticked", 24 + 3 + 2, 214 + 4 + 3, { 0xE0, 0x52, 0x1C }, 16 } };
    if (!showed(wait_for_probes(screen, wizard, ticked, home / "ticked.png", 520, 340), ticked) || !screen.click(316 + 48, ROW_Y))
        return {};
    const std::vector<Probe> removed = {
        { "Close, primary", 420 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "no Uninstall any more", 316 + 4, 300 + 4, PANEL, 0 },
    };
    auto shot = wait_for_probes(screen, wizard, removed, home / name, 520, 340);
    if (!wizard.running()) {
        ADD_FAILURE() << "the launcher ended: " << output();
        return {};
    }
    keep_for_a_person(home / name, name);
    return showed(shot, removed) ? shot : sys::RgbaImage {};
}
} // namespace

TEST(SmokeWizard, ALinkedBundlePathFailsWithTheCommandLinesText)
{
    VirtualScreen screen(520, 340);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    TempDir home;
    fs::create_directories(home / "Desktop");
    write_file(home / "Projects/notes.txt", "mine");
    fs::create_directories(home / "Applications");
    fs::create_directory_symlink(home / "Projects", home / "Applications/Vexmor.app");
    const fs::path copy = downloaded_copy(home);
    UnreachablePort nowhere;

    // The command line's words for the same refusal.
    auto cli = run_program(copy.string(), { "--install" },
        { .unset_env = { "VEXMOR_HOME" }, .extra_env = { "HOME=" + home.path().string() } });
    const std::string prefix = "Copying the launcher...\ninstall failed: ";
    ASSERT_EQ(cli.out.substr(0, prefix.size()), prefix) << cli.out;
    const std::string text = cli.out.substr(prefix.size(), cli.out.size() - prefix.size() - 1);
    ASSERT_NE(text.find(" is a symbolic link to "), std::string::npos) << text;

    auto started = start_wizard(screen, home, copy, nowhere);
    Child& wizard = *started;
    ASSERT_TRUE(wizard.started());
    auto output = [&] { return read_file(home / "output.txt"); };
    const std::vector<Probe> welcome = { { "Next >, primary", 328 + 4, 300 + 4, PRIMARY_FACE, 14 } };
    auto shot = wait_for_probes(screen, wizard, welcome, home / "welcome.png", 520, 340);
    ASSERT_EQ(mismatches(shot, welcome), "") << output();
    ASSERT_TRUE(screen.click(328 + 42, ROW_Y)) << "xdotool is missing (scripts/setup installs it)";
    const std::vector<Probe> location = { { "< Back, secondary", 236 + 4, 300 + 4, SECONDARY_FACE, 10 } };
    shot = wait_for_probes(screen, wizard, location, home / "location.png", 520, 340);
    ASSERT_EQ(mismatches(shot, location), "") << output();
    ASSERT_TRUE(screen.click(328 + 42, ROW_Y));

    // The Failed page: Close alone in the row.
    const std::vector<Probe> failed = {
        { "Close, primary", 420 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "no Install any more", 328 + 4, 300 + 4, PANEL, 0 },
    };
    shot = wait_for_probes(screen, wizard, failed, home / "smoke-setup-failed-link.png", 520, 340);
    ASSERT_TRUE(wizard.running()) << "the launcher ended: " << output();
    keep_for_a_person(home / "smoke-setup-failed-link.png", "smoke-setup-failed-link.png");
    ASSERT_EQ(mismatches(shot, failed), "") << output();

    // The text drawn is the command line's: its ink matches an offscreen rendering of the page
    // with that text, point for point but for the edges of the glyphs, and clearly differs from
    // the same page with another folder named in it.
    const ui::Rect box { 24, 114, 472, 120 };
    const auto as_drawn = compare_ink(shot, setup_ui::WizardPage::Failed, &setup_ui::Wizard::error, text, box);
    std::string other = text;
    other.replace(other.find("Projects"), 8, "Pictures");
    const auto unlike = compare_ink(shot, setup_ui::WizardPage::Failed, &setup_ui::Wizard::error, other, box);
    ASSERT_GT(as_drawn.ink, 1000u);
    EXPECT_LT(as_drawn.differing, as_drawn.ink / 20) << text;
    EXPECT_GT(unlike.differing, 2 * as_drawn.differing + 20);

    EXPECT_EQ(read_file(home / "Projects/notes.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "Projects"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(home / "Applications/Vexmor.app"));
}

TEST(SmokeWizard, InstallsWithRealPointerClicks)
{
    // The screen is the wizard's size, so the centred window covers it from (0, 0).
    VirtualScreen screen(520, 340);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    // A home without a Desktop folder: the desktop link, ticked by default, makes one.
    TempDir home;
    const fs::path copy = downloaded_copy(home);
    UnreachablePort nowhere;
    auto started = start_wizard(screen, home, copy, nowhere);
    Child& wizard = *started;
    ASSERT_TRUE(wizard.started());
    auto output = [&] { return read_file(home / "output.txt"); };

    const std::vector<Probe> welcome = {
        { "panel", 500, 100, PANEL, 0 },
        { "upper line", 260, 62, RULE, 0 },
        { "lower line", 260, 288, RULE, 0 },
        { "Next >, primary", 328 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "Cancel, secondary", 420 + 4, 300 + 4, SECONDARY_FACE, 10 },
        { "Run without installing, secondary", 16 + 4, 300 + 4, SECONDARY_FACE, 10 },
        { "no Back button yet", 236 + 4, 300 + 4, PANEL, 0 },
    };
    auto shot = wait_for_probes(screen, wizard, welcome, home / "smoke-setup-welcome.png", 520, 340);
    ASSERT_TRUE(wizard.running()) << "the launcher ended: " << output();
    ASSERT_EQ(shot.width, 520u) << "no screenshot";
    keep_for_a_person(home / "smoke-setup-welcome.png", "smoke-setup-welcome.png");
    ASSERT_EQ(mismatches(shot, welcome), "");

    ASSERT_TRUE(screen.click(328 + 42, ROW_Y)) << "xdotool is missing (scripts/setup installs it)";
    const std::vector<Probe> location = {
        { "< Back, secondary", 236 + 4, 300 + 4, SECONDARY_FACE, 10 },
        // The pointer still rests where Next was: Install wears its hover colours.
        { "Install, primary, hovered", 328 + 4, 300 + 4, PRIMARY_HOVER_FACE, 14 },
        { "path box border", 24, 127, RULE, 0 },
        { "no Run without installing", 16 + 4, 300 + 4, PANEL, 0 },
    };
    shot = wait_for_probes(screen, wizard, location, home / "location.png", 520, 340);
    ASSERT_EQ(mismatches(shot, location), "") << output();

    ASSERT_TRUE(screen.click(328 + 42, ROW_Y));
    const std::vector<Probe> done = {
        { "Finish, primary", 420 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "no second button", 328 + 4, 300 + 4, PANEL, 0 },
        { "Launch Vexmor ticked", 24 + 3 + 2, 196 + 4 + 3, { 0xE0, 0x52, 0x1C }, 16 },
        { "upper line", 260, 62, RULE, 0 },
    };
    shot = wait_for_probes(screen, wizard, done, home / "smoke-setup-done.png", 520, 340);
    ASSERT_TRUE(wizard.running()) << "the launcher ended: " << output();
    keep_for_a_person(home / "smoke-setup-done.png", "smoke-setup-done.png");
    ASSERT_EQ(mismatches(shot, done), "") << output();

    // The bundle as the install writes it, with the running copy's bytes.
    auto bundle = home / "Applications/Vexmor.app";
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vexmor-launcher"), read_file(copy));
    EXPECT_EQ(fs::status(bundle / "Contents/MacOS/vexmor-launcher").permissions() & fs::perms::all,
        static_cast<fs::perms>(0755));
    EXPECT_EQ(read_file(bundle / "Contents/Info.plist"), install::info_plist_text());
    EXPECT_EQ(read_file(bundle / "Contents/Resources/icon.icns"), install::icon_icns());
    EXPECT_EQ(fs::read_symlink(home / "Desktop/Vexmor"), bundle);

    // Untick "Launch Vexmor" so that Finish only quits, then Finish.
    ASSERT_TRUE(screen.click(24 + 60, 196 + 11));
    const std::vector<Probe> unticked = { { "Launch Vexmor unticked", 24 + 3 + 2, 196 + 4 + 3, FIELD, 2 } };
    shot = wait_for_probes(screen, wizard, unticked, home / "unticked.png", 520, 340);
    ASSERT_EQ(mismatches(shot, unticked), "") << output();
    ASSERT_TRUE(screen.click(420 + 42, ROW_Y));
    EXPECT_TRUE(test::eventually([&] { return !wizard.running(); }, 10s)) << "Finish quits";
    EXPECT_EQ(wizard.exit_status(), 0) << output();
}

// The uninstall wizard with its data box ticked, for a data folder the player named and keeps a
// file of their own in: the launcher's entries go, the folder and the file stay, and the Removed
// page says so in the command line's words.
TEST(SmokeWizard, UninstallingTheDataKeepsAFolderThePlayerNamedAndSaysWhy)
{
    VirtualScreen screen(520, 340);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    TempDir home;
    const fs::path copy = downloaded_copy(home);
    const fs::path documents = home / "Documents";
    write_file(documents / "thesis.txt", "my thesis");
    write_file(documents / "launcher/accounts.json", "{\"tokens\":1}");
    write_file(documents / "logs/launcher.log", "a log");
    UnreachablePort nowhere;
    auto started = installed_then_uninstalling(screen, home, copy, nowhere, documents);
    Child& wizard = *started;
    ASSERT_TRUE(wizard.started());
    const auto shot = uninstall_with_the_data(screen, wizard, home, "smoke-uninstall-kept.png");
    ASSERT_EQ(shot.width, 520u) << "the Removed page did not show";

    const std::string kept = "kept " + documents.string() + ": it also holds thesis.txt, which the launcher did not make";
    const auto as_drawn = compare_ink(shot, setup_ui::WizardPage::Removed, &setup_ui::Wizard::data_kept, kept, { 24, 146, 472, 114 });
    ASSERT_GT(as_drawn.ink, 500u);
    EXPECT_LT(as_drawn.differing, as_drawn.ink / 20) << kept;

    EXPECT_EQ(read_file(documents / "thesis.txt"), "my thesis");
    EXPECT_FALSE(fs::exists(documents / "launcher"));
    EXPECT_FALSE(fs::exists(documents / "logs"));
    EXPECT_FALSE(fs::exists(home / "Applications/Vexmor.app"));
}

// The installed copy, started by its own path or through a link to its bundle, opens the main
// window; a copy at a path that differs from it only in letter case is another file on this file
// system, so it opens the setup wizard like any copy that is not installed.
TEST(SmokeWizard, OnlyTheInstalledCopyItselfOpensTheMainWindow)
{
    TempDir home;
    const fs::path copy = downloaded_copy(home);
    auto installed = run_program(copy.string(), { "--install", "--no-desktop" },
        { .unset_env = { "VEXMOR_HOME" }, .extra_env = { "HOME=" + home.path().string() } });
    const fs::path bundle = home / "Applications/Vexmor.app";
    ASSERT_EQ(installed.out.substr(installed.out.rfind("installed ")),
        "installed " + (bundle / "Contents/MacOS/vexmor-launcher").string() + "\n");
    fs::create_directory_symlink(bundle, home / "linked.app");
    const fs::path other_case = home / "Applications/vexmor.app/Contents/MacOS/vexmor-launcher";
    fs::create_directories(other_case.parent_path());
    fs::copy_file(copy, other_case);

    // On a screen of the main window's size: the main window covers it, the wizard is centred.
    const int wizard_x = (882 - 520) / 2, wizard_y = (536 - 340) / 2;
    const std::vector<Probe> main_window = {
        { "Microsoft Login of the sign-in card, primary", 251 + 1 + 20 + 6, 176 + 1 + 134 + 4, { 0xE0, 0x52, 0x1C }, 14 },
    };
    const std::vector<Probe> wizard_window = {
        { "wizard's Next >, primary", static_cast<std::uint32_t>(wizard_x + 328 + 4), static_cast<std::uint32_t>(wizard_y + 304),
            PRIMARY_FACE, 14 },
        { "wizard panel", static_cast<std::uint32_t>(wizard_x + 500), static_cast<std::uint32_t>(wizard_y + 100), PANEL, 0 },
    };
    struct Case {
        const char* name;
        fs::path program;
        const std::vector<Probe>& shows;
    };
    const Case cases[] = {
        { "the installed copy", bundle / "Contents/MacOS/vexmor-launcher", main_window },
        { "the installed copy through a link", home / "linked.app/Contents/MacOS/vexmor-launcher", main_window },
        { "a copy differing only in letter case", other_case, wizard_window },
    };
    for (const Case& c : cases) {
        VirtualScreen screen(882, 536);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        UnreachablePort nowhere;
        auto started = start_wizard(screen, home, c.program, nowhere);
        ASSERT_TRUE(started->started()) << c.name;
        auto shot = wait_for_probes(screen, *started, c.shows, home / "start.png", 882, 536);
        ASSERT_TRUE(started->running()) << c.name << ": the launcher ended: " << read_file(home / "output.txt");
        EXPECT_EQ(mismatches(shot, c.shows), "") << c.name;
    }
}

// A kept data folder of any length, named by VEXMOR_HOME or reached through a link, with a file
// of the player's whose name is as long as names go: the Removed page's line stays inside its
// box (the path giving way in its middle), so that nothing of it lies on the separator, by the
// Close button or past the window's bottom, and the reason is read whole. The folder keeps only
// the player's file, and a link to it is gone.
TEST(SmokeWizard, AKeptFolderOfAnyLengthStaysInsideItsBoxWithItsReason)
{
    for (bool through_link : { false, true }) {
        SCOPED_TRACE(through_link ? "through a link" : "named");
        VirtualScreen screen(520, 340);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        TempDir home;
        const fs::path copy = downloaded_copy(home);
        // A folder 420 characters deep (each name well under the system's 255).
        fs::path target = home / "Disk";
        while (target.string().size() < 420)
            target /= "a-folder-of-the-players-with-a-long-name-" + std::to_string(target.string().size());
        const std::string file(235, 'n');
        write_file(target / file, "mine");
        write_file(target / "launcher/accounts.json", "{\"tokens\":1}");
        write_file(target / "logs/launcher.log", "a log");
        const fs::path link = home / "vexmor";
        if (through_link)
            fs::create_directory_symlink(target, link);
        const fs::path data = through_link ? link : target;
        UnreachablePort nowhere;
        auto started = installed_then_uninstalling(screen, home, copy, nowhere, data);
        Child& wizard = *started;
        ASSERT_TRUE(wizard.started());
        const auto shot = uninstall_with_the_data(screen, wizard, home, "smoke-uninstall-kept-long.png");
        ASSERT_EQ(shot.width, 520u) << "the Removed page did not show";

        // Below the line's box the page is as it is without the line: the separator, the buttons.
        const ui::Rect below { 0, 146 + 114, 520, 340 - 146 - 114 };
        const auto without_line = compare_ink(shot, setup_ui::WizardPage::Removed, [](setup_ui::Wizard&) {}, below);
        EXPECT_EQ(without_line.differing, 0u) << "the kept line runs out of its box";
        // In the box, the line as the wizard lays it out: the folder's start and end, and the
        // reason.
        const std::string folder = target.string();
        const std::string kept = "kept " + folder + ": it also holds " + file + ", which the launcher did not make";
        const auto as_drawn = compare_ink(shot, setup_ui::WizardPage::Removed, [&](setup_ui::Wizard& w) {
            w.data_kept = kept;
            w.data_kept_folder = folder;
        }, { 24, 146, 472, 114 });
        ASSERT_GT(as_drawn.ink, 1000u);
        EXPECT_LT(as_drawn.differing, as_drawn.ink / 20) << kept;

        EXPECT_EQ(read_file(target / file), "mine");
        EXPECT_FALSE(fs::exists(target / "launcher"));
        EXPECT_FALSE(fs::exists(target / "logs"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_FALSE(fs::exists(home / "Applications/Vexmor.app"));
    }
}
