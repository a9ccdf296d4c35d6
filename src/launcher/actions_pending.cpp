// FIXME: the sign-in flow and the play state replace these with the real handlers; until then
// the controls are drawn and hit-tested but their clicks change nothing.

#include "launcher/actions.hpp"
#include "launcher/play.hpp"

namespace vexmor::launcher {

void run_primary_action(Launcher&, const ui::ClickEvent&, ui::Window&, LauncherContext&) { }
void switch_user_clicked(Launcher&, const ui::ClickEvent&, ui::Window&, LauncherContext&) { }
void toggle_account_picker(Launcher&, const ui::ClickEvent&, ui::Window&, LauncherContext&) { }
void existing_play_clicked(Launcher&, const ui::ClickEvent&, ui::Window&, LauncherContext&) { }
void log_out_clicked(Launcher&, const ui::ClickEvent&, ui::Window&, LauncherContext&) { }
void account_row_clicked(Launcher&, const std::string&, ui::Window&, LauncherContext&) { }

void refresh_play_state(Launcher&, Offline) { }

} // namespace vexmor::launcher
