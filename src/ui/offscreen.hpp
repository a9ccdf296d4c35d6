#pragma once
// Rendering without a display: a headless App with one offscreen window, for tests, tools and
// benchmarks. Render any element tree (or any view) at a given size and scale, read pixels,
// look up element rectangles by id and send synthetic input. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "ui/app.hpp"

namespace vexmor::ui {

class Offscreen {
public:
    explicit Offscreen(Size size, float scale = 1, Color background = BLACK);
    ~Offscreen();

    App& app() { return *m_app; }
    // The window; it must still be open (a view's handler may have closed it: see is_open).
    Window& window();
    bool is_open() const { return m_app->window(m_handle) != nullptr; }

    // Shows this view from now on and draws a frame.
    void show(View view);
    void show(std::function<Element(Window&, App&)> render) { show(View::from_fn(std::move(render))); }
    // Runs ready work and draws the frames it asks for.
    void settle() { m_app->run_until_idle(); }

    // Pixel at a logical position (the device pixel under it).
    Color pixel(float x, float y) { return window().pixel_at(Point { x, y }); }
    // Nothing when no element has the id or the window is closed.
    std::optional<Rect> bounds(const ElementId& id) { return is_open() ? window().bounds_of(id) : std::nullopt; }
    // Moves the pointer to the centre of the element, presses and releases there; returns
    // false when no element has that id. Settles afterwards.
    bool click(const ElementId& id);
    bool hover(const ElementId& id);

private:
    std::unique_ptr<App> m_app;
    WindowHandle m_handle;
};

} // namespace vexmor::ui
