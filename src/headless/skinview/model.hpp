#pragma once
// The 3D skin preview's model: the player figure built from a skin (thirteen textured boxes in
// the square 64-unit skin layout) and the turntable that turns it.
//
// Model space: one unit is one texel of the 64 x 64 layout; X grows towards the figure's left
// hand, Y grows downwards (head -8..0, feet at 24), the face looks towards negative Z.
//
// Threads: a SkinModel is a plain value. The main thread builds it and steps its turntable;
// each frame renders a copy on a background thread (raster.hpp).

#include <array>
#include <cstdint>
#include <optional>

#include "headless/skins.hpp"
#include "sys/png.hpp"

namespace vexmor::skinview {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct TexCoord {
    float u = 0, v = 0;
};

// Texture coordinate (u, v) in model units addresses texel (trunc(u * scale), trunc(v * scale)).
struct SkinTexture {
    sys::RgbaImage image;
    float scale = 1; // texture pixels per model unit
};

// One row of the box table.
struct ModelBox {
    std::int32_t u = 0, v = 0; // top-left of the box's unwrapped texture, model units
    Vec3 origin;               // minimum corner in part space
    std::int32_t width = 0, height = 0, depth = 0;
    float inflate = 0; // grows the geometry on every side, not the texture rectangles
    Vec3 pivot;        // where the part sits in the figure and what it turns about
};

// One of the six face templates. The bottom face's start v lies below its end v.
struct BoxFace {
    std::array<std::uint8_t, 4> corners {};
    float start_u = 0, start_v = 0, end_u = 0, end_v = 0;
    Vec3 normal;
    float shade = 1;
};

struct TexturedQuad {
    // Corners 0..3 carry (end u, start v), (start u, start v), (start u, end v), (end u, end v).
    std::array<TexCoord, 4> uv {};
    std::array<Vec3, 4> positions {}; // part space
    Vec3 normal;
    float shade = 1;
};

struct BoxMesh {
    std::array<TexturedQuad, 6> quads {}; // +X, -X, -Y (top), +Y (bottom), -Z (front), +Z (back)
};

inline constexpr std::size_t BOX_COUNT = 13;
inline constexpr std::size_t CAPE_BOX = 12;

// The figure's spin: fixed steps of 1/120 s in single precision. Angles in radians, times in
// seconds, distances in logical pixels.
struct Turntable {
    float clock = 0;        // animation time, drives the idle animation
    float accumulator = 0;  // elapsed time not yet used by whole steps
    float pending_dx = 0;   // drag distance not yet applied
    float yaw = 0.43633232f; // within [-pi, pi] after every step; rests at 25 degrees
    float velocity = 0;
    float idle = 3;         // time since the last step taken while dragging
};

struct SkinModel {
    SkinTexture texture;                        // the normalised skin
    std::array<BoxMesh, BOX_COUNT> boxes {};    // the cape box included even without a cape
    std::optional<SkinTexture> cape;            // the cape image exactly as fetched
    // The box table rows the meshes were built from: read for the pivots, and to tell when an
    // outer layer's box hides its inner one.
    std::array<ModelBox, BOX_COUNT> specs {};
    Turntable turntable;
};
// The thirteen boxes for the skin's arm style, the normalised texture, the cape, the turntable
// at rest. Cannot fail. Main thread (any thread: a pure function).
[[nodiscard]] SkinModel build_model(skins::PlayerSkin skin);

// The box table rows for classic (4-unit) or slim (3-unit) arms.
enum class Arms { Classic, Slim };
[[nodiscard]] std::array<ModelBox, BOX_COUNT> box_table(Arms arms);

// The six face templates of a box, in face order.
[[nodiscard]] std::array<BoxFace, 6> face_templates(const ModelBox& box);

// Corners 0..7 of the box, inflate applied: 0 (x0,y0,z0), 1 (x1,y0,z0), 2 (x1,y1,z0),
// 3 (x0,y1,z0), then 4..7 the same at z1.
[[nodiscard]] std::array<Vec3, 8> box_corners(const ModelBox& box);

[[nodiscard]] TexturedQuad face_quad(const BoxFace& face, const std::array<Vec3, 8>& corners);

// The skin brought into the square layout: old 2:1 skins converted (hat rule, mirrored left
// limbs), odd sizes resized to 64 x 64, the base layer made opaque.
[[nodiscard]] SkinTexture normalise_skin_texture(sys::RgbaImage image);
// Advances the turntable by dt seconds with dx pixels of drag gathered since the last call.
// Non-finite inputs count as 0; dt is capped at 30 s. Main thread.
void step_turntable(Turntable& turntable, bool dragging, float dt, float dx);

} // namespace vexmor::skinview
