// FIXME: the sign-in flow replaces these with the real handlers; until then the Microsoft
// button is drawn and hit-tested but its click changes nothing, a due account's refresh never
// starts and no skin is loaded.

#include "launcher/actions.hpp"

namespace vexmor::launcher {

void microsoft_login_clicked(Launcher&, const ui::ClickEvent&, ui::Window&, LauncherContext&) { }

void Launcher::start_sign_in(std::optional<auth::Account>, ui::Context<Launcher>&) { }
void Launcher::start_skin_load(ui::Context<Launcher>&) { }

} // namespace vexmor::launcher
