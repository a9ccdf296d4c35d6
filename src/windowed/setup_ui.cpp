// The wizard window and its seven pages. The layout is fixed: every element sits at the place
// the page gives it, on a panel exactly the window's size.

#include "windowed/setup_ui.hpp"

#include <algorithm>
#include <sys/stat.h>

#include <fmt/format.h>

#include "headless/constants.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/png.hpp"
#include "sys/text.hpp"
#include "windowed/palette.hpp"
#include "windowed/setup_ui_actions.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::setup_ui {

namespace {

using widgets::color;

// The fill's width at full progress: progress_fill_width scales it by the fraction done. The track
// itself is placed 472 wide.
constexpr float TRACK_INNER_WIDTH = 468;
// The row is laid out leftward from here. 504 leaves 16 pixels to the 520-wide window's right
// edge, the same margin the logo and the portable button keep on the left.
constexpr float BUTTON_ROW_RIGHT = 504;
// Below the rule that add_header draws at 288.
constexpr float BUTTON_ROW_Y = 300;
constexpr float BUTTON_HEIGHT = 26;

// The PNG bytes ship inside the program, so a decode failure means a damaged copy. sys::fatal
// stops the program here, and new_wizard never holds a failed decode.
ui::SharedImage decode_icon()
{
    auto icon = sys::png::decode(install::app_icon_png());
    if (!icon.ok())
        sys::fatal("the launcher's built-in icon could not be read: this copy of the launcher is damaged; download it again");
    return widgets::to_render_image(icon.release_value());
}

// Any value other than DEFAULT_PAGE is cast as it stands, so 3 opens the wizard on Done.
WizardPage start_page_for(bool uninstall, std::uint8_t start_page)
{
    if (start_page == DEFAULT_PAGE)
        return uninstall ? WizardPage::ConfirmUninstall : WizardPage::Welcome;
    return static_cast<WizardPage>(start_page);
}

// Chooses the header title. Failed is not in the list, so a failed uninstall shows "Vexmor Setup"
// in the header.
bool is_uninstall_page(WizardPage page) { return page == WizardPage::ConfirmUninstall || page == WizardPage::Removed; }

// Wraps a plain function pointer in the context's listener, so every handler gets the wizard and
// its context along with the click.
ui::ClickHandler on_click(WizardContext& cx, WizardHandler handler)
{
    return cx.listener([handler](Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx) {
        handler(wizard, event, window, cx);
    });
}

// The 472 width leaves the same 24-pixel margin on both sides of the 520-wide window.
ui::Element heading(std::string_view text)
{
    return widgets::static_label(text, 24, 80, 472, 24).text_size(16).font_weight(700);
}

// A one-pixel line across the full width. add_header places two of them, at 62 and 288, framing
// the page content between the header and the button row.
ui::Element rule(float y) { return ui::div().at(0, y).size(WIZARD_WIDTH, 1).bg(color(palette::RULE)); }

void add_header(ui::Element& panel, const Wizard& wizard)
{
    // The 40 x 40 box is added even without an icon, so the title's x of 66 never shifts.
    auto logo = ui::div().at(16, 12).size(40, 40);
    if (wizard.icon)
        logo.child(ui::img(wizard.icon).at(0, 0).size(40, 40));
    panel.child(std::move(logo));
    // Follows the current page rather than the window's uninstall flag, which only fixed the
    // window title when it was opened.
    auto title = is_uninstall_page(wizard.page) ? "Uninstall Vexmor" : "Vexmor Setup";
    panel.child(widgets::static_label(title, 66, 12, 380, 22).text_size(15).font_weight(600));
    panel.child(widgets::static_label("The launcher for Vexmor", 66, 34, 380, 18).text_color(color(palette::TEXT_MUTED)));
    panel.child(rule(62));
    panel.child(rule(288));
}

ui::Element checkbox(widgets::CheckboxOptions options, WizardHandler handler, WizardContext& cx)
{
    return widgets::checkbox(std::move(options)).on_click(on_click(cx, handler));
}

ui::Element path_box(const Wizard& wizard)
{
    // The native path is made valid UTF-8 before display, so a path with bytes that are not UTF-8
    // still renders.
    return widgets::read_only_field(sys::to_valid_utf8(wizard.install_dir.native()), { 24, 114, 376, 26 });
}

ui::Element progress_bar(const Wizard& wizard)
{
    return widgets::progress_bar({ 24, 152, 472, 14 }, progress_fill_width(wizard.progress));
}

void add_page_content(ui::Element& panel, const Wizard& wizard, WizardContext& cx)
{
    // The whole page is rebuilt on every render from the wizard's fields, so a handler only
    // changes fields and calls notify.
    switch (wizard.page) {
    case WizardPage::Welcome:
        panel.child(heading("Welcome to the Vexmor Launcher setup"));
        panel.child(widgets::paragraph(
            fmt::format("This installs Vexmor Launcher {} on your computer. The launcher keeps itself up to date, "
                        "and fetches Vexmor and Minecraft's own files for you. It needs no administrator rights.",
                LAUNCHER_VERSION),
            80));
        panel.child(widgets::static_paragraph("Click Next to continue.", 206, 24));
        break;
    case WizardPage::Location:
        panel.child(heading("Where should Vexmor go?"));
        panel.child(path_box(wizard));
        // Disabled, so install_dir stays as new_wizard set it.
        panel.child(widgets::button({ .id = "browse",
                        .label = "Browse...",
                        .place = { 408, 113, 88, 28 },
                        .enabled = false,
                        .text_size = 12 }));
        panel.child(checkbox({ .id = "start",
                                 .label = "Add Vexmor to the Start menu",
                                 .checked = wizard.add_start_menu,
                                 .y = 158,
                                 .width = 300 },
            start_menu_toggled, cx));
        panel.child(checkbox({ .id = "desktop",
                                 .label = "Put a shortcut on the desktop",
                                 .checked = wizard.add_desktop_shortcut,
                                 .y = 186,
                                 .width = 300 },
            desktop_toggled, cx));
        // Worked out on each render, so it tells the executable's size as it is now; this is the
        // only place any page touches the file system.
        panel.child(widgets::label(fmt::format("Setup needs about {} MB.", setup_size_megabytes(running_executable_size())),
            24, 228, 300, 18)
                .text_color(color(palette::TEXT_MUTED)));
        break;
    case WizardPage::Installing:
        panel.child(heading("Installing"));
        // The step reported by the install, with an ellipsis appended: "Copying" shows as
        // "Copying...".
        panel.child(widgets::label(fmt::format("{}...", wizard.status), 24, 124, 472, 20));
        panel.child(progress_bar(wizard));
        break;
    case WizardPage::Done:
        panel.child(heading("Vexmor Launcher is installed"));
        panel.child(widgets::static_paragraph(
            "You can start it from the Start menu or the desktop shortcut. Your files stay in your Vexmor folder, "
            "and Apps & features can remove the launcher again.",
            114, 60));
        panel.child(checkbox(
            { .id = "launch", .label = "Launch Vexmor", .checked = wizard.launch_after, .y = 196, .width = 300 },
            launch_toggled, cx));
        break;
    case WizardPage::Failed:
        panel.child(heading("Setup could not finish"));
        // The error text can be any length; overflow_hidden clips it to its box so it is not drawn
        // over the button row.
        panel.child(widgets::paragraph(wizard.error, 120).overflow_hidden().text_color(color(palette::TEXT_ERROR)));
        break;
    case WizardPage::ConfirmUninstall:
        panel.child(heading("Remove the Vexmor Launcher?"));
        panel.child(widgets::static_paragraph(
            "This removes the launcher, its shortcuts and its entry in Apps & features. Your Vexmor folder (settings, "
            "your saved sign-in, the game and your worlds and screenshots) stays unless you tick the box below.",
            114, 80));
        panel.child(checkbox({ .id = "data",
                                 .label = "Also delete my Vexmor folder and everything in it",
                                 .checked = wizard.delete_data,
                                 .y = 214,
                                 .width = 472 },
            delete_data_toggled, cx));
        break;
    case WizardPage::Removed:
        panel.child(heading("Vexmor Launcher was removed"));
        panel.child(widgets::static_paragraph("Thanks for playing.", 114, 24));
        // A data folder the player named, and kept for their own files in it: they read here why.
        // The folder's path may be of any length; it gives way in its middle, so that its last
        // names and the reason stay.
        if (!wizard.data_kept.empty()) {
            auto kept = widgets::static_paragraph(wizard.data_kept, 146, 114);
            // find gives a byte offset. For data_kept "Kept /a/Vexmor because ..." and the folder
            // "/a/Vexmor", at is 5 and the range is 5 to 14. The path is shortened only when the
            // folder is non-empty and actually found.
            if (auto at = wizard.data_kept.find(wizard.data_kept_folder); !wizard.data_kept_folder.empty() && at != std::string::npos)
                kept.shortened_first_in_middle(std::uint32_t(at), std::uint32_t(at + wizard.data_kept_folder.size()));
            panel.child(std::move(kept));
        }
        break;
    }
}

void add_buttons(ui::Element& panel, const Wizard& wizard, WizardContext& cx)
{
    // The first entry is the rightmost. Each button ends where the previous one's gap begins. On
    // Location, Cancel spans 420–504, Install 328–412 and Back 236–320.
    float right = BUTTON_ROW_RIGHT;
    for (const auto& entry : page_buttons(wizard.page)) {
        float x = right - entry.width;
        panel.child(widgets::button({ .id = entry.id,
                        .label = entry.label,
                        .place = { x, BUTTON_ROW_Y, entry.width, BUTTON_HEIGHT },
                        .text_size = 12,
                        .bold = entry.primary,
                        .colors = entry.primary ? palette::PRIMARY_COLORS : palette::SECONDARY_COLORS,
                        .hover = entry.primary ? palette::PRIMARY_HOVER_COLORS : palette::SECONDARY_HOVER_COLORS })
                .on_click(on_click(cx, entry.handler)));
        right = x - 8;
    }
    // Only the Welcome page offers this, at the opposite end of the row, spanning 16 to 188.
    if (wizard.page == WizardPage::Welcome)
        panel.child(widgets::button({ .id = "portable",
                        .label = "Run without installing",
                        .place = { 16, BUTTON_ROW_Y, 172, BUTTON_HEIGHT },
                        .text_size = 12 })
                .on_click(on_click(cx, run_without_installing_clicked)));
}

} // namespace

ui::WindowOptions setup_window_options(bool uninstall)
{
    ui::WindowOptions options;
    options.title = uninstall ? "Uninstall Vexmor" : "Vexmor Setup";
    options.size = { WIZARD_WIDTH, WIZARD_HEIGHT };
    // The layout is fixed, so the window cannot be resized away from the panel's exact size.
    options.resizable = false;
    options.minimizable = true;
    options.app_id = "vexmor-launcher";
    options.background = color(palette::WINDOW);
    return options;
}

Wizard new_wizard(bool uninstall, std::uint8_t start_page, OpenMainWindow open_main_window)
{
    Wizard wizard;
    wizard.open_main_window = std::move(open_main_window);
    wizard.install_dir = install::installed_app_path();
    wizard.icon = decode_icon();
    wizard.page = start_page_for(uninstall, start_page);
    // A wizard opened on the Installing page shows a bar that has already moved.
    wizard.progress = wizard.page == WizardPage::Installing ? 2 : 0;
    return wizard;
}

Result<SetupWindow> open_setup_window(ui::App& app, bool uninstall, std::uint8_t start_page,
    OpenMainWindow open_main_window)
{
    // TRY returns the failure to the caller early, so no SetupWindow is built when the window does
    // not open.
    auto opened = TRY(widgets::open_entity_window<Wizard>(app, setup_window_options(uninstall),
        [&] { return new_wizard(uninstall, start_page, std::move(open_main_window)); }));
    return SetupWindow { opened.window, opened.entity };
}

std::uint64_t setup_size_megabytes(std::optional<std::uint64_t> executable_bytes)
{
    if (!executable_bytes)
        return 20;
    // Integer division truncates: 45,300,000 bytes shows 45, and 300,000 gives 0, raised to 1.
    return std::max<std::uint64_t>(*executable_bytes / 1'000'000, 1);
}

std::optional<std::uint64_t> running_executable_size()
{
    auto running = sys::executable_path();
    if (!running.ok())
        return std::nullopt;
    struct stat info;
    // stat follows symbolic links. Any failure yields nothing, and the Location page then shows 20
    // MB.
    if (::stat(running.value().c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

float progress_fill_width(float progress)
{
    // Progress 3 gives 0.75 × 468 = 351. Progress 6 clamps to 1 and fills 468. Progress 0 gives
    // the 4-pixel minimum, so the bar is never empty.
    float fraction = std::clamp(progress / INSTALL_STEPS, 0.0f, 1.0f);
    return std::max(4.0f, fraction * TRACK_INNER_WIDTH);
}

std::vector<WizardButton> page_buttons(WizardPage page)
{
    switch (page) {
    case WizardPage::Welcome:
        // Entries run right to left, and add_buttons places the first at the right edge. On
        // Welcome, Next therefore sits left of Cancel.
        return { { "cancel", "Cancel", 84, false, cancel_clicked }, { "next", "Next >", 84, true, next_clicked } };
    case WizardPage::Location:
        return { { "cancel", "Cancel", 84, false, cancel_clicked }, { "install", "Install", 84, true, install_clicked },
            { "back", "< Back", 84, false, back_clicked } };
    case WizardPage::Installing:
        // With no buttons, the install cannot be cancelled or left from this page.
        return {};
    case WizardPage::Done:
        return { { "finish", "Finish", 84, true, finish_clicked } };
    case WizardPage::Failed:
    case WizardPage::Removed:
        return { { "close", "Close", 84, true, cancel_clicked } };
    case WizardPage::ConfirmUninstall:
        // 96 wide, so the longer label fits.
        return { { "cancel", "Cancel", 84, false, cancel_clicked }, { "remove", "Uninstall", 96, true, uninstall_clicked } };
    }
    // Reached for enum values outside the listed pages, which a cast start page can produce.
    return {};
}

ui::Element Wizard::render(ui::Window&, WizardContext& cx)
{
    // The root fills the window, and the panel sits at (0, 0) at the wizard's exact size. Every
    // child is placed by absolute coordinates on it.
    auto root = ui::div().relative().w_full().h_full().font_family("Helvetica Neue").text_color(color(palette::TEXT));
    auto panel = ui::div().at(0, 0).size(WIZARD_WIDTH, WIZARD_HEIGHT).bg(color(palette::WINDOW));
    add_header(panel, *this);
    add_page_content(panel, *this, cx);
    add_buttons(panel, *this, cx);
    root.child(std::move(panel));
    return root;
}

} // namespace vexmor::setup_ui
