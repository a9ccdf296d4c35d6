#pragma once
// The launcher-update window: offers a newer published launcher, downloads it and hands over
// to the self-update swap. Main thread only.

#include "release.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::update {

// Opens the update window offering `entry`. When the window cannot be opened nothing is shown
// and the caller is not told.
void open_update_window(ui::App& app, release::ReleaseEntry entry);

} // namespace vexmor::update
