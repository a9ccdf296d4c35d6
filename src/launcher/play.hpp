#pragma once
// The primary button's meaning and its click: what the bottom bar offers (download, build or
// play) follows from the signed-in account, the release waiting to be downloaded, the installed
// game version and the built game files; the click hands over to that flow (game_download,
// game_build or game_launch). Main thread only.

#include <cstdint>

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// The button's label and the status line while the release check has not answered and nothing
// else decides them: what a main window opens with.
inline constexpr const char* CHECKING_LABEL = "Loading...";
inline constexpr const char* CHECKING_STATUS = "Checking for updates...";

// Recomputes `play.action`, `play.button_label` and `play.status`, and nothing else; asks for no
// repaint. With nothing installed and nothing to download, what it says follows what the release
// check has found so far (`play.release_check`), whoever recomputes: a sign-in that comes before
// the check's answer, or after a failed check, does not claim that nothing is published.
void refresh_play_state(Launcher& launcher);

// The primary button is enabled exactly when it has something to do, no download, build or
// launch runs and no game is recorded as running.
[[nodiscard]] bool primary_button_enabled(const Launcher& launcher);

// The primary button's click ("play"): download, build or play, whatever the play state says;
// a click while the button is drawn disabled changes nothing.
void run_primary_action(Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx);

} // namespace vexmor::launcher
