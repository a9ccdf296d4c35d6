#pragma once
// The card's and the home view's account handlers that need no sign-in: continuing with a
// saved account whose token is still good, logging out, the account picker and its rows, and
// "Switch User". Each reloads the store's view after changing it, so the window shows what
// the store now holds even when a save failed. The views attach them through the listener's
// weak handle, so nothing runs once the window is gone. Main thread only.

#include <string>

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// "existing-play": continues with the offered account, refreshing its tokens first when due.
void existing_play_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "existing-out": forgets the offered account.
void log_out_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "existing-user": opens or closes the account picker.
void toggle_account_picker(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);
// "account-{i}": chooses the picker row's account, given by uuid.
void account_row_clicked(Launcher& launcher, const std::string& uuid, ui::Window& window, LauncherContext& cx);
// "switch-user": back to the sign-in card.
void switch_user_clicked(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);

} // namespace vexmor::launcher
