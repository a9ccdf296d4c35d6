#pragma once
// Driving headless windows in tests: a data directory of its own with a release server that
// answers nothing, clicks on elements of any window by id, the texts a window shows.

#include <string>
#include <vector>

#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "ui/app.hpp"

namespace vexmor::test {

struct LauncherHome {
    TempDir dir;
    ScopedEnv home;
    UnreachablePort nowhere; // the release server, and whatever else a test sends nowhere
    ScopedEnv release;
    LauncherHome();
};

// Draws a frame when the window has none yet, then clicks the centre of the element; false
// when the window is closed or nothing has that id. Runs the work the click made ready.
bool click_element(ui::App& app, ui::WindowHandle window, const ui::ElementId& id);

// The texts the window shows now (empty when it is closed).
[[nodiscard]] std::vector<std::string> texts_shown(ui::App& app, ui::WindowHandle window);

} // namespace vexmor::test
