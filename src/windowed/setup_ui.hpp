#pragma once
// The setup wizard: a small fixed-layout window that installs the running executable as the
// app bundle (with a run-without-installing way out), shows the install's steps and outcome
// and can start the installed launcher; opened for uninstalling it confirms the removal,
// optionally with the data folder. This header has the window, its entity and its pages; what
// the buttons do, the install and uninstall jobs among it, is in setup_ui_actions.hpp. The
// Wizard entity is main thread only.

#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sys/result.hpp"
#include "ui/app.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/image.hpp"
#include "ui/window.hpp"

namespace vexmor::setup_ui {

namespace fs = std::filesystem;

enum class WizardPage : std::uint8_t {
    Welcome = 0,
    Location = 1,
    Installing = 2,
    Done = 3,
    Failed = 4,
    ConfirmUninstall = 5,
    Removed = 6,
};

// The progress bar's full scale: the install reports three steps, success sets four.
inline constexpr float INSTALL_STEPS = 4;
// open_setup_window's start page for "the wizard's own first page".
inline constexpr std::uint8_t DEFAULT_PAGE = 255;

inline constexpr float WIZARD_WIDTH = 520;
inline constexpr float WIZARD_HEIGHT = 340;

// Opens the main window for "Run without installing"; handed in by the start mode, which owns
// the main window.
using OpenMainWindow = std::function<void(ui::App&)>;

struct Wizard;
using WizardContext = ui::Context<Wizard>;
using WizardHandler = void (*)(Wizard&, const ui::ClickEvent&, ui::Window&, WizardContext&);

// One entry of a page's button row.
struct WizardButton {
    const char* id;
    const char* label;
    float width;
    bool primary;
    WizardHandler handler;
};

struct Wizard {
    fs::path install_dir;                 // the bundle to create; shown on the Location page
    std::string status = "Starting";      // the install step shown on the Installing page
    std::string error = "The installed launcher is in use."; // shown on the Failed page
    std::optional<fs::path> installed_exe; // set by a successful install
    std::string data_kept;                 // what the uninstall kept of the data folder and why
    std::string data_kept_folder;          // that folder as data_kept names it
    ui::SharedImage icon;                 // the application icon in the header
    float progress = 0;                   // install steps reported, 0 to INSTALL_STEPS
    bool add_start_menu = true;
    bool add_desktop_shortcut = true;
    bool launch_after = true;
    bool delete_data = false;
    bool uninstalling = false; // an uninstall job started by this wizard is running
    WizardPage page = WizardPage::Welcome;
    OpenMainWindow open_main_window;

    // The page that `page` names, on every frame.
    ui::Element render(ui::Window& window, WizardContext& cx);
};

// ---- window and pages ----

// 520 x 340 centred, not resizable, "Uninstall Vexmor" or "Vexmor Setup".
[[nodiscard]] ui::WindowOptions setup_window_options(bool uninstall);

// The wizard's first state for the start page (DEFAULT_PAGE: ConfirmUninstall when
// uninstalling, else Welcome; any other value as given). Stops the program with "icon" when
// the built-in icon does not decode.
[[nodiscard]] Wizard new_wizard(bool uninstall, std::uint8_t start_page, OpenMainWindow open_main_window);

// Opens the wizard window with a new Wizard as its root view. When the window cannot be
// opened nothing is shown and the failure says why.
struct SetupWindow {
    ui::WindowHandle window;
    ui::WeakEntity<Wizard> wizard;
};
[[nodiscard]] Result<SetupWindow> open_setup_window(ui::App& app, bool uninstall, std::uint8_t start_page,
    OpenMainWindow open_main_window);

// "Setup needs about {} MB.": whole megabytes (10^6 bytes), at least 1; 20 when unknown.
[[nodiscard]] std::uint64_t setup_size_megabytes(std::optional<std::uint64_t> executable_bytes);
// The running executable's size (links followed), nothing when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> running_executable_size();
// Width of the Installing page's fill: max(4, clamp(progress / INSTALL_STEPS, 0, 1) x 468).
[[nodiscard]] float progress_fill_width(float progress);
// The page's button row, right to left.
[[nodiscard]] std::vector<WizardButton> page_buttons(WizardPage page);

} // namespace vexmor::setup_ui

