/*
 * Paints an element tree with SDL in two passes. paint first walks the tree and records Fill,
 * Shape, Copy and Clip commands in device pixels; run_all then replays them on the renderer. The
 * previous frame's command list is kept, so changed_area can limit a frame to where image copies
 * changed, and last_covering skips whatever a later opaque command hides. Textures for text lines,
 * SVG masks and images persist across frames, keyed by content. evict_unused drops them after a
 * number of paints without use, or once no element holds the image any more.
 */
#include "ui/render.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fmt/format.h>

#include "ui/asset_source.hpp"
#include "ui/text.hpp"
#include "ui/text_libraries.hpp"

namespace vexmor::ui {

namespace {

// A text line's texture that goes more than 120 paints without being drawn is destroyed by
// evict_unused; SVG masks last 600.
constexpr std::uint64_t TEXT_TEXTURE_FRAMES = 120;
constexpr std::uint64_t SVG_TEXTURE_FRAMES = 600;

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Converts logical pixels to device pixels, rounded to nearest: 10.3 at scale 2 gives 21.
int snap(float v, float scale) { return int(std::lround(v * scale)); }

SDL_Rect device_rect(const Rect& r, float scale)
{
    // The edges are snapped, not the size, so rectangles that touch in logical pixels still touch
    // on the device. A span from 0.3 to 0.7 at scale 2 snaps to 1 and 1 and so has width 0, which
    // the callers skip.
    int x0 = snap(r.x, scale);
    int y0 = snap(r.y, scale);
    int x1 = snap(r.right(), scale);
    int y1 = snap(r.bottom(), scale);
    return SDL_Rect { x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0) };
}

std::uint8_t scaled_alpha(std::uint8_t a, float opacity)
{
    // Opacity scales alpha, rounded and clamped: alpha 200 at opacity 0.5 gives 100.
    return std::uint8_t(std::clamp(std::lround(float(a) * opacity), 0L, 255L));
}

SDL_Color sdl_color(Color c, float opacity) { return SDL_Color { c.r, c.g, c.b, scaled_alpha(c.a, opacity) }; }

Color mix(Color a, Color b, float t)
{
    // t of 0 gives a and t of 1 gives b; halfway between 0 and 255 rounds 127.5 up to 128.
    auto lerp = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(float(x) + (float(y) - float(x)) * t)); };
    return Color { lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a) };
}

bool contains(const std::vector<const Element*>& chain, const Element* e)
{
    return std::find(chain.begin(), chain.end(), e) != chain.end();
}

} // namespace

Painter::Painter(SDL_Renderer* renderer, TextSystem& text, const AssetSource* assets)
    : m_renderer(renderer)
    , m_text(text)
    , m_assets(assets)
{
}

Painter::~Painter()
{
    // Frees every cached texture of all three caches; the renderer they were made on must still
    // exist.
    for (auto& [id, entry] : m_images)
        destroy(entry.second);
    for (auto& [key, texture] : m_texts)
        destroy(texture);
    for (auto& [key, texture] : m_svgs)
        destroy(texture);
}

void Painter::destroy(CachedTexture& texture)
{
    if (texture.texture)
        SDL_DestroyTexture(texture.texture);
    // Nulling the pointer leaves the entry harmless to destroy a second time.
    texture.texture = nullptr;
}

bool Painter::Command::same_except_image(const Command& other) const
{
    // Two copies count as the same draw of a changed image when only their texture and image id
    // differ. Text and SVG copies record image 0, so they never qualify, and any change in them
    // forces a full redraw.
    return op == Op::Copy && other.op == Op::Copy && image != 0 && other.image != 0 && rect == other.rect
        && color == other.color && blend == other.blend;
}

FrameDamage Painter::paint(const Element& root, float scale, const InteractionState& interaction, Color clear, Redraw redraw)
{
    ++m_frame;
    m_scale = scale;
    m_interaction = &interaction;
    // A negative size never compares equal to a recorded clip, because set_clip returns before
    // comparing for any clip without device pixels. The first drawn element therefore always
    // records its Clip.
    m_current_clip = Rect { -1, -1, -1, -1 };
    m_clear = clear;
    m_commands.clear();
    // The root inherits full opacity, black text, no underline and left alignment.
    paint_element(root, Inherited { 1.0f, BLACK, false, TextAlign::Left });
    m_interaction = nullptr;

    FrameDamage damage;
    // Only Redraw::Changes tries a partial frame; there, a nullopt from changed_area also means
    // repainting everything.
    std::optional<DeviceRect> area = redraw == Redraw::Changes ? changed_area() : std::nullopt;
    if (!area) {
        run_all(nullptr);
    } else if (area->empty()) {
        damage.kind = FrameDamage::Kind::Nothing;
    } else {
        damage = FrameDamage { FrameDamage::Kind::Area, *area };
        run_all(&damage.area);
    }
    // Swapping instead of copying makes this frame's list the reference for the next one, and the
    // old list's storage is reused after the next clear.
    std::swap(m_commands, m_last_commands);
    m_last_clear = clear;
    evict_unused();
    return damage;
}

std::optional<DeviceRect> Painter::changed_area() const
{
    // Gives nullopt, meaning a full redraw, when there is no previous frame, the clear colour
    // changed, the count differs, or a command differs in more than its image. Otherwise it gives
    // the union of the changed copies cut to their clips. Example: a changed 100 by 50 copy at
    // (10, 20) under clip (0, 0, 60, 200) gives the area (10, 20, 50, 50).
    if (!m_last_clear || !(*m_last_clear == m_clear) || m_commands.size() != m_last_commands.size())
        return std::nullopt;
    SDL_Rect clip { 0, 0, 0, 0 };
    bool clipped = false;
    SDL_Rect area { 0, 0, 0, 0 };
    for (std::size_t i = 0; i < m_commands.size(); ++i) {
        const Command& now = m_commands[i];
        const Command& before = m_last_commands[i];
        // The clip is tracked before the equality test, because an unchanged Clip command still
        // limits the changed copies after it.
        if (now.op == Command::Op::Clip) {
            clip = SDL_Rect { now.rect.x, now.rect.y, now.rect.w, now.rect.h };
            clipped = true;
        }
        if (now == before)
            continue;
        if (!now.same_except_image(before))
            return std::nullopt;
        SDL_Rect changed { now.rect.x, now.rect.y, now.rect.w, now.rect.h };
        // A changed copy lying wholly outside its clip shows nothing and adds no damage.
        if (clipped && !SDL_IntersectRect(&changed, &clip, &changed))
            continue;
        // An area without size means none has been found yet, so the first changed rectangle
        // starts the union.
        if (area.w > 0 && area.h > 0)
            SDL_UnionRect(&area, &changed, &area);
        else
            area = changed;
    }
    // When no command changed, this is the all-zero rectangle, which paint treats as nothing to
    // draw.
    return DeviceRect { area.x, area.y, area.w, area.h };
}

std::optional<std::size_t> Painter::last_covering(const DeviceRect& area) const
{
    // An opaque fill or an unblended copy sets every pixel of its rectangle whatever was
    // there: when one covers the whole area within its clip, nothing before it shows there.
    const SDL_Rect wanted { area.x, area.y, area.w, area.h };
    std::optional<SDL_Rect> clip;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < m_commands.size(); ++i) {
        const Command& c = m_commands[i];
        SDL_Rect rect { c.rect.x, c.rect.y, c.rect.w, c.rect.h };
        if (c.op == Command::Op::Clip) {
            clip = rect;
            continue;
        }
        // Blended commands and Shape commands never count as covering; only opaque Fill and Copy
        // commands do.
        if (c.blend || (c.op != Command::Op::Fill && c.op != Command::Op::Copy))
            continue;
        // Only the part inside the clip in force is drawn, so coverage is judged on that part; an
        // empty intersection covers nothing.
        if (clip && !SDL_IntersectRect(&rect, &*clip, &rect))
            continue;
        SDL_Rect covered;
        // Coverage must equal the whole wanted area, and a later index overwrites an earlier one,
        // so the last covering command wins.
        if (SDL_IntersectRect(&rect, &wanted, &covered) && covered.x == wanted.x && covered.y == wanted.y && covered.w == wanted.w
            && covered.h == wanted.h)
            last = i;
    }
    return last;
}

void Painter::run_all(const DeviceRect* damage)
{
    // Where the damage lies outside every clip the clear alone paints it, as a full frame's
    // clear would.
    SDL_Rect limit {};
    if (damage) {
        limit = SDL_Rect { damage->x, damage->y, damage->w, damage->h };
        // The damage rectangle becomes the renderer clip for the whole replay, and each Clip
        // command is intersected with it in run.
        SDL_RenderSetClipRect(m_renderer, &limit);
    } else {
        SDL_RenderSetClipRect(m_renderer, nullptr);
    }
    m_clip_empty = false;
    // What a later opaque command covers whole within the painted area (a damaged one, or the
    // whole target: the background picture covers the window) is not drawn at all (the clips
    // before it still apply, so that the commands after it are clipped as before).
    DeviceRect target;
    if (!damage)
        SDL_GetRendererOutputSize(m_renderer, &target.w, &target.h);
    const std::optional<std::size_t> covering = last_covering(damage ? *damage : target);
    // Without a covering command, the replay starts at 0 and the clear runs. With one, the clear
    // and everything before it are skipped, except that command's Clip commands.
    const std::size_t first = covering.value_or(0);
    if (!covering) {
        // With blending off, the clear colour replaces what is there, alpha included, instead of
        // mixing with it.
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(m_renderer, m_clear.r, m_clear.g, m_clear.b, m_clear.a);
        // A clear ignores the clip rectangle; an opaque fill of the same colour does not.
        if (damage)
            SDL_RenderFillRect(m_renderer, &limit);
        else
            SDL_RenderClear(m_renderer);
    }
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    for (std::size_t i = 0; i < m_commands.size(); ++i)
        if (i >= first || m_commands[i].op == Command::Op::Clip)
            run(m_commands[i], damage);
    // Resets the clip so that later drawing on the renderer is not limited to the last clip.
    SDL_RenderSetClipRect(m_renderer, nullptr);
}

void Painter::run(const Command& c, const DeviceRect* damage)
{
    SDL_Rect target { c.rect.x, c.rect.y, c.rect.w, c.rect.h };
    if (c.op == Command::Op::Clip) {
        SDL_Rect clip = target;
        if (damage) {
            SDL_Rect limit { damage->x, damage->y, damage->w, damage->h };
            // SDL takes an empty clip rectangle for no clipping at all.
            if (!SDL_IntersectRect(&clip, &limit, &clip)) {
                m_clip_empty = true;
                return;
            }
        }
        m_clip_empty = false;
        SDL_RenderSetClipRect(m_renderer, &clip);
        return;
    }
    if (m_clip_empty)
        return;
    if (damage) {
        SDL_Rect limit { damage->x, damage->y, damage->w, damage->h };
        // A command wholly outside the damage is skipped without a draw call; the renderer clip
        // would have discarded its pixels anyway.
        if (!SDL_HasIntersection(&target, &limit))
            return;
    }
    switch (c.op) {
    case Command::Op::Fill:
        SDL_SetRenderDrawBlendMode(m_renderer, c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(m_renderer, c.color.r, c.color.g, c.color.b, c.color.a);
        SDL_RenderFillRect(m_renderer, &target);
        break;
    case Command::Op::Shape:
        draw_shape(c);
        break;
    case Command::Op::Copy:
        SDL_SetTextureBlendMode(c.texture, c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        // The colour mod tints the texture and the alpha mod applies opacity. For the white masks
        // of text and SVGs, this gives them the colour recorded in the command.
        SDL_SetTextureColorMod(c.texture, c.color.r, c.color.g, c.color.b);
        SDL_SetTextureAlphaMod(c.texture, c.color.a);
        SDL_RenderCopy(m_renderer, c.texture, nullptr, &target);
        break;
    case Command::Op::Clip:
        break;
    }
}

bool Painter::set_clip(const Rect& clip)
{
    // Returns false for a clip that snaps to no device pixel, and the caller then draws nothing of
    // the element itself. A Clip command is recorded only when the logical clip differs from the
    // last recorded one, so siblings sharing a clip share one command.
    SDL_Rect device = device_rect(clip, m_scale);
    if (device.w <= 0 || device.h <= 0)
        return false;
    if (!(clip == m_current_clip)) {
        Command command;
        command.op = Command::Op::Clip;
        command.rect = DeviceRect { device.x, device.y, device.w, device.h };
        m_commands.push_back(command);
        m_current_clip = clip;
    }
    return true;
}

void Painter::paint_element(const Element& e, const Inherited& parent)
{
    const Style& s = e.style();
    const ElementLayout& layout = e.layout();

    std::optional<Background> background = s.background;
    Color border_color = s.border_color;
    std::optional<Color> text_color = s.text.color;
    float opacity = s.opacity;
    // Overrides apply in the order hover, group hover, pressed; each later one wins for the fields
    // it sets.
    auto apply = [&](const StyleOverride& o) {
        if (o.background)
            background = o.background;
        if (o.border_color)
            border_color = *o.border_color;
        if (o.text_color)
            text_color = o.text_color;
        if (o.opacity)
            opacity = *o.opacity;
    };
    if (const Interactivity* interactivity = e.interactivity()) {
        if (interactivity->hover && contains(m_interaction->hovered, &e))
            apply(*interactivity->hover);
        for (const auto& [group, o] : interactivity->group_hover)
            if (std::find(m_interaction->hovered_groups.begin(), m_interaction->hovered_groups.end(), group) != m_interaction->hovered_groups.end())
                apply(o);
        // The pressed style needs the left button held and the element's id in the pressed list,
        // so an element with an empty id never shows as pressed.
        if (interactivity->pressed && m_interaction->left_held && !e.element_id().empty()
            && std::find(m_interaction->pressed.begin(), m_interaction->pressed.end(), e.element_id()) != m_interaction->pressed.end())
            apply(*interactivity->pressed);
    }

    Inherited mine = parent;
    // Opacity multiplies down the tree: 0.5 under 0.5 gives 0.25.
    mine.opacity *= opacity;
    if (text_color)
        mine.text_color = *text_color;
    if (s.text.underline)
        mine.underline = *s.text.underline;
    if (s.text.align)
        mine.align = *s.text.align;
    // Every descendant's opacity is a product that includes this one, so an element this faint is
    // skipped together with its whole subtree.
    if (mine.opacity <= 0.001f)
        return;

    // The element's own drawing needs its bounds to meet its clip and the clip to cover a device
    // pixel. Its children are walked either way, each with its own clip.
    if (layout.bounds.intersects(layout.clip) && set_clip(layout.clip)) {
        if (background)
            fill(layout.bounds, *background, s.corner_radius, mine.opacity);
        const Rect& b = layout.bounds;
        const Edges& w = s.border;
        if (border_color.a > 0 && (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0)) {
            // Top and bottom strips span the full width, and the side strips fit between them, so
            // no corner is filled twice and doubled in alpha.
            if (w.top > 0)
                fill_solid(Rect { b.x, b.y, b.width, w.top }, border_color, mine.opacity);
            if (w.bottom > 0)
                fill_solid(Rect { b.x, b.bottom() - w.bottom, b.width, w.bottom }, border_color, mine.opacity);
            if (w.left > 0)
                fill_solid(Rect { b.x, b.y + w.top, w.left, b.height - w.top - w.bottom }, border_color, mine.opacity);
            if (w.right > 0)
                fill_solid(Rect { b.right() - w.right, b.y + w.top, w.right, b.height - w.top - w.bottom }, border_color, mine.opacity);
        }
        switch (e.kind()) {
        case Element::Kind::Text:
            paint_text(e, mine);
            break;
        case Element::Kind::Image:
            paint_image(e, mine.opacity);
            break;
        case Element::Kind::Svg:
            paint_svg(e, mine.text_color, mine.opacity);
            break;
        case Element::Kind::Box:
            break;
        }
    }
    for (const auto& child : e.child_elements())
        paint_element(child, mine);
}

void Painter::fill_solid(const Rect& rect, Color color, float opacity)
{
    SDL_Rect device = device_rect(rect, m_scale);
    if (device.w <= 0 || device.h <= 0)
        return;
    // An alpha of 255 after opacity records an unblended fill.
    std::uint8_t alpha = scaled_alpha(color.a, opacity);
    // Opaque fills need no blending, which the software renderer does pixel by pixel.
    record_fill(device, Color { color.r, color.g, color.b, alpha }, alpha != 255);
}

void Painter::record_fill(const SDL_Rect& device, Color color, bool blend)
{
    Command command;
    command.op = Command::Op::Fill;
    command.rect = DeviceRect { device.x, device.y, device.w, device.h };
    command.color = color;
    command.blend = blend;
    m_commands.push_back(command);
}

void Painter::record_copy(const SDL_Rect& target, SDL_Texture* texture, Color modulation, bool blend, std::uint64_t image)
{
    Command command;
    command.op = Command::Op::Copy;
    command.rect = DeviceRect { target.x, target.y, target.w, target.h };
    command.color = modulation;
    command.blend = blend;
    command.texture = texture;
    command.image = image;
    m_commands.push_back(command);
}

void Painter::fill(const Rect& rect, const Background& background, float radius, float opacity)
{
    // A square solid background becomes a plain Fill. A rounded or gradient one becomes a Shape,
    // drawn as geometry, with its radius converted to device pixels.
    if (radius <= 0 && background.is_solid()) {
        fill_solid(rect, background.top, opacity);
        return;
    }
    SDL_Rect device = device_rect(rect, m_scale);
    if (device.w <= 0 || device.h <= 0)
        return;
    Command command;
    command.op = Command::Op::Shape;
    command.rect = DeviceRect { device.x, device.y, device.w, device.h };
    command.background = background;
    command.radius = radius * m_scale;
    command.opacity = opacity;
    m_commands.push_back(command);
}

void Painter::draw_shape(const Command& c)
{
    const Background& background = c.background;
    const float opacity = c.opacity;
    const SDL_Rect device { c.rect.x, c.rect.y, c.rect.w, c.rect.h };
    float x0 = float(device.x);
    float y0 = float(device.y);
    float x1 = float(device.x + device.w);
    float y1 = float(device.y + device.h);
    auto vertex = [&](float x, float y) {
        // Each vertex takes its colour from its height within the rectangle, top colour at the top
        // edge; the clamp keeps the fraction within 0 to 1.
        float t = (y - y0) / (y1 - y0);
        SDL_Vertex v {};
        v.position = SDL_FPoint { x, y };
        v.color = sdl_color(mix(background.top, background.bottom, std::clamp(t, 0.0f, 1.0f)), opacity);
        return v;
    };
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    // The radius is limited to half the shorter side: a radius of 20 on a rectangle 30 tall
    // becomes 15.
    float r = std::min({ c.radius, float(device.w) / 2, float(device.h) / 2 });
    // A radius of half a pixel or less cannot show, so the rectangle is drawn as two triangles.
    if (r <= 0.5f) {
        vertices = { vertex(x0, y0), vertex(x1, y0), vertex(x1, y1), vertex(x0, y1) };
        indices = { 0, 1, 2, 0, 2, 3 };
    } else {
        // A fan around the centre through the four corner arcs.
        vertices.push_back(vertex((x0 + x1) / 2, (y0 + y1) / 2));
        const int steps = 8;
        struct Corner {
            float cx, cy, start;
        };
        const float pi = 3.14159265f;
        // The corners run clockwise from the top right, and each arc starts at the angle where the
        // previous one ended. Four corners of nine points each give a ring of 36 vertices around
        // the centre vertex.
        Corner corners[4] = { { x1 - r, y0 + r, -pi / 2 }, { x1 - r, y1 - r, 0 }, { x0 + r, y1 - r, pi / 2 }, { x0 + r, y0 + r, pi } };
        for (const auto& corner : corners)
            for (int i = 0; i <= steps; ++i) {
                float angle = corner.start + (pi / 2) * float(i) / steps;
                vertices.push_back(vertex(corner.cx + r * std::cos(angle), corner.cy + r * std::sin(angle)));
            }
        int ring = int(vertices.size()) - 1;
        // Each ring vertex is joined to the centre and to the next one, the last wrapping to the
        // first: 36 ring vertices give 36 triangles.
        for (int i = 0; i < ring; ++i) {
            indices.push_back(0);
            indices.push_back(1 + i);
            indices.push_back(1 + (i + 1) % ring);
        }
    }
    // Blending is turned off only for an opaque shape drawn as two triangles; fans keep blending.
    bool opaque = background.top.a == 255 && background.bottom.a == 255 && opacity >= 1;
    SDL_SetRenderDrawBlendMode(m_renderer, opaque && r <= 0.5f ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(m_renderer, nullptr, vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
}

namespace {

// The lines of a text (from, to) that can show in the clip: a line draws inside its box and at
// most `reach` (a glyph box, for a fallback font that reaches higher or lower) beyond it, and
// the others are clipped whole, so a text far taller than what shows of it costs what shows.
std::pair<std::size_t, std::size_t> lines_near(const TextShape& shape, float line_height, float top, const Rect& clip, float reach)
{
    const auto count = float(shape.lines.size());
    // Without a line height there is no way to place the clip among the lines, so all of them are
    // drawn.
    if (line_height <= 0)
        return { 0, shape.lines.size() };
    float from = std::floor((clip.y - reach - top) / line_height) - 1;
    float to = std::ceil((clip.bottom() + reach - top) / line_height) + 1;
    return { std::size_t(std::clamp(from, 0.0f, count)), std::size_t(std::clamp(to, 0.0f, count)) };
}

} // namespace

void Painter::paint_text(const Element& e, const Inherited& inherited)
{
    const ElementLayout& layout = e.layout();
    // Nothing is drawn when there is no shaped text or the text colour is fully transparent.
    if (!layout.text || inherited.text_color.a == 0)
        return;
    FontSpec spec { layout.family, layout.text_size, layout.weight };
    TTF_Font* font = m_text.font(spec, m_scale);
    if (!font)
        return;
    const Style& s = e.style();
    // The content box lies inside the border and padding; its height is not used, since lines are
    // placed from its top.
    Rect content { layout.bounds.x + s.border.left + s.padding.left, layout.bounds.y + s.border.top + s.padding.top,
        layout.bounds.width - s.border.horizontal() - s.padding.horizontal(), 0 };
    int glyph_height = text_libraries().TTF_FontHeight(font);
    int ascent = text_libraries().TTF_FontAscent(font);
    const TextShape& shape = *layout.text;
    // The reach is one glyph box, converted to logical pixels.
    auto [first, last] = lines_near(shape, layout.line_height, content.y, layout.clip, float(glyph_height) / m_scale);
    for (std::size_t i = first; i < last; ++i) {
        const TextLine& line = shape.lines[i];
        float line_top = content.y + float(i) * layout.line_height;
        // The glyph box is centred vertically in its line: a line height of 20 at scale 2 is 40
        // device pixels, so a glyph height of 30 starts 5 pixels below the line top.
        int y = int(std::lround(line_top * m_scale + (layout.line_height * m_scale - float(glyph_height)) / 2));
        float x = content.x;
        if (inherited.align == TextAlign::Center)
            x += (content.width - line.width) / 2;
        else if (inherited.align == TextAlign::Right)
            x += content.width - line.width;
        if (line.length == 0)
            continue;
        std::string_view run = std::string_view(shape.text).substr(line.start, line.length);
        float visible_right = layout.clip.right();
        // A line running more than a pixel past the clip's right edge is cut to the prefix
        // visible_prefix returns for the visible width in device pixels, so its texture covers
        // only what can show.
        if (x + line.width > visible_right + 1)
            run = m_text.visible_prefix(run, spec, m_scale, (visible_right - x) * m_scale);
        if (run.empty())
            continue;
        m_key.clear();
        // The key joins the font's address and the run's bytes with a unit separator, so the same
        // text in another font gets its own texture.
        fmt::format_to(std::back_inserter(m_key), "{}\x1f", static_cast<const void*>(font));
        m_key.append(run);
        auto it = m_texts.find(m_key);
        if (it == m_texts.end()) {
            LineImage image = m_text.render_line(run, spec, m_scale);
            // A render that yields no surface caches an entry with no texture, so the failure is
            // not retried on every frame until the entry is evicted.
            CachedTexture texture = mask_texture(image.surface.get());
            texture.top = image.top;
            it = m_texts.emplace(m_key, texture).first;
        }
        CachedTexture& cached = it->second;
        cached.last_used = m_frame;
        int dx = int(std::lround(x * m_scale));
        if (cached.texture) {
            SDL_Rect target { dx, y + cached.top, cached.width, cached.height };
            // Text copies record image 0, so any change in a text line makes changed_area ask for
            // a full redraw.
            record_copy(target, cached.texture, tint(inherited.text_color, inherited.opacity), true, 0);
        }
        if (inherited.underline) {
            int thickness = std::max(1, int(std::lround(m_scale)));
            // The underline is one device pixel thick per unit of scale, at least 1, and sits one
            // thickness below the baseline at y + ascent.
            SDL_Rect underline { dx, y + ascent + thickness, int(std::lround(line.width * m_scale)), thickness };
            Color c = inherited.text_color;
            record_fill(underline, Color { c.r, c.g, c.b, scaled_alpha(c.a, inherited.opacity) }, true);
        }
    }
}

namespace {

// Images of a sequence share one texture, under the sequence's id.
std::uint64_t texture_key(const RenderImage& image) { return image.sequence() ? image.sequence()->id() : image.id(); }

} // namespace

namespace {

bool is_opaque(const sys::PixelBytes& pixels)
{
    // Reads every fourth byte from index 3, the alpha of each 4-byte pixel; an empty buffer counts
    // as opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255)
            return false;
    return true;
}

} // namespace

void Painter::upload(CachedTexture& cached, const RenderImage& image, bool opaque)
{
    // Premultiplied pixels go up as straight alpha so that every renderer, the software one
    // included, blends them with its ordinary blend mode; a rasteriser's straight bytes go up
    // as they are, with no conversion on the main thread. An opaque image reads the same
    // either way and goes up as it is, with no copy.
    const sys::PixelBytes* pixels = &image.bgra();
    sys::PixelBytes converted;
    // Only a premultiplied image with some transparency is converted; every other image is
    // uploaded from its own bytes.
    if (image.layout() == PixelLayout::PremultipliedBgra && !opaque) {
        converted = image.straight_bgra();
        pixels = &converted;
    }
    if (!image.tiled()) {
        SDL_UpdateTexture(cached.texture, nullptr, pixels->data(), int(image.width()) * 4);
    } else {
        // The tile is written over the texture block by block, the blocks at the right and
        // bottom edges cut to what is left.
        const int w = int(image.width());
        const int h = int(image.height());
        const int tile_w = int(image.tile_width());
        const int tile_h = int(image.tile_height());
        for (int y = 0; y < h; y += tile_h)
            for (int x = 0; x < w; x += tile_w) {
                // Each block is filled from the start of the pixels with a pitch of tile_w * 4, so
                // the one tile repeats across the texture. Example: a 100 by 70 texture with a 32
                // by 32 tile gets blocks at x 0, 32, 64 and 96 (the last 4 wide) and y 0, 32 and
                // 64 (the last 6 tall).
                SDL_Rect block { x, y, std::min(tile_w, w - x), std::min(tile_h, h - y) };
                SDL_UpdateTexture(cached.texture, &block, pixels->data(), tile_w * 4);
            }
    }
    cached.opaque = opaque;
    // Records which image the texture now holds, so image_texture can tell a newer frame of the
    // sequence from the one already there.
    cached.image = image.id();
}

Painter::CachedTexture* Painter::image_texture(const RenderImage& image)
{
    int w = int(image.width());
    int h = int(image.height());
    auto it = m_images.find(texture_key(image));
    if (it != m_images.end()) {
        CachedTexture& cached = it->second.second;
        if (cached.image == image.id())
            return &cached;
        // A newer frame of a sequence: written into the same texture when it fits.
        if (cached.texture && cached.width == w && cached.height == h) {
            upload(cached, image, is_opaque(image.bgra()));
            return &cached;
        }
        destroy(cached);
        m_images.erase(it);
    }
    CachedTexture cached;
    if (w > 0 && h > 0) {
        // An opaque picture that never changes (the background is one) is kept without its
        // alpha: the same bytes in the window's own format, so that drawing it is a plain copy
        // of rows instead of a conversion of every pixel. The frames of a sequence keep their
        // alpha, since a later one may need it.
        const bool opaque = is_opaque(image.bgra());
        // Straight RGBA goes up as ABGR8888, and an opaque image outside any sequence as RGB888,
        // which drops its alpha; everything else goes up as ARGB8888.
        std::uint32_t format = image.layout() == PixelLayout::StraightRgba ? SDL_PIXELFORMAT_ABGR8888
            : opaque && !image.sequence()                                  ? SDL_PIXELFORMAT_RGB888
                                                                           : SDL_PIXELFORMAT_ARGB8888;
        cached.texture = SDL_CreateTexture(m_renderer, format, SDL_TEXTUREACCESS_STATIC, w, h);
        // When creation fails, the entry is still stored with the image's id and a null texture.
        // Later calls then return it without retrying, and paint_image skips it.
        if (cached.texture) {
            upload(cached, image, opaque);
            SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(cached.texture, SDL_ScaleModeLinear);
        }
        cached.width = w;
        cached.height = h;
    }
    cached.image = image.id();
    // The weak reference starts empty; paint_image fills it straight after this call.
    return &m_images.emplace(texture_key(image), std::make_pair(std::weak_ptr<RenderImage>(), cached)).first->second.second;
}

void Painter::paint_image(const Element& e, float opacity)
{
    if (!e.image())
        return;
    CachedTexture* cached = image_texture(*e.image());
    // The weak reference is renewed on every paint, so evict_unused drops the texture only once
    // nothing holds the image.
    m_images[texture_key(*e.image())].first = e.image();
    if (!cached->texture)
        return;
    cached->last_used = m_frame;
    SDL_Rect target = device_rect(e.layout().bounds, m_scale);
    std::uint8_t alpha = scaled_alpha(255, opacity);
    // The copy is blended unless the texture is opaque and drawn at full opacity, in which case it
    // is a plain copy of rows.
    record_copy(target, cached->texture, Color { 255, 255, 255, alpha }, !(cached->opaque && alpha == 255), e.image()->id());
}

void Painter::paint_svg(const Element& e, Color color, float opacity)
{
    SDL_Rect target = device_rect(e.layout().bounds, m_scale);
    if (target.w <= 0 || target.h <= 0 || !m_assets)
        return;
    // The key pairs the asset name with the device size, so the same SVG drawn at another size is
    // rasterised anew.
    auto key = std::make_tuple(e.text(), target.w, target.h);
    auto it = m_svgs.find(key);
    if (it == m_svgs.end()) {
        CachedTexture cached;
        // A failed load or decode caches an entry with no texture; it is not retried on every
        // frame, only after eviction once it has gone 600 paints unused.
        if (auto bytes = m_assets->load(e.text())) {
            SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), int(bytes->size()));
            SurfacePtr loaded(rw ? IMG_LoadSizedSVG_RW(rw, target.w, target.h) : nullptr);
            if (rw)
                SDL_RWclose(rw);
            SurfacePtr surface(loaded ? SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0) : nullptr);
            if (surface) {
                // The drawing is a mask: keep its coverage, paint it in the text colour.
                SDL_LockSurface(surface.get());
                for (int y = 0; y < surface->h; ++y) {
                    // Rows are pitch / 4 pixels apart, since the pitch may exceed the width times
                    // 4.
                    auto* row = static_cast<std::uint32_t*>(surface->pixels) + std::size_t(y) * (surface->pitch / 4);
                    for (int x = 0; x < surface->w; ++x)
                        row[x] = (row[x] & 0xFF000000u) | 0x00FFFFFFu;
                }
                SDL_UnlockSurface(surface.get());
                cached = mask_texture(surface.get());
            }
        }
        it = m_svgs.emplace(key, cached).first;
    }
    CachedTexture& cached = it->second;
    cached.last_used = m_frame;
    if (!cached.texture)
        return;
    // The texture is centred in the target: a 40 by 30 texture in a 40 by 40 target sits 5 pixels
    // down.
    SDL_Rect placed { target.x + (target.w - cached.width) / 2, target.y + (target.h - cached.height) / 2, cached.width, cached.height };
    record_copy(placed, cached.texture, tint(color, opacity), true, 0);
}

Painter::CachedTexture Painter::mask_texture(SDL_Surface* white_mask)
{
    CachedTexture cached;
    // A null surface gives an entry with no texture and zero size.
    if (!white_mask)
        return cached;
    cached.texture = SDL_CreateTextureFromSurface(m_renderer, white_mask);
    cached.width = white_mask->w;
    cached.height = white_mask->h;
    if (cached.texture)
        SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    return cached;
}

Color Painter::tint(Color color, float opacity)
{
    return Color { color.r, color.g, color.b, scaled_alpha(color.a, opacity) };
}

void Painter::drop_image(const RenderImage& image)
{
    // A frame that a newer one of its sequence replaces leaves the texture to that one.
    if (image.sequence() && image.sequence()->latest() != image.id())
        return;
    // Only the latest frame of a sequence, or a lone image, destroys the shared texture.
    auto it = m_images.find(texture_key(image));
    if (it == m_images.end())
        return;
    destroy(it->second.second);
    m_images.erase(it);
}

void Painter::evict_unused()
{
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        // A texture last used at paint 10 survives up to paint 130 and is destroyed at paint 131,
        // when the difference reaches 121.
        if (m_frame - it->second.last_used > TEXT_TEXTURE_FRAMES) {
            destroy(it->second);
            it = m_texts.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_svgs.begin(); it != m_svgs.end();) {
        if (m_frame - it->second.last_used > SVG_TEXTURE_FRAMES) {
            destroy(it->second);
            it = m_svgs.erase(it);
        } else {
            ++it;
        }
    }
    // An image nobody holds any more can never be drawn again.
    for (auto it = m_images.begin(); it != m_images.end();) {
        // The weak reference expires once every holder of the image has released it, and the
        // texture goes with it.
        if (it->second.first.expired()) {
            destroy(it->second.second);
            it = m_images.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace vexmor::ui
