/*
 * Ties a view to a drawing target and feeds input back to the view's elements. create_surface
 * makes either an offscreen ARGB surface (headless) or an SDL window with an accelerated renderer,
 * falling back to a software one. draw then rebuilds the element tree from the view, lays it out,
 * paints it and presents it; until create_surface has made a painter, draw paints nothing. Input
 * events first call ensure_frame so they hit what is on screen, walk the hit chain innermost
 * first, and keep hover and press state in m_interaction for the painter. The tree is a
 * shared_ptr, so a dispatch holds the tree it started on even when a handler causes a redraw.
 */
#include "ui/window.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <SDL2/SDL.h>

#include "sys/large_memory.hpp"
#include "ui/main_thread.hpp"
#include "ui/app.hpp"
#include "ui/layout.hpp"
#include "ui/task.hpp"
#include "ui/x_visibility.hpp"

namespace vexmor::ui {

namespace {

// Depth first, parent before children and earlier children first, so the first match in that order
// wins; nullptr when no element has the id.
const Element* find_in(const Element& e, const ElementId& id)
{
    if (e.element_id() == id)
        return &e;
    for (const auto& child : e.child_elements())
        if (const Element* found = find_in(child, id))
            return found;
    return nullptr;
}

// Children are tried last to first because later children are painted on top, so the topmost one
// wins. A child's hit is not checked against its parent's bounds, only against its own bounds and
// clip. On success the chain runs from the root to the innermost element hit; on a miss this call
// removes the element it pushed.
bool hit(const Element& e, Point p, std::vector<const Element*>& chain)
{
    chain.push_back(&e);
    const auto& children = e.child_elements();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (hit(*it, p, chain))
            return true;
    // Both rectangles must hold the point, so a part scrolled or clipped out of view receives
    // nothing.
    const ElementLayout& layout = e.layout();
    if (layout.bounds.contains(p) && layout.clip.contains(p))
        return true;
    chain.pop_back();
    return false;
}

// The elements under a point, outermost first.
std::vector<const Element*> chain_at(const Element* root, Point position)
{
    std::vector<const Element*> chain;
    if (root)
        hit(*root, position, chain);
    return chain;
}

// Visits every element in the same parent-first order as find_in.
template <typename F>
void for_each_element(const Element& e, const F& f)
{
    f(e);
    for (const auto& child : e.child_elements())
        for_each_element(child, f);
}

// SDL's software renderer drawing into the window's own framebuffer. Without the hint SDL
// would present that framebuffer through a GL texture, and so start the GL driver after all.
SDL_Renderer* create_window_software_renderer(SDL_Window* window)
{
    // SDL hints are process-wide, so this also holds for windows opened after this one.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Looks for the driver named "software" by index; if none is listed, -1 lets SDL choose any
    // driver that accepts the software flag.
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, "software") == 0)
            return SDL_CreateRenderer(window, i, SDL_RENDERER_SOFTWARE);
    }
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

} // namespace

// Deleters for the unique_ptr members, so each SDL object is released with its matching SDL call.
void Window::SdlDeleter::operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
void Window::SdlDeleter::operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
void Window::SdlDeleter::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }

// Opens nothing: the size is taken from the options, and create_surface must run before a frame
// can be painted.
Window::Window(App& app, WindowHandle handle, WindowOptions options)
    : m_app(app)
    , m_handle(handle)
    , m_options(std::move(options))
    , m_size(m_options.size)
{
}

// The tree goes first, then the painter, renderer and surface, and the window last, because the
// renderer draws into the window.
Window::~Window()
{
    m_tree.reset();
    release_surface();
    m_sdl_window.reset();
}

void Window::release_surface()
{
    // The painter's textures belong to the renderer and the renderer draws into the surface:
    // each goes before what it uses.
    m_painter.reset();
    m_renderer.reset();
    m_surface.reset();
}

Result<void> Window::create_surface()
{
    if (m_app.platform() == Platform::Headless) {
        // A missing or non-positive scale counts as 1. The surface is the logical size times the
        // scale, rounded and at least 1: 300×200 at 1.5 gives 450×300, and a width of 0.2 at scale
        // 1 rounds to 0 and becomes 1.
        m_scale = m_options.headless_scale > 0 ? m_options.headless_scale : 1;
        int w = std::max(1, int(std::lround(m_size.width * m_scale)));
        int h = std::max(1, int(std::lround(m_size.height * m_scale)));
        // Drops the old painter and renderer before the surface they draw into is replaced, for
        // example when resize remakes it.
        release_surface();
        m_surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
        if (!m_surface)
            return error("could not create an offscreen surface: {}", SDL_GetError());
        // The renderer draws straight into m_surface, which is what pixel() reads back.
        m_renderer.reset(SDL_CreateSoftwareRenderer(m_surface.get()));
        if (!m_renderer) {
            // The error is built before release_surface runs, so it carries the message from the
            // failed call.
            auto failure = error("could not create a software renderer: {}", SDL_GetError());
            release_surface();
            return failure;
        }
    } else {
        if (!m_options.app_id.empty())
            SDL_SetHint(SDL_HINT_APP_NAME, m_options.app_id.c_str());
        // The window starts hidden and is shown only after it has a renderer.
        std::uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
        if (m_options.resizable)
            flags |= SDL_WINDOW_RESIZABLE;
        m_sdl_window.reset(SDL_CreateWindow(m_options.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
            int(std::lround(m_size.width)), int(std::lround(m_size.height)), flags));
        if (!m_sdl_window)
            return error("could not open a window: {}", SDL_GetError());
        m_path = m_app.present_path();
        if (m_path == PresentPath::Accelerated)
            m_renderer.reset(SDL_CreateRenderer(m_sdl_window.get(), -1, SDL_RENDERER_ACCELERATED));
        if (!m_renderer) {
            // The path is switched to Software along with the renderer, so draw and present take
            // the partial-redraw route for this window.
            m_path = PresentPath::Software;
            m_renderer.reset(create_window_software_renderer(m_sdl_window.get()));
        }
        if (!m_renderer)
            return error("could not create a renderer: {}", SDL_GetError());
        watch_x_visibility(m_sdl_window.get());
        SDL_ShowWindow(m_sdl_window.get());
        // Only now: SDL keeps a minimum size given to a hidden window to itself, and the
        // window system never hears of it.
        if (m_options.min_size)
            SDL_SetWindowMinimumSize(m_sdl_window.get(), int(std::lround(m_options.min_size->width)), int(std::lround(m_options.min_size->height)));
        // Reads the size and scale the window really got once it is shown.
        platform_resized();
    }
    m_painter = std::make_unique<Painter>(m_renderer.get(), m_app.text_system(), m_app.asset_source());
    // A new surface holds nothing yet, so the first frame paints everything.
    m_redraw_whole = true;
    return ok();
}

// Does nothing offscreen. The scale is renderer pixels per window unit: an 800-wide window with a
// 1600-wide output gives 2; a zero width gives 1.
void Window::platform_resized()
{
    if (!m_sdl_window)
        return;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(m_sdl_window.get(), &w, &h);
    int pw = w;
    int ph = h;
    if (m_renderer)
        SDL_GetRendererOutputSize(m_renderer.get(), &pw, &ph);
    m_size = Size { float(w), float(h) };
    m_scale = w > 0 ? float(pw) / float(w) : 1;
    // A resized window has a new surface, whatever the tree.
    refresh_whole();
}

void Window::resize(Size size)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    if (m_sdl_window) {
        // The size is read back from SDL rather than taken from the request, since the window may
        // end up another size.
        SDL_SetWindowSize(m_sdl_window.get(), int(std::lround(size.width)), int(std::lround(size.height)));
        platform_resized();
        return;
    }
    m_size = size;
    // The old layout no longer fits; a dispatch that is running keeps its own hold on it.
    m_tree.reset();
    // The hovered pointers pointed into the discarded tree.
    m_interaction = InteractionState {};
    ignore_failure(create_surface(), "an offscreen window that cannot be remade at its new size paints nothing");
    refresh();
}

void Window::set_view(View view)
{
    m_view = std::move(view);
    refresh();
}

// Only marks the window dirty; the frame itself is built by draw, which ensure_frame calls when an
// event arrives.
void Window::refresh()
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    // A view that notifies its own entity while rendering would otherwise ask for frames
    // forever; what it changed is in the frame being built.
    if (m_rendering)
        return;
    m_dirty = true;
}

void Window::on_next_frame(std::function<void(Window&, App&)> callback)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    // Run after the next draw presents. A callback that queues another one is run after the frame
    // that follows.
    m_next_frame.push_back(std::move(callback));
    refresh();
}

void Window::drop_image(const RenderImage& image)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    if (m_painter)
        m_painter->drop_image(image);
}

void Window::remove()
{
    // Goes through the app with this window's handle; the window does not remove itself.
    m_app.remove_window(m_handle);
}

void Window::activate()
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    if (!m_sdl_window)
        return;
    SDL_ShowWindow(m_sdl_window.get());
    SDL_RaiseWindow(m_sdl_window.get());
}

void Window::draw()
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    // Cleared before anything runs, so a refresh from layout, painting or a next-frame callback
    // asks for another frame.
    m_dirty = false;
    if (!m_painter)
        return;
    m_painter->set_assets(m_app.asset_source());
    m_rendering = true;
    auto tree = std::make_shared<Element>(m_view.render(*this, m_app));
    m_rendering = false;
    // Scroll offsets are keyed by element id, so a scroll position outlives the tree rebuilt on
    // each frame.
    LayoutContext context { m_app.text_system(), m_scale, m_scroll_offsets };
    layout_tree(*tree, m_size, context);
    // The old tree goes now unless a dispatch further up the stack still holds it.
    m_tree = std::move(tree);
    // Hover is recomputed against the new tree so m_interaction points at elements that still
    // exist.
    update_hover();
    // A GPU's back buffer holds nothing useful after a swap; a surface keeps what was drawn.
    Redraw redraw = m_path == PresentPath::Software && !m_redraw_whole ? Redraw::Changes : Redraw::Whole;
    m_redraw_whole = false;
    populate_framebuffer();
    m_damage = m_painter->paint(*m_tree, m_scale, m_interaction, m_options.background, redraw);
    present();
    ++m_frames;
    // The moved-from vector is left in a valid but unspecified state; clear makes it empty before
    // callbacks can add to it.
    auto callbacks = std::move(m_next_frame);
    m_next_frame.clear();
    for (auto& callback : callbacks)
        callback(*this, m_app);
}

void Window::populate_framebuffer()
{
    // After every open and resize the window's framebuffer is fresh shared memory, paid for a
    // fault at a time as a frame is painted over it; one call maps it in at once.
    if (!m_sdl_window || m_path != PresentPath::Software)
        return;
    SDL_Surface* surface = SDL_GetWindowSurface(m_sdl_window.get());
    // Skips a surface already mapped in: same pixel pointer and same size.
    if (!surface || (surface->pixels == m_populated.pixels && surface->w == m_populated.width && surface->h == m_populated.height))
        return;
    // Height times pitch covers every row including padding, computed in size_t so it cannot
    // overflow int.
    sys::populate_for_writing(surface->pixels, std::size_t(surface->h) * std::size_t(surface->pitch));
    m_populated = { surface->pixels, surface->w, surface->h };
}

void Window::present()
{
    // Offscreen windows, the accelerated path and whole-frame damage present everything; with no
    // window, SDL_RenderPresent acts on the software renderer drawing into m_surface.
    if (!m_sdl_window || m_path == PresentPath::Accelerated || m_damage.kind == FrameDamage::Kind::Whole) {
        SDL_RenderPresent(m_renderer.get());
        return;
    }
    if (m_damage.kind == FrameDamage::Kind::Nothing)
        return;
    // Pending draw calls are flushed into the window surface before only the damaged rectangle is
    // copied to the screen.
    SDL_RenderFlush(m_renderer.get());
    SDL_Rect area { m_damage.area.x, m_damage.area.y, m_damage.area.w, m_damage.area.h };
    SDL_UpdateWindowSurfaceRects(m_sdl_window.get(), &area, 1);
}

void Window::set_visible(bool visible)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    bool was_visible = is_visible();
    // sight_changed compares against the visibility from before the change, so only a change to
    // visible counts.
    m_visible = visible;
    sight_changed(was_visible);
}

void Window::set_covered(bool covered)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    bool was_visible = is_visible();
    m_covered = covered;
    sight_changed(was_visible);
}

void Window::sight_changed(bool was_visible)
{
    // Acts only on a change from not visible to visible; staying visible, or becoming hidden, does
    // nothing.
    if (was_visible || !is_visible())
        return;
    // The window system kept nothing of what it could not show.
    m_redraw_whole = true;
    // Swapped out first, so a waiter that calls shown_again from inside set() lands in the new
    // list and waits for the next showing. Signals whose owners have dropped them are skipped.
    auto waiting = std::exchange(m_shown_again, {});
    for (auto& signal : waiting)
        if (auto held = signal.lock())
            held->set();
}

// The window keeps only weak references: the caller owns the signal, and the ones already dropped
// are pruned on each call.
std::shared_ptr<Signal> Window::shown_again()
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    std::erase_if(m_shown_again, [](const auto& signal) { return signal.expired(); });
    auto signal = std::make_shared<Signal>();
    m_shown_again.push_back(signal);
    return signal;
}

void Window::refresh_whole()
{
    m_redraw_whole = true;
    refresh();
}

void Window::ensure_frame()
{
    // Draws when no frame exists yet or one is pending, so the event hits the tree that would be
    // shown.
    if (!m_tree || m_dirty)
        draw();
}

// Walks the chain outermost first, so group names come out in that order and the innermost element
// with a cursor style sets the cursor. Press state is copied in as well, so the painter sees it.
void Window::update_hover()
{
    std::vector<const Element*> chain;
    if (m_mouse)
        chain = chain_at(m_tree.get(), *m_mouse);
    std::vector<std::string> groups;
    Cursor cursor = Cursor::Arrow;
    for (const Element* e : chain) {
        if (const Interactivity* i = e->interactivity(); i && !i->group.empty())
            groups.push_back(i->group);
        if (e->style().cursor)
            cursor = *e->style().cursor;
    }
    m_interaction.hovered = std::move(chain);
    m_interaction.hovered_groups = std::move(groups);
    m_interaction.pressed = m_pressed_ids;
    m_interaction.left_held = m_left_held;
    m_cursor = cursor;
}

// Whether the pointer moving from one hit chain to another changes what a frame shows: only
// elements with a hover style or a group name (which others may follow) do.
static bool hover_changes_paint(const std::vector<const Element*>& before, const std::vector<const Element*>& after)
{
    auto styled_and_missing = [](const std::vector<const Element*>& from, const std::vector<const Element*>& in) {
        for (const Element* e : from) {
            const Interactivity* i = e->interactivity();
            if (i && (i->hover || !i->group.empty()) && std::find(in.begin(), in.end(), e) == in.end())
                return true;
        }
        return false;
    };
    return styled_and_missing(before, after) || styled_and_missing(after, before);
}

void Window::send_mouse_move(Point position)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    ensure_frame();
    // This local copy keeps the elements in the chain alive even if a handler leads to a redraw
    // that replaces m_tree.
    const std::shared_ptr<const Element> tree = m_tree;
    m_mouse = position;
    auto before = m_interaction.hovered;
    update_hover();
    if (hover_changes_paint(before, m_interaction.hovered))
        refresh();
    MouseEvent event { position, MouseButton::Left, m_left_held };
    // Copied so a handler that changes m_interaction cannot change the list being walked; handlers
    // run innermost first.
    auto chain = m_interaction.hovered;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (const Interactivity* i = (*it)->interactivity())
            for (const auto& handler : i->mouse_move)
                handler(event, *this, m_app);
}

void Window::send_mouse_down(Point position, MouseButton button)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    ensure_frame();
    // A press somewhere the pointer was not known to be moves it there first, so hover matches the
    // press.
    if (!m_mouse || !(*m_mouse == position))
        send_mouse_move(position);
    const std::shared_ptr<const Element> tree = m_tree;
    const auto chain = chain_at(tree.get(), position);
    // Ids are kept rather than pointers because the tree may be rebuilt between the press and the
    // release.
    if (button == MouseButton::Left) {
        m_left_held = true;
        m_pressed_ids.clear();
        for (const Element* e : chain)
            if (!e->element_id().empty())
                m_pressed_ids.push_back(e->element_id());
        update_hover();
        refresh();
    }
    MouseEvent event { position, button, m_left_held };
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (const Interactivity* i = (*it)->interactivity())
            for (const auto& [b, handler] : i->mouse_down)
                if (b == button)
                    handler(event, *this, m_app);
}

void Window::send_mouse_up(Point position, MouseButton button)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    ensure_frame();
    if (!m_mouse || !(*m_mouse == position))
        send_mouse_move(position);
    const std::shared_ptr<const Element> tree = m_tree;
    const auto chain = chain_at(tree.get(), position);
    std::vector<ElementId> pressed;
    if (button == MouseButton::Left) {
        m_left_held = false;
        // Taken out before update_hover, so the frame shows nothing pressed any more while the
        // click check below still has the ids.
        pressed = std::move(m_pressed_ids);
        m_pressed_ids.clear();
        update_hover();
        refresh();
    }
    MouseEvent event { position, button, m_left_held };
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (const Interactivity* i = (*it)->interactivity())
            for (const auto& [b, handler] : i->mouse_up)
                if (b == button)
                    handler(event, *this, m_app);
    // Elements are collected first and their handlers called afterwards; every element with an
    // up-outside handler that is not under the release point gets the event.
    if (tree) {
        std::vector<const Element*> outside;
        for_each_element(*tree, [&](const Element& e) {
            const Interactivity* i = e.interactivity();
            if (i && !i->mouse_up_out.empty() && std::find(chain.begin(), chain.end(), &e) == chain.end())
                outside.push_back(&e);
        });
        for (const Element* e : outside)
            for (const auto& [b, handler] : e->interactivity()->mouse_up_out)
                if (b == button)
                    handler(event, *this, m_app);
    }
    // Press on button A, release over button B: B's id was not recorded at the press, so neither A
    // nor B gets a click. Only elements with an id can be clicked.
    if (button == MouseButton::Left) {
        // The innermost element under both the press and the release gets the click.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Interactivity* i = (*it)->interactivity();
            if (!i || !i->on_click || (*it)->element_id().empty())
                continue;
            if (std::find(pressed.begin(), pressed.end(), (*it)->element_id()) == pressed.end())
                continue;
            ClickEvent click { position, button };
            auto handler = i->on_click;
            handler(click, *this, m_app);
            break;
        }
    }
}

// Move, press and release in that order, as a real click would arrive.
void Window::send_click(Point position)
{
    send_mouse_move(position);
    send_mouse_down(position, MouseButton::Left);
    send_mouse_up(position, MouseButton::Left);
}

// Calls no draw first: it only drops the pointer, and asks for a frame only when a hover style or
// group was affected.
void Window::send_mouse_leave()
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    m_mouse.reset();
    auto before = m_interaction.hovered;
    update_hover();
    if (hover_changes_paint(before, m_interaction.hovered))
        refresh();
}

void Window::send_scroll(Point position, float delta_y)
{
    VEXMOR_ASSERT_MAIN_THREAD("windows are main thread only");
    ensure_frame();
    const std::shared_ptr<const Element> tree = m_tree;
    dispatch_scroll(chain_at(tree.get(), position), delta_y);
}

// Only the innermost element that scrolls on y takes the delta, even when it is already at its
// limit. The limit is content plus padding minus the inner height: content 500, padding 20, height
// 300 and border 2 give 500 + 20 − 298 = 222.
void Window::dispatch_scroll(const std::vector<const Element*>& chain, float delta)
{
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Element& e = **it;
        if (e.style().overflow_y != Overflow::Scroll)
            continue;
        const ElementLayout& layout = e.layout();
        float max_offset = std::max(0.0f, layout.content_height + e.style().padding.vertical() - (layout.bounds.height - e.style().border.vertical()));
        float offset = std::clamp(layout.scroll_offset + delta, 0.0f, max_offset);
        const Interactivity* i = e.interactivity();
        if (i && i->scroll_handle)
            i->scroll_handle->set_offset(offset);
        // The offset is stored under the element's id for the next layout; an element without an
        // id keeps it only through its scroll handle.
        if (!e.element_id().empty())
            m_scroll_offsets[e.element_id().to_string()] = offset;
        refresh();
        return;
    }
}

const Element* Window::find(const ElementId& id) const
{
    // Searches the last tree drawn; nullptr before the first draw.
    return m_tree ? find_in(*m_tree, id) : nullptr;
}

std::optional<Rect> Window::bounds_of(const ElementId& id) const
{
    if (const Element* e = find(id))
        return e->layout().bounds;
    return std::nullopt;
}

Color Window::pixel(int x, int y) const
{
    // Reads only the offscreen surface, in surface pixels (logical position times scale); a window
    // on screen has no m_surface and always returns TRANSPARENT.
    if (!m_surface || x < 0 || y < 0 || x >= m_surface->w || y >= m_surface->h)
        return TRANSPARENT;
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(m_surface->pixels) + std::size_t(y) * m_surface->pitch);
    std::uint32_t v = row[x];
    // Unpacks an ARGB8888 word: alpha in the top byte, then red, green and blue.
    return Color { std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), std::uint8_t(v >> 24) };
}

} // namespace vexmor::ui
