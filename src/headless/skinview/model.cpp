// The player model (box table, face templates, skin texture normalisation) and the turntable.
// The rasterizer lives in raster.cpp.

#include "headless/skinview/model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexmor::skinview {

// --- Model ---------------------------------------------------------------------------------

std::array<ModelBox, BOX_COUNT> box_table(Arms arms)
{
    const bool slim = arms == Arms::Slim;
    const float a = slim ? -2.0f : -3.0f;       // right arm's origin x
    const std::int32_t w = slim ? 3 : 4;        // arm width
    const float p = slim ? 2.5f : 2.0f;         // shoulder pivot height

    auto row = [](std::int32_t u, std::int32_t v, Vec3 origin, std::int32_t width, std::int32_t height,
                   std::int32_t depth, float inflate, Vec3 pivot) {
        return ModelBox { u, v, origin, width, height, depth, inflate, pivot };
    };
    const ModelBox head = row(0, 0, { -4, -8, -4 }, 8, 8, 8, 0, { 0, 0, 0 });
    const ModelBox body = row(16, 16, { -4, 0, -2 }, 8, 12, 4, 0, { 0, 0, 0 });
    const ModelBox right_arm = row(40, 16, { a, -2, -2 }, w, 12, 4, 0, { -5, p, 0 });
    const ModelBox left_arm = row(32, 48, { -1, -2, -2 }, w, 12, 4, 0, { 5, p, 0 });
    const ModelBox right_leg = row(0, 16, { -2, 0, -2 }, 4, 12, 4, 0, { -1.9f, 12, 0 });
    const ModelBox left_leg = row(16, 48, { -2, 0, -2 }, 4, 12, 4, 0, { 1.9f, 12, 0 });

    // An outer layer: the inner box's geometry, grown, with its own texture rectangle.
    auto layer = [](ModelBox inner, std::int32_t u, std::int32_t v, float inflate) {
        inner.u = u;
        inner.v = v;
        inner.inflate = inflate;
        return inner;
    };
    return {
        head,
        body,
        right_arm,
        left_arm,
        right_leg,
        left_leg,
        layer(head, 32, 0, 0.5f),
        layer(left_leg, 0, 48, 0.25f),
        layer(right_leg, 0, 32, 0.25f),
        layer(left_arm, 48, 48, 0.25f),
        layer(right_arm, 40, 32, 0.25f),
        layer(body, 16, 32, 0.25f),
        row(0, 0, { -5, 0, -1 }, 10, 16, 1, 0, { 0, 0, 0 }),
    };
}

std::array<BoxFace, 6> face_templates(const ModelBox& box)
{
    const float u = static_cast<float>(box.u), v = static_cast<float>(box.v);
    const float w = static_cast<float>(box.width), h = static_cast<float>(box.height), d = static_cast<float>(box.depth);
    return { {
        { { 5, 1, 2, 6 }, u + d + w, v + d, u + 2 * d + w, v + d + h, { 1, 0, 0 }, 0.7f },
        { { 0, 4, 7, 3 }, u, v + d, u + d, v + d + h, { -1, 0, 0 }, 0.7f },
        { { 5, 4, 0, 1 }, u + d, v, u + d + w, v + d, { 0, -1, 0 }, 1.0f },
        { { 2, 3, 7, 6 }, u + d + w, v + d, u + d + 2 * w, v, { 0, 1, 0 }, 0.55f },
        { { 1, 0, 3, 2 }, u + d, v + d, u + d + w, v + d + h, { 0, 0, -1 }, 0.85f },
        { { 4, 5, 6, 7 }, u + 2 * d + w, v + d, u + 2 * d + 2 * w, v + d + h, { 0, 0, 1 }, 0.85f },
    } };
}

std::array<Vec3, 8> box_corners(const ModelBox& box)
{
    const float x0 = box.origin.x - box.inflate, x1 = box.origin.x + static_cast<float>(box.width) + box.inflate;
    const float y0 = box.origin.y - box.inflate, y1 = box.origin.y + static_cast<float>(box.height) + box.inflate;
    const float z0 = box.origin.z - box.inflate, z1 = box.origin.z + static_cast<float>(box.depth) + box.inflate;
    return { {
        { x0, y0, z0 }, { x1, y0, z0 }, { x1, y1, z0 }, { x0, y1, z0 },
        { x0, y0, z1 }, { x1, y0, z1 }, { x1, y1, z1 }, { x0, y1, z1 },
    } };
}

TexturedQuad face_quad(const BoxFace& face, const std::array<Vec3, 8>& corners)
{
    TexturedQuad quad;
    for (std::size_t k = 0; k < 4; ++k)
        quad.positions[k] = corners[face.corners[k]];
    quad.uv = { { { face.end_u, face.start_v }, { face.start_u, face.start_v }, { face.start_u, face.end_v },
        { face.end_u, face.end_v } } };
    quad.normal = face.normal;
    quad.shade = face.shade;
    return quad;
}

namespace {

// A rectangle in units of the skin layout; multiplied by the texture's scale to give pixels.
struct UnitRect {
    std::uint32_t x, y, width, height;
};

struct MirroredCopy {
    UnitRect source;
    std::uint32_t to_x, to_y;
};

// Old 2:1 skins have one leg and one arm; the new layout's left limbs are these mirrored copies.
constexpr MirroredCopy LEFT_LIMB_COPIES[] = {
    { { 4, 16, 4, 4 }, 20, 48 },
    { { 8, 16, 4, 4 }, 24, 48 },
    { { 0, 20, 4, 12 }, 24, 52 },
    { { 4, 20, 4, 12 }, 20, 52 },
    { { 8, 20, 4, 12 }, 16, 52 },
    { { 12, 20, 4, 12 }, 28, 52 },
    { { 44, 16, 4, 4 }, 36, 48 },
    { { 48, 16, 4, 4 }, 40, 48 },
    { { 40, 20, 4, 12 }, 40, 52 },
    { { 44, 20, 4, 12 }, 36, 52 },
    { { 48, 20, 4, 12 }, 32, 52 },
    { { 52, 20, 4, 12 }, 44, 52 },
};

// The base layer (head, body, right limbs, left limbs) is never see-through.
constexpr UnitRect OPAQUE_BASE[] = {
    { 0, 0, 32, 16 },
    { 0, 16, 64, 16 },
    { 16, 48, 32, 16 },
};

sys::RgbaImage convert_half_height(const sys::RgbaImage& source, std::uint32_t scale)
{
    const std::uint32_t w = source.width;
    sys::RgbaImage image = sys::RgbaImage::blank(w, w);
    std::memcpy(image.pixels.data(), source.pixels.data(), source.pixels.size());

    // Old skins often filled the unused hat area with an opaque colour; a hat that hides the
    // whole head cannot have been meant.
    bool hat_opaque = true;
    for (std::uint32_t y = 0; y < w / 4 && hat_opaque; ++y)
        for (std::uint32_t x = w / 2; x < w; ++x)
            if (source.pixel(x, y)[3] < 128) {
                hat_opaque = false;
                break;
            }
    if (hat_opaque)
        for (std::uint32_t y = 0; y < w / 4; ++y)
            std::memset(image.pixel(w / 2, y), 0, static_cast<std::size_t>(w / 2) * 4);

    for (const MirroredCopy& copy : LEFT_LIMB_COPIES) {
        const std::uint32_t sx = copy.source.x * scale, sy = copy.source.y * scale;
        const std::uint32_t width = copy.source.width * scale, height = copy.source.height * scale;
        for (std::uint32_t row = 0; row < height; ++row)
            for (std::uint32_t c = 0; c < width; ++c)
                std::memcpy(image.pixel(copy.to_x * scale + c, copy.to_y * scale + row),
                    image.pixel(sx + width - 1 - c, sy + row), 4);
    }
    return image;
}

} // namespace

SkinTexture normalise_skin_texture(sys::RgbaImage image)
{
    const std::uint32_t w = image.width, h = image.height;
    SkinTexture texture;
    std::uint32_t scale = 1;
    const bool layout_width = w >= 64 && w % 64 == 0;
    if (layout_width && h == w) {
        scale = w / 64;
        texture.image = std::move(image);
    } else if (layout_width && h == w / 2) {
        scale = w / 64;
        texture.image = convert_half_height(image, scale);
    } else if (w == 0 || h == 0) {
        texture.image = sys::RgbaImage::blank(64, 64);
    } else {
        texture.image = sys::png::resize_nearest(image, 64, 64);
    }
    texture.scale = static_cast<float>(scale);

    for (const UnitRect& rect : OPAQUE_BASE)
        for (std::uint32_t y = rect.y * scale; y < (rect.y + rect.height) * scale; ++y)
            for (std::uint32_t x = rect.x * scale; x < (rect.x + rect.width) * scale; ++x)
                texture.image.pixel(x, y)[3] = 255;
    return texture;
}

SkinModel build_model(skins::PlayerSkin skin)
{
    SkinModel model;
    model.specs = box_table(skin.slim ? Arms::Slim : Arms::Classic);
    for (std::size_t i = 0; i < BOX_COUNT; ++i) {
        const auto corners = box_corners(model.specs[i]);
        const auto faces = face_templates(model.specs[i]);
        for (std::size_t f = 0; f < faces.size(); ++f)
            model.boxes[i].quads[f] = face_quad(faces[f], corners);
    }
    model.texture = normalise_skin_texture(std::move(skin.skin));
    if (skin.cape) {
        const float scale = std::max(1.0f, std::floor(static_cast<float>(skin.cape->width) / 64.0f));
        model.cape = SkinTexture { std::move(*skin.cape), scale };
    }
    model.turntable = Turntable {};
    return model;
}

// --- Turntable -----------------------------------------------------------------------------

namespace {

constexpr float STEP = 0.008333334f;            // 1/120 s
constexpr float DRAG_GAIN = 0.013962635f;       // 0.8 degrees per pixel
constexpr float DRAG_SMOOTHING = 0.18806368f;   // 1 - e^(-25/120)
constexpr float SPIN_DECAY = 0.97938216f;       // e^(-2.5/120)
constexpr float RETURN_GAIN = 0.009950161f;     // 1 - e^(-1.2/120)
constexpr float REST_ANGLE = 0.43633232f;       // 25 degrees
constexpr float FULL_TURN = 6.2831855f;         // 2 pi
constexpr float RETURN_DELAY = 3.0f;
constexpr float MAX_STEP_INPUT = 30.0f;

float wrap(float angle) { return angle - std::round(angle / FULL_TURN) * FULL_TURN; }

float finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0f; }

// How close to a whole step a remainder must be to count as one, as a fraction of a step.
constexpr float STEP_ROUNDING = 1e-3f;

std::uint32_t saturating_count(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 4294967296.0f)
        return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}

} // namespace

void step_turntable(Turntable& t, bool dragging, float dt, float dx)
{
    t.accumulator += std::clamp(finite_or_zero(dt), 0.0f, MAX_STEP_INPUT);
    t.pending_dx += finite_or_zero(dx);
    // 1/120 rounds up in single precision, so the plain quotient falls a hair short of whole
    // steps (0.25 s would give 29.999998): a remainder within rounding of a full step is one.
    std::uint32_t n = saturating_count(t.accumulator / STEP);
    if (n < UINT32_MAX && t.accumulator - static_cast<float>(n) * STEP >= STEP * (1.0f - STEP_ROUNDING))
        ++n;
    t.accumulator = std::max(0.0f, t.accumulator - static_cast<float>(n) * STEP);
    if (n == 0)
        return;

    if (dragging) {
        // The distance is spread evenly over this call's steps; the velocity follows the drag
        // speed with a time constant of 1/25 s so that a release keeps the figure spinning.
        t.idle = 0;
        for (std::uint32_t k = n; k >= 1; --k) {
            const float take = t.pending_dx / static_cast<float>(k);
            t.pending_dx -= take;
            t.clock += STEP;
            const float d = take * DRAG_GAIN;
            t.yaw += d;
            t.velocity += (d / STEP - t.velocity) * DRAG_SMOOTHING;
            t.yaw = wrap(t.yaw);
        }
        return;
    }
    for (std::uint32_t k = n; k >= 1; --k) {
        t.idle += STEP;
        t.yaw += t.velocity * STEP;
        t.velocity *= SPIN_DECAY;
        if (t.idle > RETURN_DELAY)
            t.yaw += wrap(REST_ANGLE - t.yaw) * RETURN_GAIN; // the shorter way back
        // Movement that arrived without the button held is used up without turning the figure.
        t.pending_dx -= t.pending_dx / static_cast<float>(k);
        t.clock += STEP;
        t.yaw = wrap(t.yaw);
    }
}

} // namespace vexmor::skinview
