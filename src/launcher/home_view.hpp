#pragma once
// The home view: what a signed-in player sees above the bottom bar. A tab strip ("Home",
// "Vexmor Log") over one bordered panel; the Home tab shows the news column and the player
// panel (preview frame and nametag), the log tab the last lines of the log in a scrolling
// monospaced list. Rebuilt from the Launcher on every frame; the only fields it writes are
// Launcher.preview.size (while the Home tab is built, so the preview loop renders frames of
// the size the panel shows) and, through its handlers, the tab and the drag input.
// Main thread only.

#include <cstddef>

#include "launcher/launcher.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// However long the log grows, the list shows only its newest lines.
inline constexpr std::size_t LOG_ROWS_SHOWN = 3000;

// The home view for a content size of width x height logical pixels in `window`.
[[nodiscard]] ui::Element render_home(Launcher& launcher, float width, float height, ui::Window& window, LauncherContext& cx);

// The click of an unselected tab: shows that tab and repaints.
void select_tab(Launcher& launcher, Tab tab, LauncherContext& cx);

// The player panel's drag input. Positions are window coordinates; only x is used. None of
// them asks for a repaint: the preview loop picks the change up at its next tick.
// Left press over the panel: a drag starts at the pointer.
void begin_preview_drag(Launcher& launcher, const ui::MouseEvent& event);
// Pointer moved over the panel: while dragging, the distance since the last seen x is added
// to Launcher.preview.drag_dx. Moves outside the panel are not seen, so re-entering adds the whole
// distance from where the pointer left.
void preview_drag_move(Launcher& launcher, const ui::MouseEvent& event);
// Left release, over the panel or anywhere else: the drag ends.
void end_preview_drag(Launcher& launcher, const ui::MouseEvent& event);

} // namespace vexmor::launcher
