#pragma once
// The click handlers the root view attaches to the main window's controls. Each one reaches
// the Launcher through the listener's weak handle, so nothing runs once the window is gone,
// and each ignores clicks in the situations where its button is drawn disabled.
// Main thread only.

#include <string>

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

using LauncherContext = ui::Context<Launcher>;

// The primary button ("play"): download, build or play, whatever the play state says.
void run_primary_action(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "switch-user": back to the sign-in card.
void switch_user_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "existing-user": opens or closes the account picker.
void toggle_account_picker(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "existing-play": continues with the offered account.
void existing_play_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "existing-out": forgets the offered account.
void log_out_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "microsoft": starts a Microsoft sign-in.
void microsoft_login_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "account-{i}": chooses the picker row's account, given by uuid.
void account_row_clicked(Launcher& launcher, const std::string& uuid, ui::Window& window, LauncherContext& cx);

} // namespace vexmor::launcher
