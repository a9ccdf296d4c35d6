#pragma once
// The setup wizard: a small fixed-layout window that installs the running executable as the
// app bundle (with a run-without-installing way out), shows the install's steps and outcome
// and can start the installed launcher; opened for uninstalling it confirms the removal,
// optionally with the data folder. The install and the uninstall run as jobs
// (ui/job.hpp); everything else, the Wizard entity included, is main thread only. The
// InstallProgress record is the one thing the install's worker and the window share.

#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/install.hpp"
#include "sys/result.hpp"
#include "ui/app.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/image.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"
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
// How often the poll tasks look at their job.
inline constexpr auto WIZARD_POLL_PERIOD = std::chrono::milliseconds(60);
// open_setup_window's start page for "the wizard's own first page".
inline constexpr std::uint8_t DEFAULT_PAGE = 255;

inline constexpr float WIZARD_WIDTH = 520;
inline constexpr float WIZARD_HEIGHT = 340;

// The last step the install reported; written by its worker, read by the poll task, each
// holding the lock only for one copy or store.
struct InstallProgress {
    std::mutex lock;
    std::string step = "Starting";
    float steps = 0;
};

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

// ---- actions (main thread) ----

void cancel_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void next_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void back_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void install_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void finish_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void uninstall_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void run_without_installing_clicked(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void start_menu_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void desktop_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void launch_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);
void delete_data_toggled(Wizard& wizard, const ui::ClickEvent& event, ui::Window& window, WizardContext& cx);

// ---- jobs (worker threads) and their results (main thread) ----

using InstallProgressHandle = std::shared_ptr<InstallProgress>;

// Worker: the install, reporting its steps into the shared record.
[[nodiscard]] Result<fs::path> install_job(const install::InstallOptions& options, const InstallProgressHandle& progress);
// Worker: stores one step. Any thread.
void report_install_step(InstallProgress& progress, std::string_view step);
// Worker: the uninstall.
[[nodiscard]] Result<void> uninstall_job(install::RemoveData remove_data);

ui::Task<void> poll_install_job(ui::App& app, ui::Job<Result<fs::path>> job, ui::WeakEntity<Wizard> wizard,
    InstallProgressHandle progress);
ui::Task<void> poll_uninstall_job(ui::App& app, ui::Job<Result<void>> job, ui::WeakEntity<Wizard> wizard);

void apply_install_progress(Wizard& wizard, std::string step, float steps, WizardContext& cx);
void apply_install_result(Wizard& wizard, Result<fs::path> result, WizardContext& cx);
void apply_uninstall_result(Wizard& wizard, Result<void> result, WizardContext& cx);

} // namespace vexmor::setup_ui
