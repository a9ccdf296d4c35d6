#pragma once
// Painting a laid-out element tree through an SDL_Renderer: the same code draws into a real
// window's renderer and into the software renderer of an offscreen surface. Keeps the
// renderer's textures (images by id, text runs, SVG masks) across frames. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ui/element.hpp"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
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

class Painter {
public:
    Painter(SDL_Renderer* renderer, TextSystem& text, const AssetSource* assets);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Clears to `clear` and paints the tree at `scale` device pixels per logical pixel.
    void paint(const Element& root, float scale, const InteractionState& interaction, Color clear);
    // Frees the texture of an image.
    void drop_image(std::uint64_t image_id);
    void set_assets(const AssetSource* assets) { m_assets = assets; }

private:
    struct Inherited {
        float opacity;
        Color text_color;
        bool underline;
        TextAlign align;
    };
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        bool opaque = false;
        std::uint64_t last_used = 0;
    };

    void paint_element(const Element& e, const Inherited& parent);
    void fill(const Rect& rect, const Background& background, float radius, float opacity);
    void fill_solid(const Rect& rect, Color color, float opacity);
    void paint_text(const Element& e, const Inherited& inherited);
    void paint_image(const Element& e, float opacity);
    void paint_svg(const Element& e, Color color, float opacity);
    bool set_clip(const Rect& clip);
    CachedTexture* image_texture(const RenderImage& image);
    static std::string_view visible_prefix(TTF_Font* font, std::string_view run, float width);
    // A texture of a white drawing whose alpha is its coverage, drawn tinted by tint().
    CachedTexture mask_texture(SDL_Surface* white_mask);
    static void tint(SDL_Texture* texture, Color color, float opacity);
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
};

} // namespace vexmor::ui
