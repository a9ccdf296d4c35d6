/*
 * Drives a headless App through the one window opened at construction, looked up again by handle
 * on each use. The input helpers settle before and after, so the rectangle they aim at comes from
 * a drawn frame and the handlers' effects are drawn before they return.
 */
#include "ui/offscreen.hpp"

#include "sys/errors.hpp"

namespace vexmor::ui {

namespace {

Point centre(const Rect& r) { return Point { r.x + r.width / 2, r.y + r.height / 2 }; }

} // namespace

Offscreen::Offscreen(Size size, float scale, Color background)
    : m_app(std::make_unique<App>(Platform::Headless))
{
    WindowOptions options;
    options.title = "offscreen";
    options.size = size;
    options.headless_scale = scale;
    options.background = background;
    // A window that fails to open goes to sys::fatal with its error text, so the failure surfaces
    // here rather than in the first later call that looks the window up.
    auto handle = m_app->open_window(std::move(options), {});
    if (!handle)
        sys::fatal(handle.error_text());
    m_handle = *handle;
}

Offscreen::~Offscreen() = default;

Window& Offscreen::window()
{
    Window* w = m_app->window(m_handle);
    VEXMOR_ASSERT(w && "the offscreen window was closed");
    return *w;
}

void Offscreen::show(View view)
{
    window().set_view(std::move(view));
    settle();
}

bool Offscreen::click(const ElementId& id)
{
    // Settling first lays out and draws any pending change, so the bounds looked up are those on
    // screen now.
    settle();
    auto rect = bounds(id);
    if (!rect)
        return false;
    window().send_click(centre(*rect));
    settle();
    return true;
}

bool Offscreen::hover(const ElementId& id)
{
    settle();
    auto rect = bounds(id);
    if (!rect)
        return false;
    window().send_mouse_move(centre(*rect));
    settle();
    return true;
}

} // namespace vexmor::ui
