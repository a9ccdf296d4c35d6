#pragma once
// Painting a laid-out element tree through an SDL_Renderer: the same code draws into a real
// window's renderer and into the software renderer of an offscreen surface. Keeps the
// renderer's textures (images by id, text runs, SVG masks) across frames. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ui/element.hpp"
#include "ui/image.hpp"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;
typedef struct _TTF_Font TTF_Font;

namespace vexmor::ui {

class TextSystem;
class AssetSource;

// The pointer's effect on one frame's styles.
struct InteractionState {
    std::vector<const Element*> hovered; // the hit chain, outermost first
    std::vector<std::string> hovered_groups;
    std::vector<ElementId> pressed; // ids of the elements under the left button's press
    bool left_held = false;
};

// A rectangle of device pixels.
struct DeviceRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// Whether a frame may reuse what the target holds from the frame before.
enum class Redraw : std::uint8_t {
    Whole,   // the target's contents are unknown (a GPU back buffer, a new surface): paint it all
    Changes, // the target still holds the last frame: paint only what changed
};

// What a frame painted.
struct FrameDamage {
    enum class Kind : std::uint8_t { Whole, Area, Nothing } kind = Kind::Whole;
    DeviceRect area; // Area: the one rectangle painted
};

class Painter {
public:
    Painter(SDL_Renderer* renderer, TextSystem& text, const AssetSource* assets);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Paints the tree at `scale` device pixels per logical pixel over `clear`. Each frame is
    // first recorded as a list of drawing commands; with Redraw::Changes and a list that
    // differs from the last one only in the contents of images (the skin preview turning), only
    // the rectangle of those images is painted again: its clear, then every command that
    // touches it, in order, clipped to it, which gives the same pixels as painting it all.
    FrameDamage paint(const Element& root, float scale, const InteractionState& interaction, Color clear, Redraw redraw = Redraw::Whole);
    // Frees the texture of an image (of a sequence: only when it is the sequence's newest).
    void drop_image(const RenderImage& image);
    void set_assets(const AssetSource* assets) { m_assets = assets; }

private:
    struct Inherited {
        float opacity;
        Color text_color;
        bool underline;
        TextAlign align;
    };
    // One drawing step of a frame, in device pixels, with everything that decides its pixels.
    struct Command {
        enum class Op : std::uint8_t { Clip, Fill, Shape, Copy } op = Op::Fill;
        DeviceRect rect;      // Clip: the clip rectangle; otherwise the target
        Color color;          // Fill: the colour, alpha scaled; Copy: the colour and alpha modulation
        bool blend = false;   // Fill, Copy
        Background background; // Shape: a gradient or rounded rectangle
        float radius = 0;     // Shape: corner radius, device pixels
        float opacity = 1;    // Shape
        // Copy: the texture. Text and icon textures never change while a frame that drew them
        // is the last one (they are evicted only after many unused frames), so the pointer
        // names their pixels; images are named by `image` instead.
        SDL_Texture* texture = nullptr;
        std::uint64_t image = 0; // Copy of an image: its id, which changes with its pixels
        bool same_except_image(const Command& other) const;
        friend bool operator==(const Command&, const Command&) = default;
    };

    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        bool opaque = false;
        std::uint64_t last_used = 0;
        std::uint64_t image = 0; // images: the id of the image whose pixels it holds
        int top = 0;             // texts: device pixels above the font's glyph box it starts at
    };

    void run(const Command& command, const DeviceRect* damage);
    void run_all(const DeviceRect* damage);
    // The last opaque command that covers all of `area` within its clip, if one does.
    std::optional<std::size_t> last_covering(const DeviceRect& area) const;
    // Nothing when the frame must be painted whole; an empty rectangle when nothing changed.
    std::optional<DeviceRect> changed_area() const;
    void paint_element(const Element& e, const Inherited& parent);
    void fill(const Rect& rect, const Background& background, float radius, float opacity);
    void fill_solid(const Rect& rect, Color color, float opacity);
    void paint_text(const Element& e, const Inherited& inherited);
    void paint_image(const Element& e, float opacity);
    void paint_svg(const Element& e, Color color, float opacity);
    bool set_clip(const Rect& clip);
    CachedTexture* image_texture(const RenderImage& image);
    void upload(CachedTexture& cached, const RenderImage& image, bool opaque);
    // A texture of a white drawing whose alpha is its coverage, drawn with the modulation of tint().
    CachedTexture mask_texture(SDL_Surface* white_mask);
    static Color tint(Color color, float opacity);
    void record_fill(const SDL_Rect& device, Color color, bool blend);
    void record_copy(const SDL_Rect& target, SDL_Texture* texture, Color modulation, bool blend, std::uint64_t image);
    void draw_shape(const Command& command);
    void evict_unused();
    static void destroy(CachedTexture& texture);

    SDL_Renderer* m_renderer;
    TextSystem& m_text;
    const AssetSource* m_assets;
    float m_scale = 1;
    const InteractionState* m_interaction = nullptr;
    std::uint64_t m_frame = 0;
    Rect m_current_clip { -1, -1, -1, -1 };
    std::unordered_map<std::uint64_t, std::pair<std::weak_ptr<RenderImage>, CachedTexture>> m_images;
    std::unordered_map<std::string, CachedTexture> m_texts;
    std::map<std::tuple<std::string, int, int>, CachedTexture> m_svgs;
    std::string m_key;
    std::vector<Command> m_commands;
    std::vector<Command> m_last_commands;
    Color m_clear;
    std::optional<Color> m_last_clear;
    bool m_clip_empty = false;
};

} // namespace vexmor::ui
