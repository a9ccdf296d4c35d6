#pragma once
// The main window's element tree, rebuilt from the Launcher on every frame: the background
// scene, then either the home view with the bottom bar (signed in) or the centred sign-in card.
// It reads the Launcher (the home view records its preview size); clicks go to the handlers
// of account_actions.hpp, play.hpp and sign_in.hpp.
// Main thread only.

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// The root element for the window's content size; counts and times itself in RENDER_COUNT and
// RENDER_MICROS. Only the home view writes to the Launcher (its preview size).
[[nodiscard]] ui::Element render_launcher(Launcher& launcher, ui::Window& window, LauncherContext& cx);

// The pieces, for a content size of width x height logical pixels.
[[nodiscard]] ui::Element render_card_layer(const Launcher& launcher, float width, float height, LauncherContext& cx);
[[nodiscard]] ui::Element render_bottom_bar(const Launcher& launcher, float width, float height, LauncherContext& cx);

// The community button's click: opens COMMUNITY_LINK in the default browser.
void open_community_link(ui::App& app);

} // namespace vexmor::launcher
