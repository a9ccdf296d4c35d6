/*
 * Opens the launcher's first window for a start mode. Setup and Uninstall open the wizard; the
 * Launcher mode opens whatever preview_for maps the --screen name to, using a fixed name table.
 * Previews of the update and device windows get fixed sample values. Afterwards the app quits when
 * its last window closes, and that check also runs once right away, so a start that opened nothing
 * still ends.
 */
#include "launcher/start_window.hpp"

#include "headless/auth/accounts.hpp"
#include "headless/auth/sign_in.hpp"
#include "headless/settings.hpp"
#include "launcher/main_window.hpp"
#include "ui/app.hpp"
#include "windowed/device.hpp"
#include "windowed/setup_ui.hpp"
#include "windowed/update.hpp"

namespace vexmor::launcher {

Preview preview_for(const std::string& name, bool screen_given, bool account_saved)
{
    struct Row {
        const char* name;
        Preview preview;
    };
    // Static, so the table is built once. Names are compared exactly and the first matching row
    // wins. The last field is the wizard page, passed straight to open_setup_window.
    static const Row rows[] = {
        { "log", { PreviewTarget::MainWindow, LoginState::SignedIn, true, 0 } },
        { "main", { PreviewTarget::MainWindow, LoginState::SignedIn, false, 0 } },
        { "login-existing", { PreviewTarget::MainWindow, LoginState::Existing, false, 0 } },
        { "login-busy", { PreviewTarget::MainWindow, LoginState::Busy, false, 0 } },
        { "login-error", { PreviewTarget::MainWindow, LoginState::Failed, false, 0 } },
        { "device", { PreviewTarget::DeviceWindow, LoginState::New, false, 0 } },
        { "update", { PreviewTarget::UpdateWindow, LoginState::New, false, 0 } },
        { "setup", { PreviewTarget::SetupWizard, LoginState::New, false, 0 } },
        { "setup-options", { PreviewTarget::SetupWizard, LoginState::New, false, 1 } },
        { "setup-installing", { PreviewTarget::SetupWizard, LoginState::New, false, 2 } },
        { "setup-done", { PreviewTarget::SetupWizard, LoginState::New, false, 3 } },
        { "setup-failed", { PreviewTarget::SetupWizard, LoginState::New, false, 4 } },
        { "uninstall", { PreviewTarget::UninstallWizard, LoginState::New, false, 5 } },
        { "uninstall-done", { PreviewTarget::UninstallWizard, LoginState::New, false, 6 } },
    };
    for (const auto& row : rows)
        if (name == row.name)
            return row.preview;
    // Reached for any name not in the table, the default "login" included. With no --screen and a
    // saved account this gives Existing; "--screen login" with a saved account gives New, because
    // screen_given is true.
    Preview preview;
    preview.login_state = account_saved && !screen_given ? LoginState::Existing : LoginState::New;
    return preview;
}

std::string sample_sha256()
{
    return std::string(64, '0');
}

release::ReleaseEntry sample_update_release()
{
    release::ReleaseEntry entry;
    entry.version = "0.2.0";
    entry.notes = "Release notes go here.";
    entry.file = "files/launcher/vexmor-launcher-0.2.0.exe";
    entry.sha256 = sample_sha256();
    entry.size = 12'300'000;
    entry.published = 1762646400; // 2025-11-09 00:00:00 UTC
    return entry;
}

void open_main_window_without_installing(ui::App& app)
{
    // The selected saved account, if any, decides the state and is moved into the main window.
    auto account = auth::selected_account();
    auto state = account ? LoginState::Existing : LoginState::New;
    open_main_window(app, state, false, std::move(account));
}

void open_start_window(ui::App& app, const StartParams& params)
{
    if (params.mode == StartMode::Uninstall) {
        // The second argument picks the uninstall wizard (true) or setup (false). Both open at the
        // default page and use open_main_window_without_installing as their way into the main
        // window.
        ignore_failure(setup_ui::open_setup_window(app, true, setup_ui::DEFAULT_PAGE, open_main_window_without_installing),
            "with no window open the start quits below");
    } else if (params.mode == StartMode::Setup) {
        ignore_failure(setup_ui::open_setup_window(app, false, setup_ui::DEFAULT_PAGE, open_main_window_without_installing),
            "with no window open the start quits below");
    } else {
        // Only the Launcher mode looks at previews; whether an account counts as saved comes from
        // params.selected.
        auto preview = preview_for(params.preview_name, params.screen_given, params.selected.has_value());
        switch (preview.target) {
        case PreviewTarget::SetupWizard:
        case PreviewTarget::UninstallWizard:
            ignore_failure(setup_ui::open_setup_window(app, preview.target == PreviewTarget::UninstallWizard, preview.page,
                               open_main_window_without_installing),
                "with no window open the start quits below");
            break;
        case PreviewTarget::UpdateWindow:
            ignore_failure(update::open_update(app, sample_update_release()), "with no window open the start quits below");
            break;
        case PreviewTarget::DeviceWindow:
            ignore_failure(device::open_device_window(app, "ABCDEFGH", settings::current().device_login_url, auth::CancelFlag()),
                "with no window open the start quits below");
            break;
        case PreviewTarget::MainWindow:
            // Every main-window preview gets params.selected as it is, whatever login state the
            // row names.
            open_main_window(app, preview.login_state, preview.show_log, params.selected);
            break;
        }
    }
    // Every later window close runs the same quit check.
    app.on_window_closed(quit_when_no_windows);
    app.activate();
    // With no window at all (nothing could be opened) there is no close to wait for.
    quit_when_no_windows(app);
}

} // namespace vexmor::launcher
