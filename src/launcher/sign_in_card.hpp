#pragma once
// The sign-in card, centred over the background scene while nobody is signed in: the icon and
// the title, the offered account's rows (Existing) or the failure's text (Failed), the
// Microsoft Login button, the bar of a running sign-in (Busy) and the open account picker.
// Its clicks go to the handlers of account_actions.hpp and sign_in.hpp. Main thread only.

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// The layer that holds the card, for a content size of width x height logical pixels.
[[nodiscard]] ui::Element render_card_layer(const Launcher& launcher, float width, float height, LauncherContext& cx);

} // namespace vexmor::launcher
