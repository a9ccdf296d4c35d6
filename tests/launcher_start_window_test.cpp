// The start routine: which window each start mode and preview name opens, the quit hook and
// bringing the application to the front.

#include <gtest/gtest.h>

#include <map>

#include "launcher/start_window.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "ui/app.hpp"

using namespace vexmor;
using launcher::LoginState;
using launcher::PreviewTarget;
using launcher::StartMode;

// Runs preview_for on each case's name, with its screen_given flag and its saved-account flag, and
// checks all four fields of the result. The table shows these rules: the login-* names pick their
// state directly, even login-existing with no saved account. "login" gives Existing only when no
// screen was given and an account is saved. An unknown, differently cased or empty name falls back
// to the main window in the New state. Pages number the setup screens 0 to 4 and carry on at 5 and
// 6 for uninstall.
TEST(StartPreviewTable, NamesOpenTheirScreens)
{
    // given is passed as the screen_given argument; target, state, show_log and page are the
    // expected result.
    struct Case {
        const char* name;
        bool given;
        bool account_saved;
        PreviewTarget target;
        LoginState state;
        bool show_log;
        int page;
    };
    const Case cases[] = {
        { "log", true, true, PreviewTarget::MainWindow, LoginState::SignedIn, true, 0 },
        { "main", true, false, PreviewTarget::MainWindow, LoginState::SignedIn, false, 0 },
        { "login-existing", true, false, PreviewTarget::MainWindow, LoginState::Existing, false, 0 },
        { "login-busy", true, true, PreviewTarget::MainWindow, LoginState::Busy, false, 0 },
        { "login-error", true, true, PreviewTarget::MainWindow, LoginState::Failed, false, 0 },
        { "device", true, true, PreviewTarget::DeviceWindow, LoginState::New, false, 0 },
        { "update", true, true, PreviewTarget::UpdateWindow, LoginState::New, false, 0 },
        { "setup", true, true, PreviewTarget::SetupWizard, LoginState::New, false, 0 },
        { "setup-options", true, true, PreviewTarget::SetupWizard, LoginState::New, false, 1 },
        { "setup-installing", true, true, PreviewTarget::SetupWizard, LoginState::New, false, 2 },
        { "setup-done", true, true, PreviewTarget::SetupWizard, LoginState::New, false, 3 },
        { "setup-failed", true, true, PreviewTarget::SetupWizard, LoginState::New, false, 4 },
        { "uninstall", true, true, PreviewTarget::UninstallWizard, LoginState::New, false, 5 },
        { "uninstall-done", true, true, PreviewTarget::UninstallWizard, LoginState::New, false, 6 },
        { "default login with a saved account", false, true, PreviewTarget::MainWindow, LoginState::Existing, false, 0 },
        { "default login without one", false, false, PreviewTarget::MainWindow, LoginState::New, false, 0 },
        { "login given explicitly", true, true, PreviewTarget::MainWindow, LoginState::New, false, 0 },
        { "Log in capitals", true, true, PreviewTarget::MainWindow, LoginState::New, false, 0 },
        { "empty name", true, true, PreviewTarget::MainWindow, LoginState::New, false, 0 },
    };
    // Cases whose label describes the situation pass the name listed here instead. Every other
    // label is itself the preview name, so "Log in capitals" sends "Log" and "empty name" sends an
    // empty string.
    const std::map<std::string, std::string> names = {
        { "default login with a saved account", "login" },
        { "default login without one", "login" },
        { "login given explicitly", "login" },
        { "Log in capitals", "Log" },
        { "empty name", "" },
    };
    for (const auto& c : cases) {
        auto found = names.find(c.name);
        auto name = found == names.end() ? std::string(c.name) : found->second;
        auto preview = launcher::preview_for(name, c.given, c.account_saved);
        EXPECT_EQ(preview.target, c.target) << c.name;
        EXPECT_EQ(preview.login_state, c.state) << c.name;
        EXPECT_EQ(preview.show_log, c.show_log) << c.name;
        EXPECT_EQ(preview.page, c.page) << c.name;
    }
}

// Pins the fixed checksum and every field of the sample release entry, so a change to either shows
// up here.
TEST(StartPreviewTable, SampleUpdateRelease)
{
    EXPECT_EQ(launcher::sample_sha256(), std::string(64, '0'));
    auto entry = launcher::sample_update_release();
    EXPECT_EQ(entry.version, "0.2.0");
    EXPECT_EQ(entry.notes, "Release notes go here.");
    EXPECT_EQ(entry.file, "files/launcher/vexmor-launcher-0.2.0.exe");
    EXPECT_EQ(entry.size, 12'300'000u);
    EXPECT_EQ(entry.published, 1762646400u);
}

namespace {

// Opens the start window in a headless app whose data directory is a fresh temporary folder and
// whose release address is a port where nothing answers. Members are built in declaration order,
// so each folder and port exists before its environment variable is set. Both variables are set
// before the app and the constructor body run, and destruction runs in reverse, so the variables
// are restored only after the app is gone.
struct Started {
    test::TempDir dir;
    test::ScopedEnv home { "VEXMOR_HOME", dir.path().string() };
    test::UnreachablePort nowhere;
    test::ScopedEnv release { "VEXMOR_RELEASE_URL", nowhere.base_url() };
    ui::App app { ui::Platform::Headless };

    explicit Started(launcher::StartParams params) { launcher::open_start_window(app, params); }

    // Returns null when the app has any number of windows other than one, so a single ASSERT_NE
    // catches both a missing window and an extra one. The window is drawn once before it is handed
    // out, so find runs on drawn content.
    ui::Window* only_window()
    {
        auto windows = app.windows();
        if (windows.size() != 1)
            return nullptr;
        auto* window = app.window(windows[0]);
        window->draw();
        return window;
    }
};

// Builds start parameters; with_account selects a fixed account, otherwise selected keeps its
// default value.
launcher::StartParams params(StartMode mode, std::string name, bool given, bool with_account)
{
    launcher::StartParams p;
    p.mode = mode;
    p.preview_name = std::move(name);
    p.screen_given = given;
    if (with_account) {
        auth::Account account;
        account.name = "Notch";
        account.uuid = "u1";
        p.selected = account;
    }
    return p;
}

} // namespace

// Launcher mode must open exactly one main window that shows the control named by present and not
// the one named by absent, and must bring the app to the front once. The two "login" cases differ
// only in screen_given. With no screen given and an account selected, the existing-user view
// appears. An explicit login shows the microsoft sign-in without it, matching the preview table
// above.
TEST(StartWindow, LauncherModeOpensTheNamedMainWindowPreview)
{
    struct Case {
        const char* name;
        launcher::StartParams params;
        const char* present;
        const char* absent;
    };
    const Case cases[] = {
        { "login-existing", params(StartMode::Launcher, "login-existing", true, false), "existing-user", "play" },
        { "main", params(StartMode::Launcher, "main", true, false), "play", "microsoft" },
        { "default with account", params(StartMode::Launcher, "login", false, true), "existing-user", "play" },
        { "explicit login", params(StartMode::Launcher, "login", true, true), "microsoft", "existing-user" },
    };
    for (const auto& c : cases) {
        Started started(c.params);
        auto* window = started.only_window();
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_NE(window->find(c.present), nullptr) << c.name;
        EXPECT_EQ(window->find(c.absent), nullptr) << c.name;
        EXPECT_EQ(started.app.activations(), 1) << c.name;
    }
}

TEST(StartWindow, ClosingTheLastWindowQuits)
{
    Started started(params(StartMode::Launcher, "main", true, false));
    auto windows = started.app.windows();
    ASSERT_EQ(windows.size(), 1u);
    // Running the loop with the window still open shows that idling alone does not ask to quit.
    started.app.run_until_idle();
    EXPECT_FALSE(started.app.quit_requested());
    // Removing the only window asks to quit; quit_requested is checked only after the loop has run
    // again.
    started.app.remove_window(windows[0]);
    started.app.run_until_idle();
    EXPECT_TRUE(started.app.quit_requested());
}

// Setup and uninstall modes open their wizard with the expected title, showing the first page's
// control and not the other wizard's. Closing that one window then ends the application.
TEST(StartWindow, SetupAndUninstallModesOpenTheWizardsOnTheirFirstPages)
{
    struct Case {
        const char* name;
        launcher::StartParams params;
        const char* title;
        const char* present;
        const char* absent;
    };
    // The preview name is not looked at in these modes.
    const Case cases[] = {
        { "setup", params(StartMode::Setup, "main", true, true), "Vexmor Setup", "next", "remove" },
        { "uninstall", params(StartMode::Uninstall, "setup", true, true), "Uninstall Vexmor", "remove", "next" },
    };
    for (const auto& c : cases) {
        Started started(c.params);
        auto* window = started.only_window();
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_EQ(window->options().title, c.title) << c.name;
        EXPECT_NE(window->find(c.present), nullptr) << c.name;
        EXPECT_EQ(window->find(c.absent), nullptr) << c.name;
        EXPECT_FALSE(started.app.quit_requested()) << c.name;
        // The wizard is the only window: closing it ends the application.
        started.app.remove_window(window->handle());
        started.app.run_until_idle();
        EXPECT_TRUE(started.app.quit_requested()) << c.name;
    }
}

// In Launcher mode, each wizard page name and the update name opens a single window titled for
// that wizard or for the update. It shows a control from that page and brings the app to the front
// once.
TEST(StartWindow, WizardAndUpdatePreviewsShowTheirOwnWindows)
{
    struct Case {
        const char* name;
        const char* title;
        const char* present;
    };
    const Case cases[] = {
        { "setup", "Vexmor Setup", "portable" },
        { "setup-options", "Vexmor Setup", "install" },
        { "setup-installing", "Vexmor Setup", nullptr },
        { "setup-done", "Vexmor Setup", "finish" },
        { "setup-failed", "Vexmor Setup", "close" },
        { "uninstall", "Uninstall Vexmor", "remove" },
        { "uninstall-done", "Uninstall Vexmor", "close" },
        { "update", "Vexmor Launcher Update", "confirm" },
    };
    for (const auto& c : cases) {
        Started started(params(StartMode::Launcher, c.name, true, true));
        auto* window = started.only_window();
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_EQ(window->options().title, c.title) << c.name;
        // The installing page has no control to look for, so its case checks only that no next
        // button is shown.
        if (c.present)
            EXPECT_NE(window->find(c.present), nullptr) << c.name;
        else
            EXPECT_EQ(window->find("next"), nullptr) << c.name;
        EXPECT_EQ(started.app.activations(), 1) << c.name;
    }
}
