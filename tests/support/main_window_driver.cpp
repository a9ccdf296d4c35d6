/*
 * Gives a test its own data directory, with a release URL whose connections are refused. It also
 * clicks elements by id and reads a window's texts, drawing first so that both use a current tree.
 */
#include "support/main_window_driver.hpp"

#include "support/element_checks.hpp"
#include "support/loopback.hpp"
#include "ui/window.hpp"

namespace vexmor::test {

// These initialisers read dir and nowhere, which are declared earlier and so are built first.
LauncherHome::LauncherHome()
    : home("VEXMOR_HOME", dir.path().string())
    , release("VEXMOR_RELEASE_URL", nowhere.base_url())
{
}

bool click_element(ui::App& app, ui::WindowHandle handle, const ui::ElementId& id)
{
    auto* window = app.window(handle);
    if (!window)
        return false;
    if (window->needs_frame() || !window->last_tree())
        window->draw();
    auto bounds = window->bounds_of(id);
    if (!bounds)
        return false;
    // For example, a box at x 10 of width 30 is clicked at x 25.
    window->send_click(ui::Point { bounds->x + bounds->width / 2, bounds->y + bounds->height / 2 });
    // Lets the work queued by the click run before the caller checks the state.
    app.run_until_idle();
    return true;
}

std::vector<std::string> texts_shown(ui::App& app, ui::WindowHandle handle)
{
    auto* window = app.window(handle);
    if (!window)
        return {};
    window->draw();
    return window->last_tree() ? texts(*window->last_tree()) : std::vector<std::string> {};
}

} // namespace vexmor::test
