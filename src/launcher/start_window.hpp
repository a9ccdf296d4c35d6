#pragma once
// The start routine that the run loop runs once: the setup or uninstall wizard for a copy that
// is not installed, otherwise the main window, or one --screen preview with sample data so that
// every window and page can be looked at directly. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "headless/auth/accounts.hpp"
#include "headless/release/documents.hpp"
#include "launcher/start_mode.hpp"
#include "launcher/state.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::launcher {

struct StartParams {
    StartMode mode = StartMode::Setup;
    std::string preview_name = "login";
    bool screen_given = false;
    std::optional<auth::Account> selected;
};

// What a preview name opens (exact, case-sensitive match).
enum class PreviewTarget : std::uint8_t {
    MainWindow,
    DeviceWindow,
    UpdateWindow,
    SetupWizard,
    UninstallWizard,
};

struct Preview {
    PreviewTarget target = PreviewTarget::MainWindow;
    LoginState login_state = LoginState::New; // main window
    bool show_log = false;                    // main window
    std::uint8_t page = 0;                    // wizards
};

// The row of the preview table for a name; any name not in it (the default "login" too) is a
// main window in Existing when an account is saved and no name was given, else New.
[[nodiscard]] Preview preview_for(const std::string& name, bool screen_given, bool account_saved);

// 64 "0" characters: the update preview's checksum.
[[nodiscard]] std::string sample_sha256();
// The release the update preview offers.
[[nodiscard]] release::ReleaseEntry sample_update_release();

// The wizard's "Run without installing": the main window in Existing with the selected saved
// account, or in New when there is none.
void open_main_window_without_installing(ui::App& app);

// Opens the first window, makes the application quit when its last window closes and brings
// it to the front.
void open_start_window(ui::App& app, const StartParams& params);

} // namespace vexmor::launcher
