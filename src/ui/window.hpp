#pragma once
// Windows: a root view drawn into an SDL window through its renderer, or, for an App on the
// headless platform, into an offscreen software surface that tests read back. Each frame the
// window asks its view for a new element tree, lays it out at the content size, paints it and
// keeps it for hit testing and input until the next frame. A tree is shared: input dispatch
// holds the tree it hit-tested for as long as its handlers run, so a handler that draws a new
// frame, resizes or closes the window never leaves the rest of the dispatch pointing into a
// tree that has gone. Main thread only: every operation that changes a window, draws it or
// hands it input asserts it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sys/result.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/present_path.hpp"
#include "ui/render.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace vexmor::ui {

class App;
class Signal;

struct WindowHandle {
    std::uint64_t id = 0;
    friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};

struct WindowOptions {
    std::string title;
    Size size { 800, 600 };         // content size, logical pixels; centred on the primary display
    std::optional<Size> min_size;   // logical pixels
    bool resizable = true;
    bool minimizable = true;        // SDL cannot take the minimise button away; kept for the platforms that can
    std::string app_id;             // the desktop's application id (X11 class, Wayland app id)
    Color background = BLACK;       // what shows where the tree paints nothing
    float headless_scale = 1;       // device pixels per logical pixel of an offscreen window
};

class Window {
public:
    Window(App& app, WindowHandle handle, WindowOptions options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    App& app() const { return m_app; }
    WindowHandle handle() const { return m_handle; }
    const WindowOptions& options() const { return m_options; }
    // Content size in logical pixels.
    Size content_size() const { return m_size; }
    // Device pixels per logical pixel.
    float scale_factor() const { return m_scale; }
    // How frames reach the screen; an offscreen window draws like the software path.
    PresentPath present_path() const { return m_path; }

    void set_view(View view);
    const View& view() const { return m_view; }
    // Draws a new frame at the loop's next turn.
    void refresh();
    // Draws a new frame at the loop's next turn and presents all of it (the window system
    // lost what it showed, or the surface is new).
    void refresh_whole();
    // Whether the loop should draw this window now: it asked for a frame and can be seen.
    bool needs_frame() const { return m_dirty && is_visible(); }
    // A minimised or hidden window draws no frames, nor does one that other windows cover
    // wholly; what it asked for is drawn once any part of it shows again. The platform reports
    // the changes (a window system that cannot tell about covering never reports it); tests
    // may too.
    void set_visible(bool visible);
    void set_covered(bool covered);
    // Whether any part of the window can be seen.
    bool is_visible() const { return m_visible && !m_covered; }
    // Set the next time the window comes into sight after it was out of it: a task that looks
    // again every so often while the window cannot be seen waits on this as well, and goes on
    // as soon as the window shows. A new signal each call.
    std::shared_ptr<Signal> shown_again();
    // Runs once right after the next frame has been presented (and asks for that frame;
    // registered while the window renders, the frame being built is that frame).
    void on_next_frame(std::function<void(Window&, App&)> callback);
    // Frees the window's texture of this image; it is uploaded again if drawn again.
    void drop_image(const RenderImage& image);
    // Closes the window at the end of the loop's current turn.
    void remove();
    void activate();

    // Builds, lays out, paints and presents one frame now, then runs the next-frame callbacks.
    void draw();

    // Input, in logical window coordinates. The platform's events arrive here; tests call
    // these directly (they draw a first frame when none was drawn yet).
    void send_mouse_move(Point position);
    void send_mouse_down(Point position, MouseButton button = MouseButton::Left);
    void send_mouse_up(Point position, MouseButton button = MouseButton::Left);
    void send_click(Point position); // move, press and release at one place
    void send_scroll(Point position, float delta_y); // positive scrolls the content up (towards its end)
    void send_mouse_leave();
    // Changes the content size (the platform's resize, or a test's).
    void resize(Size size);

    // What the last frame showed.
    const Element* last_tree() const { return m_tree.get(); }
    std::optional<Rect> bounds_of(const ElementId& id) const;
    const Element* find(const ElementId& id) const;
    Cursor cursor() const { return m_cursor; }
    std::size_t frames_drawn() const { return m_frames; }
    // What the last frame painted and presented: all of it, one rectangle, or nothing.
    const FrameDamage& last_damage() const { return m_damage; }
    // Offscreen windows: a pixel of the last frame in device pixels (straight alpha; an
    // opaque background gives opaque pixels). Outside the surface: transparent.
    Color pixel(int x, int y) const;
    // The pixel under a logical position.
    Color pixel_at(Point logical) const { return pixel(int(logical.x * m_scale), int(logical.y * m_scale)); }

    // Used by the App.
    SDL_Window* sdl_window() const { return m_sdl_window.get(); }
    [[nodiscard]] Result<void> create_surface();
    void platform_resized();

private:
    struct SdlDeleter {
        void operator()(SDL_Window* window) const;
        void operator()(SDL_Renderer* renderer) const;
        void operator()(SDL_Surface* surface) const;
    };

    void ensure_frame();
    void sight_changed(bool was_visible);
    void populate_framebuffer();
    void present();
    void release_surface();
    void update_hover();
    void dispatch_scroll(const std::vector<const Element*>& chain, float delta);

    App& m_app;
    WindowHandle m_handle;
    WindowOptions m_options;
    Size m_size;
    float m_scale = 1;
    PresentPath m_path = PresentPath::Software;
    // The framebuffer whose pages were last mapped in ahead of painting.
    struct Populated {
        const void* pixels = nullptr;
        int width = 0;
        int height = 0;
    } m_populated;
    View m_view;
    bool m_dirty = true;
    bool m_redraw_whole = true;
    bool m_visible = true;
    bool m_covered = false;
    std::vector<std::weak_ptr<Signal>> m_shown_again;
    FrameDamage m_damage;
    bool m_rendering = false;
    bool m_closing = false;
    std::size_t m_frames = 0;

    // Declared in the order they depend on each other, so that each goes before what it
    // draws with: the painter's textures before the renderer, the renderer before its surface
    // or window.
    std::unique_ptr<SDL_Window, SdlDeleter> m_sdl_window;
    std::unique_ptr<SDL_Surface, SdlDeleter> m_surface;
    std::unique_ptr<SDL_Renderer, SdlDeleter> m_renderer;
    std::unique_ptr<Painter> m_painter;

    std::shared_ptr<Element> m_tree;
    std::unordered_map<std::string, float> m_scroll_offsets;
    std::vector<std::function<void(Window&, App&)>> m_next_frame;

    std::optional<Point> m_mouse;
    bool m_left_held = false;
    std::vector<ElementId> m_pressed_ids;
    InteractionState m_interaction;
    Cursor m_cursor = Cursor::Arrow;
};

} // namespace vexmor::ui
