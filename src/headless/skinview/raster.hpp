#pragma once
// The skin preview's software rasterizer, as its pipeline: pose, camera, projection and triangle
// setup, band rasterising, downsampling. Each frame renders a copy of the model on a background
// thread, which draws it in bands on threads of its own: a FrameRenderer keeps those threads,
// and its buffers, from one frame to the next. Each band owns disjoint rows and shares only
// read-only data.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "headless/skinview/model.hpp"
#include "sys/png.hpp"

namespace vexmor::skinview {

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
