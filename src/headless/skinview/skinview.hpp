#pragma once
// The 3D skin preview: the player model built from a skin (thirteen textured boxes in the
// square 64-unit skin layout), the turntable that turns it, and the software rasterizer that
// draws one frame of it.
//
// Model space: one unit is one texel of the 64 x 64 layout; X grows towards the figure's left
// hand, Y grows downwards (head -8..0, feet at 24), the face looks towards negative Z.
//
// Threads: a SkinModel is a plain value. The main thread builds it and steps its turntable;
// each frame renders a copy on a background thread, which draws it in bands on threads of its
// own: a FrameRenderer keeps those threads, and its buffers, from one frame to the next.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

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
    std::array<ModelBox, BOX_COUNT> specs {};   // the box rows, read for the pivots
    Turntable turntable;
};

// --- Model ---------------------------------------------------------------------------------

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

// --- Turntable -----------------------------------------------------------------------------

// Advances the turntable by dt seconds with dx pixels of drag gathered since the last call.
// Non-finite inputs count as 0; dt is capped at 30 s. Main thread.
void step_turntable(Turntable& turntable, bool dragging, float dt, float dx);

// --- Rasterizer ----------------------------------------------------------------------------

struct ScreenVertex {
    float x = 0, y = 0; // supersampled buffer pixels
    float r = 0;        // 1 / depth
    float ur = 0, vr = 0; // u / depth, v / depth
};

struct ScreenTriangle {
    const SkinTexture* texture = nullptr; // the model's skin or cape, alive for the frame
    float start_u = 0, start_v = 0, end_u = 0, end_v = 0; // clamp rectangle
    std::array<ScreenVertex, 3> vertices {};
    float shade = 1;
};

// One band thread's rows of the supersampled buffers.
struct RenderBand {
    std::span<float> depth;         // 1 / depth per pixel, 0 where nothing was drawn
    std::span<std::uint8_t> colour; // R, G, B per pixel
    std::uint32_t row_width = 0;
    std::uint32_t first_row = 0;
    std::uint32_t row_count = 0;
};

// A box's pose for the frame: a corner p goes to rotation * p + offset.
struct PartTransform {
    std::array<Vec3, 3> rotation {}; // rows
    Vec3 offset;
};

// Pose: every box's transform at the turntable's clock and yaw.
[[nodiscard]] std::array<PartTransform, BOX_COUNT> pose(const SkinModel& model);

// Camera: posed point to (x, y up, depth), and the same turn for a normal.
[[nodiscard]] Vec3 to_camera(Vec3 posed);
[[nodiscard]] Vec3 normal_to_camera(Vec3 normal);

// Whether the triangle list leaves out a base box that its opaque outer layer hides whole in
// the frame (the frame is the same either way; Draw is there to show that it is).
enum class HiddenBoxes { Skip, Draw };

// Pose, camera, projection and face culling: the frame's triangle list for a buffer of
// width2 x height2 pixels. Faces turned away and faces whose every texel is cut are left out.
// The triangles point into the model's textures.
[[nodiscard]] std::vector<ScreenTriangle> build_triangles(const SkinModel& model, std::uint32_t width2, std::uint32_t height2,
    HiddenBoxes hidden = HiddenBoxes::Skip);

// Band threads: min(processors, 6), or 2 when the count is unknown.
[[nodiscard]] unsigned band_count(std::optional<unsigned> processors);
[[nodiscard]] std::optional<unsigned> online_processors();

// Every triangle drawn into one band: depth and colour hold the band's rows alone, the rows
// from band_index * rows_per_band on.
void rasterize_band(std::span<float> depth, std::span<std::uint8_t> colour, std::uint32_t row_width,
    std::uint32_t band_index, std::uint32_t rows_per_band, std::span<const ScreenTriangle> triangles);

// Band threads kept from one frame to the next: starting and ending threads for every frame
// costs more than drawing a preview-sized frame. The calling thread draws one band itself, so
// a pool of n bands keeps n - 1 threads. Threads that cannot be started leave their bands to
// the calling thread. The destructor stops and joins the threads. run() is for one caller at a
// time; the pool may be destroyed on any thread but one of its own.
class BandPool {
public:
    explicit BandPool(unsigned bands);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Bands it can run at once: its threads and the caller.
    unsigned bands() const { return static_cast<unsigned>(m_threads.size()) + 1; }
    // Runs work(index) for every index below count and returns when all have finished. The
    // last index runs on the calling thread, as do any beyond the pool's threads.
    template <typename Work>
    void run(std::uint32_t count, const Work& work)
    {
        run_each(count, [](const void* context, std::uint32_t index) { (*static_cast<const Work*>(context))(index); }, &work);
    }

private:
    using Call = void (*)(const void* context, std::uint32_t index);
    void run_each(std::uint32_t count, Call call, const void* context);
    void serve(std::uint32_t index);

    std::mutex m_lock;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::uint64_t m_round = 0;   // counts the rounds handed out
    std::uint32_t m_count = 0;   // this round's band count
    std::uint32_t m_pending = 0; // this round's pool bands not yet finished
    Call m_call = nullptr;
    const void* m_context = nullptr;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Cuts the buffers into bands of rows_per_band rows (the last may be shorter), and on the
// pool's threads clears each band's rows and rasterises them; returns when all are done. The
// bands share only read-only data, and the picture is the same for every band count. With an
// output image (half the buffers' width and height) each band also downsamples the rows it
// drew, so no second round of work is handed out.
void rasterize_on(BandPool& pool, std::span<float> depth, std::span<std::uint8_t> colour, std::uint32_t rows_per_band,
    std::uint32_t row_width, std::span<const ScreenTriangle> triangles, sys::RgbaImage* downsampled = nullptr);
// Draws the part of the triangle inside the band's rows: depth test, perspective-correct
// texel within the clamp rectangle, texels of alpha 25 or less left out.
void rasterize_triangle(RenderBand& band, const std::array<ScreenVertex, 3>& vertices, const SkinTexture& texture,
    float start_u, float start_v, float end_u, float end_v, float shade);

// Each output pixel from its 2 x 2 samples: mean colour of the covered ones (remainder
// dropped), alpha 0, 64, 128, 191 or 255 for 0 to 4 covered.
[[nodiscard]] sys::RgbaImage downsample(std::span<const float> depth, std::span<const std::uint8_t> colour,
    std::uint32_t width, std::uint32_t height);

// The frame path: renders frame after frame with the same band threads (at most six bands)
// and supersampled buffers, which it keeps because fresh pages for several megabytes every
// frame cost more in page faults than the drawing itself. A frame does not depend on the band
// count, nor on the frames drawn before it. One frame at a time: its owner calls render from
// one thread at a time (any thread but the pool's own).
class FrameRenderer {
public:
    explicit FrameRenderer(unsigned bands = band_count(online_processors()));
    unsigned bands() const { return m_bands; }
    // One frame, width x height device pixels, straight alpha. Cannot fail.
    [[nodiscard]] sys::RgbaImage render(const SkinModel& model, std::uint32_t width, std::uint32_t height);

private:
    unsigned m_bands;
    BandPool m_pool;
    std::vector<float> m_depth;
    std::vector<std::uint8_t> m_colour;
};

} // namespace vexmor::skinview
