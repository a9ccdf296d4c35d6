#pragma once
// The main window's element tree, rebuilt from the Launcher on every frame: the background
// scene, then either the home view (home_view.hpp) with the bottom bar (signed in) or the
// centred sign-in card (sign_in_card.hpp). The bar's primary button goes to play.hpp's
// run_primary_action, "Switch User" to account_actions.hpp. Main thread only.

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// The root element for the window's content size; counts and times itself in the preview's
// render_count and render_micros, for its frame-rate report. Besides those, only the home view
// writes to the Launcher (its preview size).
[[nodiscard]] ui::Element render_launcher(Launcher& launcher, ui::Window& window, LauncherContext& cx);

// The bottom bar, for a content size of width x height logical pixels.
[[nodiscard]] ui::Element render_bottom_bar(const Launcher& launcher, float width, float height, LauncherContext& cx);

// The community button's click: opens COMMUNITY_LINK in the default browser.
void open_community_link(ui::App& app);

} // namespace vexmor::launcher
