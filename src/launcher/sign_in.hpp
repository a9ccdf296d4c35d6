#pragma once
// The sign-in flow of the main window: a new device-code sign-in or a refresh of a saved
// account, run by one foreground task that hands each blocking step to a job of its own
// (ui/job.hpp), shows the device-code window while the player is asked, and applies the
// outcome to the Launcher when it still exists. The Launcher is touched on the main thread
// only; the steps marked "background" run on a worker and share nothing but the sign-in's
// Cancel (auth::CancelFlag), which is also the poll job's stop: the device window's Cancel and
// the App's teardown end the poll alike.

#include <optional>
#include <stop_token>

#include "headless/auth/accounts.hpp"
#include "headless/auth/sign_in.hpp"
#include "launcher/launcher.hpp"
#include "ui/element.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

namespace vexmor::launcher {

// Background: asks the identity platform for a device code.
[[nodiscard]] auth::SignInResult<auth::DeviceCode> request_code_in_background();
// Background: polls until the player approved, declined, the code expired or Cancel was asked for.
[[nodiscard]] auth::SignInResult<auth::Account> poll_in_background(auth::DeviceCode code, std::stop_token cancel);
// Background: a new account from the saved one's refresh token.
[[nodiscard]] auth::SignInResult<auth::Account> refresh_in_background(auth::Account account);

// Opens the device-code window for the code; none when no window could be opened, in which
// case the sign-in is cancelled, since nobody could see the code to approve it.
[[nodiscard]] std::optional<ui::WindowHandle> show_device_window(
    const auth::DeviceCode& code, auth::CancelFlag cancel, LauncherContext& cx);

// The task of one sign-in, from the request to the applied (or dropped) outcome.
ui::Task<void> sign_in_task(
    ui::App& app, ui::WeakEntity<Launcher> weak, std::optional<auth::Account> account, auth::CancelFlag cancel);

// Saves and selects a signed-in account and opens the home view; a cancel goes back to the
// card's New or Existing state; a failure shows its text (state Failed). Asks for a repaint.
void apply_sign_in_result(Launcher& launcher, auth::SignInResult<auth::Account> outcome, LauncherContext& cx);

// The card's "microsoft" click: starts a Microsoft sign-in, unless one runs already.
void microsoft_login_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);

} // namespace vexmor::launcher
