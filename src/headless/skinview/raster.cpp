// The software rasterizer of the skin preview, as its pipeline: pose, camera, projection,
// triangle setup, band rasterising, downsampling. Everything is single precision.

#include "headless/skinview/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <unistd.h>

#include "headless/skinview/model.hpp"
#include "sys/threads.hpp"

namespace vexmor::skinview {

namespace {

constexpr float DEGREE = 0.017453292f;
constexpr float CAMERA_TILT = 10.0f * DEGREE;
constexpr float CAMERA_DISTANCE = 90.0f;
constexpr float LOOK_AT_Y = 8.25f;
// At the camera distance, this many units across or up fill the buffer, whichever limits.
constexpr float VIEW_WIDTH = 22.0f;
constexpr float VIEW_HEIGHT = 36.0f;
constexpr unsigned MAX_BANDS = 6;
constexpr unsigned BANDS_WHEN_UNKNOWN = 2;
// Texels this transparent or more are holes, not colour.
constexpr std::uint8_t ALPHA_CUT = 25;
constexpr float EDGE_TOLERANCE = -0.00001f;
constexpr float DEGENERATE_AREA = 0.000001f;
constexpr float CLAMP_MARGIN = 0.001f;

using Matrix = std::array<Vec3, 3>; // rows

Vec3 operator*(const Matrix& m, Vec3 p)
{
    return { m[0].x * p.x + m[0].y * p.y + m[0].z * p.z, m[1].x * p.x + m[1].y * p.y + m[1].z * p.z,
        m[2].x * p.x + m[2].y * p.y + m[2].z * p.z };
}

Matrix operator*(const Matrix& a, const Matrix& b)
{
    Matrix result;
    const Vec3 columns[3] = { { b[0].x, b[1].x, b[2].x }, { b[0].y, b[1].y, b[2].y }, { b[0].z, b[1].z, b[2].z } };
    for (int r = 0; r < 3; ++r) {
        auto dot = [&](Vec3 c) { return a[r].x * c.x + a[r].y * c.y + a[r].z * c.z; };
        result[r] = { dot(columns[0]), dot(columns[1]), dot(columns[2]) };
    }
    return result;
}

Vec3 operator+(Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Matrix rotate_x(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return { { { 1, 0, 0 }, { 0, c, -s }, { 0, s, c } } };
}

Matrix rotate_y(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return { { { c, 0, s }, { 0, 1, 0 }, { -s, 0, c } } };
}

Matrix rotate_z(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return { { { c, -s, 0 }, { s, c, 0 }, { 0, 0, 1 } } };
}

// The idle animation's angles and the pivot each box turns about.
struct BoxPose {
    Vec3 angles;
    Vec3 pivot;
};

enum Box : std::size_t {
    HEAD, BODY, RIGHT_ARM, LEFT_ARM, RIGHT_LEG, LEFT_LEG,
    HAT, LEFT_PANTS, RIGHT_PANTS, LEFT_SLEEVE, RIGHT_SLEEVE, JACKET, CAPE,
};

BoxPose box_pose(std::size_t box, Vec3 pivot, float t)
{
    const float ticks = 20.0f * t;
    const float bob = 0.15f * std::sin(1.8f * t);                    // the upper body breathes
    const float arm_out = 0.05f * std::cos(0.09f * ticks) + 0.05f;   // arms swing out and in
    const float arm_swing = 0.05f * std::sin(0.067f * ticks);
    const float nod = 0.03f * std::sin(1.7f * t);
    const float tilt = 0.02f * std::sin(0.8f * t);
    switch (box) {
    case HEAD:
    case HAT:
        return { { nod, 0, tilt }, { pivot.x, pivot.y - bob, pivot.z } };
    case RIGHT_ARM:
    case RIGHT_SLEEVE:
        return { { arm_swing, 0, arm_out }, { pivot.x, pivot.y - bob, pivot.z } };
    case LEFT_ARM:
    case LEFT_SLEEVE:
        return { { -arm_swing, 0, -arm_out }, { pivot.x, pivot.y - bob, pivot.z } };
    case RIGHT_LEG:
    case LEFT_LEG:
    case RIGHT_PANTS:
    case LEFT_PANTS:
        return { { 0, 0, 0 }, { pivot.x, pivot.y, 0.1f } };
    case CAPE:
        return { { -6.0f * DEGREE, 180.0f * DEGREE, 0 }, { 0, 0, 2 } };
    case BODY:
    case JACKET:
    default:
        return { { 0, 0, 0 }, pivot };
    }
}

struct Projection {
    float f;
    float centre_x, centre_y;
};

Projection projection(std::uint32_t width2, std::uint32_t height2)
{
    const float w = static_cast<float>(width2), h = static_cast<float>(height2);
    return { CAMERA_DISTANCE * std::min(w / VIEW_WIDTH, h / VIEW_HEIGHT), w / 2.0f, h / 2.0f };
}

ScreenVertex project(const Projection& p, Vec3 camera, TexCoord uv)
{
    const float r = 1.0f / camera.z;
    return { p.centre_x + camera.x * p.f / camera.z, p.centre_y - camera.y * p.f / camera.z, r, uv.u * r, uv.v * r };
}

// The texels a face can sample: its clamp range, as the rasterizer clamps (a range that runs
// backwards collapses onto its end).
struct TexelRange {
    std::int64_t first, last;
};

TexelRange texel_range(float start, float end, float scale, std::uint32_t size)
{
    const float last = end - CLAMP_MARGIN;
    const float low = start <= last ? start : last;
    const std::int64_t first_texel = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(low * scale)));
    const std::int64_t last_texel = std::min<std::int64_t>(std::int64_t(size) - 1, static_cast<std::int64_t>(std::trunc(last * scale)));
    return { first_texel, last_texel };
}

// What the alpha test leaves of the texels a face can sample.
enum class FaceTexels {
    None, // every one is cut: none of the face's pixels would be drawn
    Some,
    All, // none is cut and all lie in the texture: every pixel the face covers is drawn
};

FaceTexels face_texels(const SkinTexture& texture, float start_u, float start_v, float end_u, float end_v)
{
    const TexelRange columns = texel_range(start_u, end_u, texture.scale, texture.image.width);
    const TexelRange rows = texel_range(start_v, end_v, texture.scale, texture.image.height);
    if (columns.first > columns.last || rows.first > rows.last)
        return FaceTexels::None;
    std::size_t shown = 0;
    for (std::int64_t y = rows.first; y <= rows.last; ++y)
        for (std::int64_t x = columns.first; x <= columns.last; ++x)
            shown += texture.image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[3] > ALPHA_CUT;
    if (shown == 0)
        return FaceTexels::None;
    // A coordinate clamped into the rectangle may still fall outside a texture too small for
    // it, and there nothing is drawn.
    const float last_u = end_u - CLAMP_MARGIN, last_v = end_v - CLAMP_MARGIN;
    const bool inside = texture.scale > 0.0f && std::min(start_u, last_u) >= 0.0f && std::min(start_v, last_v) >= 0.0f
        && std::max(start_u, last_u) * texture.scale < static_cast<float>(texture.image.width)
        && std::max(start_v, last_v) * texture.scale < static_cast<float>(texture.image.height);
    const auto texels = static_cast<std::size_t>(columns.last - columns.first + 1) * static_cast<std::size_t>(rows.last - rows.first + 1);
    return inside && shown == texels ? FaceTexels::All : FaceTexels::Some;
}

} // namespace

// --- Pose ----------------------------------------------------------------------------------

std::array<PartTransform, BOX_COUNT> pose(const SkinModel& model)
{
    const Matrix turn = rotate_y(-model.turntable.yaw);
    std::array<PartTransform, BOX_COUNT> transforms;
    for (std::size_t i = 0; i < BOX_COUNT; ++i) {
        const BoxPose p = box_pose(i, model.specs[i].pivot, model.turntable.clock);
        transforms[i].rotation = turn * rotate_z(p.angles.z) * rotate_y(p.angles.y) * rotate_x(p.angles.x);
        transforms[i].offset = turn * p.pivot;
    }
    return transforms;
}

// --- Camera --------------------------------------------------------------------------------

Vec3 to_camera(Vec3 p)
{
    const float s = std::sin(CAMERA_TILT), c = std::cos(CAMERA_TILT);
    return { p.x, p.z * s - (p.y - LOOK_AT_Y) * c, (p.y - LOOK_AT_Y) * s + p.z * c + CAMERA_DISTANCE };
}

Vec3 normal_to_camera(Vec3 n)
{
    const float s = std::sin(CAMERA_TILT), c = std::cos(CAMERA_TILT);
    return { n.x, n.z * s - n.y * c, n.y * s + n.z * c };
}

// --- Projection and triangle setup ---------------------------------------------------------

namespace {

// One quad of the frame in camera space, and whether it faces the camera.
struct CameraQuad {
    std::array<Vec3, 4> corners;
    bool facing = false;
};

// The outer layer over each base box: the same box grown on every side, posed the same way.
constexpr std::pair<Box, Box> LAYERS[] = {
    { HEAD, HAT }, { BODY, JACKET }, { RIGHT_ARM, RIGHT_SLEEVE }, { LEFT_ARM, LEFT_SLEEVE },
    { RIGHT_LEG, RIGHT_PANTS }, { LEFT_LEG, LEFT_PANTS },
};

bool same_vector(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool same_pose(const PartTransform& a, const PartTransform& b)
{
    return same_vector(a.rotation[0], b.rotation[0]) && same_vector(a.rotation[1], b.rotation[1])
        && same_vector(a.rotation[2], b.rotation[2]) && same_vector(a.offset, b.offset);
}

// True when the outer box hides the inner one in this frame, so that no pixel of the inner
// box can be the one that stays. The outer box is the inner one grown by a margin on every
// side and posed alike, so it encloses it: the ray from the camera to any point of the inner
// box enters the outer box through one of the outer faces that face the camera, at least the
// margin nearer. When each of those faces shows a texel at every pixel it covers, that pixel
// holds the outer face or something nearer still, whatever the inner box drew there before.
// Faces turned away do not matter: the ray leaves through them behind the point. The seams
// between the outer faces' triangles are closed by the edge tolerance; tests compare frames
// drawn with and without the left-out box over whole turns.
bool layer_hides(const SkinModel& model, const std::array<PartTransform, BOX_COUNT>& transforms,
    const std::array<std::array<CameraQuad, 6>, BOX_COUNT>& quads, Box inner, Box outer)
{
    const ModelBox& a = model.specs[inner];
    const ModelBox& b = model.specs[outer];
    if (!(same_vector(a.origin, b.origin) && a.width == b.width && a.height == b.height && a.depth == b.depth
            && same_vector(a.pivot, b.pivot) && b.inflate > a.inflate && same_pose(transforms[inner], transforms[outer])))
        return false;
    for (std::size_t face = 0; face < 6; ++face) {
        if (!quads[outer][face].facing)
            continue;
        const TexturedQuad& quad = model.boxes[outer].quads[face];
        if (face_texels(model.texture, quad.uv[1].u, quad.uv[1].v, quad.uv[3].u, quad.uv[3].v) != FaceTexels::All)
            return false;
    }
    return true;
}

} // namespace

std::vector<ScreenTriangle> build_triangles(const SkinModel& model, std::uint32_t width2, std::uint32_t height2,
    HiddenBoxes hidden)
{
    const auto transforms = pose(model);
    const Projection projected = projection(width2, height2);

    std::array<std::array<CameraQuad, 6>, BOX_COUNT> quads;
    for (std::size_t i = 0; i < BOX_COUNT; ++i) {
        const PartTransform& m = transforms[i];
        for (std::size_t face = 0; face < 6; ++face) {
            const TexturedQuad& quad = model.boxes[i].quads[face];
            CameraQuad& camera = quads[i][face];
            Vec3 centre;
            for (std::size_t k = 0; k < 4; ++k) {
                camera.corners[k] = to_camera(m.rotation * quad.positions[k] + m.offset);
                centre = centre + camera.corners[k];
            }
            centre = { centre.x / 4.0f, centre.y / 4.0f, centre.z / 4.0f };
            // The camera sits at the origin of camera space: a face whose normal does not
            // point back towards it is turned away.
            camera.facing = dot(centre, normal_to_camera(m.rotation * quad.normal)) < 0.0f;
        }
    }
    std::array<bool, BOX_COUNT> drawn;
    drawn.fill(true);
    if (!model.cape)
        drawn[CAPE_BOX] = false;
    if (hidden == HiddenBoxes::Skip)
        for (auto [inner, outer] : LAYERS)
            if (layer_hides(model, transforms, quads, inner, outer))
                drawn[inner] = false;

    std::vector<ScreenTriangle> triangles;
    triangles.reserve(BOX_COUNT * 6 * 2);
    for (std::size_t i = 0; i < BOX_COUNT; ++i) {
        if (!drawn[i])
            continue;
        const SkinTexture* texture = i == CAPE_BOX ? &*model.cape : &model.texture;
        for (std::size_t face = 0; face < 6; ++face) {
            const TexturedQuad& quad = model.boxes[i].quads[face];
            const CameraQuad& camera = quads[i][face];
            if (!camera.facing)
                continue;
            if (face_texels(*texture, quad.uv[1].u, quad.uv[1].v, quad.uv[3].u, quad.uv[3].v) == FaceTexels::None)
                continue;

            ScreenTriangle triangle;
            triangle.texture = texture;
            triangle.start_u = quad.uv[1].u;
            triangle.start_v = quad.uv[1].v;
            triangle.end_u = quad.uv[3].u;
            triangle.end_v = quad.uv[3].v;
            triangle.shade = quad.shade;
            std::array<ScreenVertex, 4> screen;
            for (std::size_t k = 0; k < 4; ++k)
                screen[k] = project(projected, camera.corners[k], quad.uv[k]);
            // Split along the diagonal from corner 0 to corner 2.
            triangle.vertices = { screen[0], screen[1], screen[2] };
            triangles.push_back(triangle);
            triangle.vertices = { screen[0], screen[2], screen[3] };
            triangles.push_back(triangle);
        }
    }
    return triangles;
}

// --- Band rasterising ----------------------------------------------------------------------

unsigned band_count(std::optional<unsigned> processors)
{
    if (!processors || *processors == 0)
        return BANDS_WHEN_UNKNOWN;
    return std::min(*processors, MAX_BANDS);
}

std::optional<unsigned> online_processors()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count <= 0)
        return std::nullopt;
    return static_cast<unsigned>(std::min<long>(count, 1 << 16));
}

namespace {

// A vertex value interpolated with the barycentric weights: value2 + w0 (value0 - value2) +
// w1 (value1 - value2).
struct Interpolant {
    float base, by_w0, by_w1;
    Interpolant(float value0, float value1, float value2)
        : base(value2)
        , by_w0(value0 - value2)
        , by_w1(value1 - value2)
    {
    }
    float at(float w0, float w1) const { return base + w0 * by_w0 + w1 * by_w1; }
};

// Within one row, the columns start..start+count-1 where start + k * step >= EDGE_TOLERANCE
// may hold, with a pixel of margin for rounding: the exact test decides each pixel.
void narrow_run(float start, float step, float& first, float& last)
{
    if (step > 0.0f)
        first = std::max(first, (EDGE_TOLERANCE - start) / step - 1.0f);
    else if (step < 0.0f)
        last = std::min(last, (EDGE_TOLERANCE - start) / step + 1.0f);
    else if (start < EDGE_TOLERANCE)
        last = -1.0f;
}

} // namespace

namespace {

// trunc(clamp(channel * shade, 0, 255)) for every channel value, for the shade last asked for:
// the faces of one direction share their shade, so a band works most tables out only once.
struct ShadeTable {
    bool made = false;
    float shade = 0;
    std::array<std::uint8_t, 256> values {};

    const std::array<std::uint8_t, 256>& of(float wanted)
    {
        if (!made || shade != wanted) {
            for (unsigned channel = 0; channel < 256; ++channel)
                values[channel] = static_cast<std::uint8_t>(std::clamp(static_cast<float>(channel) * wanted, 0.0f, 255.0f));
            made = true;
            shade = wanted;
        }
        return values;
    }
};

void rasterize_shaded(RenderBand& band, const std::array<ScreenVertex, 3>& v, const SkinTexture& texture,
    float start_u, float start_v, float end_u, float end_v, float shade, ShadeTable& tables);

} // namespace

void rasterize_triangle(RenderBand& band, const std::array<ScreenVertex, 3>& v, const SkinTexture& texture,
    float start_u, float start_v, float end_u, float end_v, float shade)
{
    ShadeTable tables;
    rasterize_shaded(band, v, texture, start_u, start_v, end_u, end_v, shade, tables);
}

namespace {

// Barycentric weights w0, w1 (edge functions over g, twice the signed area), w2 = 1 - w0 - w1;
// along a row each changes by a constant amount per pixel.
struct Barycentrics {
    float x0, y0, x1, y1, x2, y2, g;
    float w0_dx, w1_dx, w2_dx;

    float w0(float px, float py) const { return ((x2 - x1) * (py - y1) - (y2 - y1) * (px - x1)) / g; }
    float w1(float px, float py) const { return ((x0 - x2) * (py - y2) - (y0 - y2) * (px - x2)) / g; }
};

// Triangle setup: none for a sliver without area (either winding is drawn).
std::optional<Barycentrics> barycentrics(const std::array<ScreenVertex, 3>& v)
{
    const float x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
    const float g = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (std::fabs(g) < DEGENERATE_AREA)
        return std::nullopt;
    const float w0_dx = -(y2 - y1) / g;
    const float w1_dx = -(y0 - y2) / g;
    return Barycentrics { x0, y0, x1, y1, x2, y2, g, w0_dx, w1_dx, -w0_dx - w1_dx };
}

// The pixels of the triangle's bounding box, cut to the buffer's width and the band's rows;
// first and last included.
struct PixelBox {
    std::uint32_t column_begin, column_end, row_begin, row_end;
};

std::optional<PixelBox> pixel_box(const RenderBand& band, const Barycentrics& b)
{
    const float first_x = std::ceil(std::min({ b.x0, b.x1, b.x2 }) - 0.5f);
    const float last_x = std::floor(std::max({ b.x0, b.x1, b.x2 }) - 0.5f);
    const float first_y = std::ceil(std::min({ b.y0, b.y1, b.y2 }) - 0.5f);
    const float last_y = std::floor(std::max({ b.y0, b.y1, b.y2 }) - 0.5f);
    if (band.row_count == 0 || band.row_width == 0)
        return std::nullopt;
    const float band_first = static_cast<float>(band.first_row);
    const float band_last = static_cast<float>(band.first_row + band.row_count - 1);
    const float width_last = static_cast<float>(band.row_width - 1);
    if (!(last_x >= 0.0f && first_x <= width_last && last_y >= band_first && first_y <= band_last))
        return std::nullopt;
    const PixelBox box { static_cast<std::uint32_t>(std::max(0.0f, first_x)), static_cast<std::uint32_t>(std::min(width_last, last_x)),
        static_cast<std::uint32_t>(std::max(band_first, first_y)), static_cast<std::uint32_t>(std::min(band_last, last_y)) };
    if (box.column_begin > box.column_end || box.row_begin > box.row_end)
        return std::nullopt;
    return box;
}

// The columns of the row at py that the triangle may cover: the box's, narrowed by each edge.
std::optional<std::pair<std::uint32_t, std::uint32_t>> row_run(const Barycentrics& b, const PixelBox& box, float py)
{
    const float box_px = static_cast<float>(box.column_begin) + 0.5f;
    const float box_w0 = b.w0(box_px, py);
    const float box_w1 = b.w1(box_px, py);
    float run_first = 0.0f, run_last = static_cast<float>(box.column_end - box.column_begin);
    narrow_run(box_w0, b.w0_dx, run_first, run_last);
    narrow_run(box_w1, b.w1_dx, run_first, run_last);
    narrow_run(1.0f - box_w0 - box_w1, b.w2_dx, run_first, run_last);
    if (!(run_first <= run_last))
        return std::nullopt;
    return std::pair { box.column_begin + static_cast<std::uint32_t>(std::ceil(run_first)),
        box.column_begin + static_cast<std::uint32_t>(run_last) };
}

// What a pixel of the triangle shows: its 1/depth, and the texel at its perspective-correct
// texture coordinate within the clamp rectangle.
struct Texturing {
    Interpolant inverse_depth, u_over_depth, v_over_depth;
    float start_u, start_v, max_u, max_v;
    float scale, width_limit, height_limit;
    std::uint32_t texture_width;
    const std::uint8_t* texels;

    // The clamp rectangle runs from (first_u, first_v) to (end_u, end_v).
    Texturing(const std::array<ScreenVertex, 3>& v, const SkinTexture& texture, float first_u, float first_v, float end_u,
        float end_v)
        : inverse_depth(v[0].r, v[1].r, v[2].r)
        , u_over_depth(v[0].ur, v[1].ur, v[2].ur)
        , v_over_depth(v[0].vr, v[1].vr, v[2].vr)
        , start_u(first_u)
        , start_v(first_v)
        , max_u(end_u - CLAMP_MARGIN)
        , max_v(end_v - CLAMP_MARGIN)
        , scale(texture.scale)
        , width_limit(static_cast<float>(texture.image.width))
        , height_limit(static_cast<float>(texture.image.height))
        , texture_width(texture.image.width)
        , texels(texture.image.pixels.data())
    {
    }

    // The texel at weights (w0, w1) of a pixel of 1/depth iz; none outside the texture or
    // where the texel is a hole.
    const std::uint8_t* texel(float w0, float w1, float iz) const
    {
        // min of max rather than std::clamp: a bottom face's rectangle runs upwards.
        const float u = std::min(std::max(u_over_depth.at(w0, w1) / iz, start_u), max_u);
        const float tv = std::min(std::max(v_over_depth.at(w0, w1) / iz, start_v), max_v);
        const float fx = u * scale, fy = tv * scale;
        if (!(fx >= 0.0f && fy >= 0.0f && fx < width_limit && fy < height_limit))
            return nullptr; // outside the texture: nothing
        // Both non-negative and in range: the integer conversion truncates.
        const std::size_t texel_index = static_cast<std::size_t>(static_cast<std::int32_t>(fy)) * texture_width
            + static_cast<std::size_t>(static_cast<std::int32_t>(fx));
        const std::uint8_t* found = texels + texel_index * 4;
        if (found[3] <= ALPHA_CUT)
            return nullptr; // a hole: what lies behind shows through
        return found;
    }
};

// One row of the triangle: the edge and depth tests, then the shaded texel.
void draw_row(RenderBand& band, std::uint32_t row, const Barycentrics& b, const PixelBox& box, const Texturing& texturing,
    const std::array<std::uint8_t, 256>& shaded)
{
    const float py = static_cast<float>(row) + 0.5f;
    const auto run = row_run(b, box, py);
    if (!run)
        return;
    const auto [first, last] = *run;

    // The weights at the run's first pixel centre, then stepped.
    const float px = static_cast<float>(first) + 0.5f;
    float w0 = b.w0(px, py);
    float w1 = b.w1(px, py);
    const std::size_t row_start = static_cast<std::size_t>(row - band.first_row) * band.row_width;
    float* const depth = band.depth.data() + row_start;
    std::uint8_t* const colour = band.colour.data() + row_start * 3;
    for (std::uint32_t column = first; column <= last; ++column, w0 += b.w0_dx, w1 += b.w1_dx) {
        const float w2 = 1.0f - w0 - w1;
        if (w0 < EDGE_TOLERANCE || w1 < EDGE_TOLERANCE || w2 < EDGE_TOLERANCE)
            continue;
        // Larger 1/depth is nearer; on a tie the earlier triangle stays.
        const float iz = texturing.inverse_depth.at(w0, w1);
        if (!(depth[column] < iz))
            continue;
        const std::uint8_t* texel = texturing.texel(w0, w1, iz);
        if (!texel)
            continue;
        depth[column] = iz;
        std::uint8_t* out = colour + static_cast<std::size_t>(column) * 3;
        out[0] = shaded[texel[0]];
        out[1] = shaded[texel[1]];
        out[2] = shaded[texel[2]];
    }
}

void rasterize_shaded(RenderBand& band, const std::array<ScreenVertex, 3>& v, const SkinTexture& texture,
    float start_u, float start_v, float end_u, float end_v, float shade, ShadeTable& tables)
{
    const std::optional<Barycentrics> weights = barycentrics(v);
    if (!weights)
        return;
    const std::optional<PixelBox> box = pixel_box(band, *weights);
    if (!box)
        return;
    const Texturing texturing(v, texture, start_u, start_v, end_u, end_v);
    const std::array<std::uint8_t, 256>& shaded = tables.of(shade);
    for (std::uint32_t row = box->row_begin; row <= box->row_end; ++row)
        draw_row(band, row, *weights, *box, texturing, shaded);
}

} // namespace

void rasterize_band(std::span<float> depth, std::span<std::uint8_t> colour, std::uint32_t row_width,
    std::uint32_t band_index, std::uint32_t rows_per_band, std::span<const ScreenTriangle> triangles)
{
    RenderBand band { depth, colour, row_width, band_index * rows_per_band,
        static_cast<std::uint32_t>(row_width == 0 ? 0 : depth.size() / row_width) };
    ShadeTable tables;
    for (const ScreenTriangle& t : triangles)
        rasterize_shaded(band, t.vertices, *t.texture, t.start_u, t.start_v, t.end_u, t.end_v, t.shade, tables);
}

namespace {

// Output rows first_row to end_row - 1 from their samples (below).
void downsample_rows(std::span<const float> depth, std::span<const std::uint8_t> colour, sys::RgbaImage& image,
    std::uint32_t first_row, std::uint32_t end_row);

} // namespace

void rasterize_on(BandPool& pool, std::span<float> depth, std::span<std::uint8_t> colour, std::uint32_t rows_per_band,
    std::uint32_t row_width, std::span<const ScreenTriangle> triangles, sys::RgbaImage* downsampled)
{
    if (row_width == 0 || rows_per_band == 0)
        return;
    const std::size_t rows = depth.size() / row_width;
    const auto band_total = static_cast<std::uint32_t>((rows + rows_per_band - 1) / rows_per_band);
    // Each band clears its rows, rasterises them and downsamples the output rows it holds whole.
    pool.run(band_total, [&](std::uint32_t index) {
        const std::size_t first_row = static_cast<std::size_t>(index) * rows_per_band;
        const std::size_t end_row = std::min(first_row + rows_per_band, rows);
        const auto depth_slice = depth.subspan(first_row * row_width, (end_row - first_row) * row_width);
        const auto colour_slice = colour.subspan(first_row * row_width * 3, (end_row - first_row) * row_width * 3);
        std::fill(depth_slice.begin(), depth_slice.end(), 0.0f);
        std::fill(colour_slice.begin(), colour_slice.end(), std::uint8_t(0));
        rasterize_band(depth_slice, colour_slice, row_width, index, rows_per_band, triangles);
        // The output rows whose two sample rows both lie in this band.
        if (downsampled)
            downsample_rows(depth, colour, *downsampled, static_cast<std::uint32_t>((first_row + 1) / 2),
                static_cast<std::uint32_t>(end_row / 2));
    });
    // With an odd number of rows per band, one output row straddles each boundary.
    if (downsampled && rows_per_band % 2 == 1)
        for (std::size_t boundary = rows_per_band; boundary < rows; boundary += rows_per_band)
            if (boundary % 2 == 1)
                downsample_rows(depth, colour, *downsampled, static_cast<std::uint32_t>(boundary / 2),
                    static_cast<std::uint32_t>(boundary / 2 + 1));
}

// --- The band pool -------------------------------------------------------------------------

BandPool::BandPool(unsigned bands)
{
    const unsigned threads = std::clamp(bands, 1u, MAX_BANDS) - 1;
    m_threads.reserve(threads);
    for (unsigned index = 0; index < threads; ++index) {
        auto thread = sys::try_start_thread([this, index] { serve(index); });
        if (!thread)
            break; // the bands of the threads missing run on the caller
        m_threads.push_back(std::move(*thread));
    }
}

BandPool::~BandPool()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_start.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void BandPool::serve(std::uint32_t index)
{
    std::uint64_t seen = 0;
    for (;;) {
        Call call = nullptr;
        const void* context = nullptr;
        {
            std::unique_lock guard(m_lock);
            m_start.wait(guard, [&] { return m_stopping || m_round != seen; });
            if (m_stopping)
                return;
            seen = m_round;
            // Only the first count - 1 bands of a round are the pool's.
            if (index + 1 >= m_count)
                continue;
            call = m_call;
            context = m_context;
        }
        call(context, index);
        bool last;
        {
            std::lock_guard guard(m_lock);
            last = --m_pending == 0;
        }
        if (last)
            m_done.notify_one();
    }
}

void BandPool::run_each(std::uint32_t count, Call call, const void* context)
{
    if (count == 0)
        return;
    const auto threads = static_cast<std::uint32_t>(m_threads.size());
    // Bands 0 .. on_pool - 1 go to the pool's threads; the rest, the last included, stay here.
    const std::uint32_t on_pool = std::min(count - 1, threads);
    if (on_pool > 0) {
        {
            std::lock_guard guard(m_lock);
            m_call = call;
            m_context = context;
            m_count = on_pool + 1;
            m_pending = on_pool;
            ++m_round;
        }
        m_start.notify_all();
    }
    for (std::uint32_t index = on_pool; index < count; ++index)
        call(context, index);
    if (on_pool > 0) {
        std::unique_lock guard(m_lock);
        m_done.wait(guard, [&] { return m_pending == 0; });
    }
}

// --- Downsampling --------------------------------------------------------------------------

namespace {

void downsample_rows(std::span<const float> depth, std::span<const std::uint8_t> colour, sys::RgbaImage& image,
    std::uint32_t first_row, std::uint32_t end_row)
{
    static constexpr std::uint8_t COVERAGE_ALPHA[5] = { 0, 64, 128, 191, 255 };
    const std::size_t width2 = static_cast<std::size_t>(image.width) * 2;
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        const float* depth_top = depth.data() + 2 * y * width2;
        const float* depth_bottom = depth_top + width2;
        const std::uint8_t* colour_top = colour.data() + 2 * y * width2 * 3;
        const std::uint8_t* colour_bottom = colour_top + width2 * 3;
        std::uint8_t* out = image.pixel(0, y);
        for (std::size_t sx = 0; sx < width2; sx += 2, out += 4) {
            // Stored depths are +0 or positive, so a pair of samples is empty exactly when its
            // bits are all zero: most of a frame is background and is passed over this way.
            std::uint64_t top_pair, bottom_pair;
            std::memcpy(&top_pair, depth_top + sx, sizeof top_pair);
            std::memcpy(&bottom_pair, depth_bottom + sx, sizeof bottom_pair);
            if ((top_pair | bottom_pair) == 0)
                continue;
            const unsigned covered = unsigned(depth_top[sx] > 0.0f) + unsigned(depth_top[sx + 1] > 0.0f)
                + unsigned(depth_bottom[sx] > 0.0f) + unsigned(depth_bottom[sx + 1] > 0.0f);
            for (std::size_t c = 0; c < 3; ++c) {
                // Samples nothing covered hold colour 0, so all four can be summed.
                const unsigned sum = colour_top[sx * 3 + c] + colour_top[sx * 3 + 3 + c] + colour_bottom[sx * 3 + c]
                    + colour_bottom[sx * 3 + 3 + c];
                // Constant divisors, so that no pixel pays for an integer division.
                switch (covered) {
                case 1: out[c] = static_cast<std::uint8_t>(sum); break;
                case 2: out[c] = static_cast<std::uint8_t>(sum / 2); break;
                case 3: out[c] = static_cast<std::uint8_t>(sum / 3); break;
                default: out[c] = static_cast<std::uint8_t>(sum / 4); break;
                }
            }
            out[3] = COVERAGE_ALPHA[covered];
        }
    }
}

} // namespace

sys::RgbaImage downsample(std::span<const float> depth, std::span<const std::uint8_t> colour, std::uint32_t width,
    std::uint32_t height)
{
    sys::RgbaImage image = sys::RgbaImage::blank(width, height);
    downsample_rows(depth, colour, image, 0, height);
    return image;
}

// --- The frame -----------------------------------------------------------------------------

FrameRenderer::FrameRenderer(unsigned bands)
    : m_bands(std::clamp(bands, 1u, MAX_BANDS))
    , m_pool(m_bands)
{
}

sys::RgbaImage FrameRenderer::render(const SkinModel& model, std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0)
        return sys::RgbaImage::blank(width, height);
    const std::uint32_t width2 = 2 * width, height2 = 2 * height;
    const std::vector<ScreenTriangle> triangles = build_triangles(model, width2, height2);
    const std::size_t samples = static_cast<std::size_t>(width2) * height2;
    // A much smaller frame than the last gives the memory back.
    if (m_depth.capacity() > 4 * samples + 4096) {
        m_depth = {};
        m_colour = {};
    }
    // Every band clears its own rows, so the buffers need no clearing here.
    m_depth.resize(samples);
    m_colour.resize(samples * 3);
    const std::uint32_t rows_per_band = (height2 + m_bands - 1) / m_bands;
    sys::RgbaImage image = sys::RgbaImage::blank(width, height);
    rasterize_on(m_pool, m_depth, m_colour, rows_per_band, width2, triangles, &image);
    return image;
}

} // namespace vexmor::skinview
