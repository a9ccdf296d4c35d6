#pragma once
// The main window: opening it builds its Launcher, starts this run's log file, writes the
// start-up lines and starts the window's long-running work. Main thread only.

#include <optional>

#include "headless/auth/accounts.hpp"
#include "launcher/launcher.hpp"
#include "launcher/state.hpp"
#include "ui/window.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::launcher {

inline constexpr float MAIN_WINDOW_WIDTH = 882;
inline constexpr float MAIN_WINDOW_HEIGHT = 536;

// The window options: 882 x 536 centred, at least 420 x 300, "Vexmor Launcher 0.1.1".
[[nodiscard]] ui::WindowOptions main_window_options();

// The Launcher's initial state: the decoded application icon, the saved accounts, the
// verified news cache, "Checking for updates..." and "Loading...". Stops the program with
// "icon" when the built-in icon does not decode.
[[nodiscard]] Launcher new_launcher(LoginState login_state, bool show_log, std::optional<auth::Account> selected);

// Opens a main window and starts its work; when the window cannot be opened, stops the program
// with exit status 1 and "window: <why>" on standard error. Returns the window and its entity.
struct MainWindow {
    ui::WindowHandle window;
    ui::WeakEntity<Launcher> launcher;
};
MainWindow open_main_window(ui::App& app, LoginState login_state, bool show_log, std::optional<auth::Account> selected);

// The window-closed hook: quits the application once no window is left.
void quit_when_no_windows(ui::App& app);

} // namespace vexmor::launcher
