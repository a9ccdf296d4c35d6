/*
 * Tests that skin images of any size come out of normalise_skin_texture as a square texture in the
 * 64 x 64 layout, and that box_table and build_model produce the expected boxes, faces, cape and
 * turntable. Each texture test builds a source with numbered, runs it through
 * normalise_skin_texture and compares pixel by pixel, using in_base_layer to decide which expected
 * pixels get alpha 255 from opaque. The model tests read the classic and slim box tables and the
 * SkinModel that build_model returns, comparing geometry, texture coordinates and shades against
 * literal values.
 */
#include <gtest/gtest.h>

#include "headless/skinview/model.hpp"
#include "support/png_images.hpp"

using namespace vexmor;
using test::Rgba;

namespace {

// Every pixel a different colour, half of them translucent, so that a misplaced or missed copy
// shows.
sys::RgbaImage numbered(std::uint32_t width, std::uint32_t height)
{
    // Red is x and green is y, each cut to 8 bits, and alpha alternates 100 and 200 in a
    // checkerboard. A pixel copied to the wrong place or left uncopied therefore differs from its
    // expected value, and the base layer's forced alpha of 255 always changes the value.
    sys::RgbaImage image = sys::RgbaImage::blank(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            test::set_pixel(image, x, y,
                Rgba { std::uint8_t(x), std::uint8_t(y), std::uint8_t(x * 7 + y * 13), std::uint8_t((x + y) % 2 ? 100 : 200) });
    return image;
}

// Gives the value a base-layer pixel should have after normalisation: the source colour with alpha
// forced to 255.
Rgba opaque(Rgba colour)
{
    colour.a = 255;
    return colour;
}

// Divides the coordinates by scale to reach the 64 x 64 unit layout, then tests three rectangles:
// head (x < 32, rows 0 to 15), the whole band of rows 16 to 31, and x 16 to 47 from row 48 down.
// For example, (70, 40) at scale 2 becomes (35, 20), which is in the band, so it is base layer;
// (40, 10) at scale 1 is in the hat, so it is not.
bool in_base_layer(std::uint32_t x, std::uint32_t y, std::uint32_t scale)
{
    x /= scale;
    y /= scale;
    return (x < 32 && y < 16) || (y >= 16 && y < 32) || (x >= 16 && x < 48 && y >= 48);
}

} // namespace

TEST(SkinTextureNormalisation, SquareSkinsKeepTheirPixelsAndOnlyTheBaseLayerTurnsOpaque)
{
    for (std::uint32_t size : { 64u, 128u }) {
        const sys::RgbaImage source = numbered(size, size);
        const skinview::SkinTexture texture = skinview::normalise_skin_texture(source);
        ASSERT_EQ(texture.image.width, size);
        ASSERT_EQ(texture.image.height, size);
        // Integer division gives scale 1 for 64 and 2 for 128.
        EXPECT_EQ(texture.scale, float(size / 64));
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x) {
                Rgba expected = test::pixel_at(source, x, y);
                if (in_base_layer(x, y, size / 64))
                    expected = opaque(expected);
                ASSERT_EQ(test::pixel_at(texture.image, x, y), expected) << size << ": " << x << ", " << y;
            }
    }
    // The doubled rectangles of a 128 x 128 skin: the head's reaches column 63 and row 31.
    const skinview::SkinTexture big = skinview::normalise_skin_texture(numbered(128, 128));
    // At scale 2, (63, 31) maps to unit (31, 15), the head's last pixel, so it is opaque. (64, 31)
    // maps to (32, 15) in the hat, so it keeps the source alpha.
    EXPECT_EQ(test::pixel_at(big.image, 63, 31).a, 255);
    EXPECT_EQ(test::pixel_at(big.image, 64, 31).a, test::pixel_at(numbered(128, 128), 64, 31).a);
}

// A 64 x 32 skin keeps its upper half and gets the left leg and arm rectangles made by mirroring
// the right ones into rows 48 to 63.
TEST(SkinTextureNormalisation, OldHalfHeightSkinGetsMirroredLeftLimbs)
{
    const sys::RgbaImage source = numbered(64, 32);
    const skinview::SkinTexture texture = skinview::normalise_skin_texture(source);
    ASSERT_EQ(texture.image.width, 64u);
    ASSERT_EQ(texture.image.height, 64u);
    EXPECT_EQ(texture.scale, 1.0f);

    // The upper half is the source (the hat area has translucent pixels, so it stays).
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            Rgba expected = test::pixel_at(source, x, y);
            if (in_base_layer(x, y, 1))
                expected = opaque(expected);
            ASSERT_EQ(test::pixel_at(texture.image, x, y), expected) << x << ", " << y;
        }

    struct Case {
        const char* name;
        std::uint32_t x, y;
        Rgba expected;
    };
    // Copies are mirrored column by column, so destination x 20 to 23 takes source x 7 down to 4.
    // Pixels inside the base rectangle x 16 to 47 that no copy reaches are opaque black, and
    // outer-layer areas stay all zero.
    const Case cases[] = {
        { "left leg top, first column takes the source's last", 20, 48, opaque(test::pixel_at(source, 7, 16)) },
        { "left leg top, last column takes the source's first", 23, 48, opaque(test::pixel_at(source, 4, 16)) },
        { "left leg bottom", 24, 48, opaque(test::pixel_at(source, 11, 16)) },
        { "left leg outer side from the right leg's", 24, 52, opaque(test::pixel_at(source, 3, 20)) },
        { "left leg front", 20, 63, opaque(test::pixel_at(source, 7, 31)) },
        { "left leg inner side", 16, 52, opaque(test::pixel_at(source, 11, 20)) },
        { "left leg back", 31, 60, opaque(test::pixel_at(source, 12, 28)) },
        { "left arm top", 36, 48, opaque(test::pixel_at(source, 47, 16)) },
        { "left arm bottom", 43, 51, opaque(test::pixel_at(source, 48, 19)) },
        { "left arm front", 36, 52, opaque(test::pixel_at(source, 47, 20)) },
        { "left arm outer side", 40, 52, opaque(test::pixel_at(source, 43, 20)) },
        { "left arm inner side", 32, 52, opaque(test::pixel_at(source, 51, 20)) },
        { "left arm back", 47, 63, opaque(test::pixel_at(source, 52, 31)) },
        { "base rectangle where no copy landed", 16, 48, Rgba { 0, 0, 0, 255 } },
        { "base rectangle's last corner without copy", 47, 48, Rgba { 0, 0, 0, 255 } },
        { "left pants stay empty", 0, 48, Rgba {} },
        { "jacket area stays empty", 20, 40, Rgba {} },
        { "left sleeve stays empty", 52, 56, Rgba {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::pixel_at(texture.image, c.x, c.y), c.expected) << c.name;
}

TEST(SkinTextureNormalisation, OpaqueHatAreaOfAnOldSkinIsCleared)
{
    // Every pixel has alpha 128, and the test expects the whole hat area x 32 to 63, rows 0 to 15,
    // to be cleared to zero, while head pixel (31, 0) only gets alpha 255.
    sys::RgbaImage fully_opaque = test::filled_image(64, 32, { 10, 20, 30, 128 });
    skinview::SkinTexture cleared = skinview::normalise_skin_texture(fully_opaque);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 32; x < 64; ++x)
            ASSERT_EQ(test::pixel_at(cleared.image, x, y), Rgba {}) << x << ", " << y;
    EXPECT_EQ(test::pixel_at(cleared.image, 31, 0), (Rgba { 10, 20, 30, 255 }));

    sys::RgbaImage one_translucent = fully_opaque;
    // A single hat pixel at alpha 127 is enough for the whole hat area to be kept unchanged.
    test::set_pixel(one_translucent, 63, 15, { 1, 2, 3, 127 });
    skinview::SkinTexture kept = skinview::normalise_skin_texture(one_translucent);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 32; x < 64; ++x)
            ASSERT_EQ(test::pixel_at(kept.image, x, y), test::pixel_at(one_translucent, x, y)) << x << ", " << y;
}

// Old skins at 2 and 3 times the size become 128 x 128 and 192 x 192, and every rectangle offset
// and size is multiplied by scale.
TEST(SkinTextureNormalisation, LargerOldSkinsScaleEveryRectangle)
{
    for (std::uint32_t scale : { 2u, 3u }) {
        const sys::RgbaImage source = numbered(64 * scale, 32 * scale);
        const skinview::SkinTexture texture = skinview::normalise_skin_texture(source);
        ASSERT_EQ(texture.image.width, 64 * scale);
        ASSERT_EQ(texture.image.height, 64 * scale);
        EXPECT_EQ(texture.scale, float(scale));
        // Left leg top: unit rectangle 4, 16 (4 x 4) mirrored to 20, 48.
        for (std::uint32_t c = 0; c < 4 * scale; ++c)
            EXPECT_EQ(test::pixel_at(texture.image, 20 * scale + c, 48 * scale + 1),
                opaque(test::pixel_at(source, 4 * scale + 4 * scale - 1 - c, 16 * scale + 1)))
                << scale << ": column " << c;
        // At scale 2 the first of these is (32, 96), the first pixel of the left-limb base
        // rectangle, which gets no copy and is opaque black. One pixel to its left is left pants
        // and stays zero, as does x 96, which is the left sleeve.
        EXPECT_EQ(test::pixel_at(texture.image, 16 * scale, 48 * scale), (Rgba { 0, 0, 0, 255 }));
        EXPECT_EQ(test::pixel_at(texture.image, 16 * scale - 1, 48 * scale), Rgba {});
        EXPECT_EQ(test::pixel_at(texture.image, 48 * scale, 48 * scale), Rgba {});
    }
}

// Sizes that are neither 64 wide nor a multiple of the layout are resampled to 64 x 64 at scale 1.
// The cases fit source = floor((x + 0.5) * width / 64): for 100 x 50, (63, 47) gives 63.5 * 100 /
// 64 = 99.2 and 47.5 * 50 / 64 = 37.1, so the source is (99, 37).
TEST(SkinTextureNormalisation, OddSizesAreResizedToTheBaseLayout)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint32_t x, y;                 // a texture pixel outside the base layer
        std::uint32_t source_x, source_y;   // the source pixel it must hold
    };
    const Case cases[] = {
        { "65 x 65", 65, 65, 63, 63, 64, 64 },
        { "65 x 65, first pixel of the hat", 65, 65, 32, 0, 33, 0 },
        { "64 x 48", 64, 48, 50, 40, 50, 30 },
        { "100 x 50", 100, 50, 63, 47, 99, 37 },
        { "32 x 32, pixels doubled", 32, 32, 40, 40, 20, 20 },
        { "32 x 32, second copy", 32, 32, 41, 41, 20, 20 },
    };
    for (const auto& c : cases) {
        const sys::RgbaImage source = numbered(c.width, c.height);
        const skinview::SkinTexture texture = skinview::normalise_skin_texture(source);
        ASSERT_EQ(texture.image.width, 64u) << c.name;
        ASSERT_EQ(texture.image.height, 64u) << c.name;
        EXPECT_EQ(texture.scale, 1.0f) << c.name;
        // Compared without opaque because each chosen pixel lies outside the base layer.
        EXPECT_EQ(test::pixel_at(texture.image, c.x, c.y), test::pixel_at(source, c.source_x, c.source_y)) << c.name;
    }
}

// An empty image still yields a 64 x 64 texture: base rectangles opaque black, everything else
// zero.
TEST(SkinTextureNormalisation, EmptySkinBecomesOpaqueBlackBaseLayer)
{
    const skinview::SkinTexture texture = skinview::normalise_skin_texture(sys::RgbaImage {});
    ASSERT_EQ(texture.image.width, 64u);
    ASSERT_EQ(texture.image.height, 64u);
    EXPECT_EQ(texture.scale, 1.0f);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(test::pixel_at(texture.image, x, y), in_base_layer(x, y, 1) ? (Rgba { 0, 0, 0, 255 }) : Rgba {}) << x << ", " << y;
}

TEST(PlayerModel, SlimArmsChangeOnlyTheFourArmBoxes)
{
    // Indices 2, 3, 9 and 10 are taken as the arm boxes; in the classic table arms are 4 wide with
    // pivot y 2, and slim arms are 3 wide with pivot y 2.5.
    const auto classic = skinview::box_table(skinview::Arms::Classic);
    const auto slim = skinview::box_table(skinview::Arms::Slim);
    for (std::size_t i = 0; i < skinview::BOX_COUNT; ++i) {
        const bool arm = i == 2 || i == 3 || i == 9 || i == 10;
        EXPECT_EQ(slim[i].width, arm ? 3 : classic[i].width) << i;
        EXPECT_EQ(classic[i].width, arm ? 4 : classic[i].width) << i;
        EXPECT_EQ(slim[i].pivot.y, arm ? 2.5f : classic[i].pivot.y) << i;
        // Only boxes 2 and 10 move their origin x, from -3 to -2; box 10 is the outer layer of box
        // 2.
        EXPECT_EQ(slim[i].origin.x, (i == 2 || i == 10) ? -2.0f : classic[i].origin.x) << i;
        EXPECT_EQ(slim[i].u, classic[i].u) << i;
        EXPECT_EQ(slim[i].inflate, classic[i].inflate) << i;
    }
    EXPECT_EQ(classic[2].origin.x, -3.0f);
    EXPECT_EQ(classic[2].pivot.y, 2.0f);
}

TEST(PlayerModel, OuterLayersShareTheirInnerBoxesGeometry)
{
    const auto boxes = skinview::box_table(skinview::Arms::Classic);
    struct Case {
        std::size_t layer, inner;
        std::int32_t u, v;
        float inflate;
    };
    // Each outer-layer box (6 to 11) names its inner box and its own texture offset; the hat is
    // inflated by 0.5 and the other layers by 0.25.
    const Case cases[] = {
        { 6, 0, 32, 0, 0.5f }, { 7, 5, 0, 48, 0.25f }, { 8, 4, 0, 32, 0.25f },
        { 9, 3, 48, 48, 0.25f }, { 10, 2, 40, 32, 0.25f }, { 11, 1, 16, 32, 0.25f },
    };
    for (const auto& c : cases) {
        const auto& layer = boxes[c.layer];
        const auto& inner = boxes[c.inner];
        EXPECT_EQ(layer.u, c.u) << c.layer;
        EXPECT_EQ(layer.v, c.v) << c.layer;
        EXPECT_EQ(layer.inflate, c.inflate) << c.layer;
        EXPECT_EQ(layer.origin.x, inner.origin.x) << c.layer;
        EXPECT_EQ(layer.origin.y, inner.origin.y) << c.layer;
        EXPECT_EQ(layer.width, inner.width) << c.layer;
        EXPECT_EQ(layer.height, inner.height) << c.layer;
        EXPECT_EQ(layer.pivot.x, inner.pivot.x) << c.layer;
    }
}

TEST(PlayerModel, FacesCarryTheirCornersTextureRectanglesAndShades)
{
    skinview::SkinModel model = skinview::build_model({ sys::RgbaImage::blank(64, 64), std::nullopt, false });
    // Head front (-Z): corners 1, 0, 3, 2.
    const skinview::TexturedQuad& front = model.boxes[0].quads[4];
    const float positions[4][3] = { { 4, -8, -4 }, { -4, -8, -4 }, { -4, 0, -4 }, { 4, 0, -4 } };
    const float uv[4][2] = { { 16, 8 }, { 8, 8 }, { 8, 16 }, { 16, 16 } };
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(front.positions[k].x, positions[k][0]) << k;
        EXPECT_EQ(front.positions[k].y, positions[k][1]) << k;
        EXPECT_EQ(front.positions[k].z, positions[k][2]) << k;
        EXPECT_EQ(front.uv[k].u, uv[k][0]) << k;
        EXPECT_EQ(front.uv[k].v, uv[k][1]) << k;
    }
    EXPECT_EQ(front.normal.z, -1.0f);
    EXPECT_EQ(front.shade, 0.85f);

    // The hat is inflated by half a unit on every side; its texture rectangle is not.
    const skinview::TexturedQuad& hat_front = model.boxes[6].quads[4];
    // The first corner (4, -8, -4) pushed outward by 0.5 on each axis, while the hat's texture
    // starts at u 40, v 8.
    EXPECT_EQ(hat_front.positions[0].x, 4.5f);
    EXPECT_EQ(hat_front.positions[0].y, -8.5f);
    EXPECT_EQ(hat_front.positions[0].z, -4.5f);
    EXPECT_EQ(hat_front.uv[1].u, 40.0f);
    EXPECT_EQ(hat_front.uv[1].v, 8.0f);

    // The bottom face's texture runs upwards: start v 8 below end v 0.
    const skinview::TexturedQuad& bottom = model.boxes[0].quads[3];
    EXPECT_EQ(bottom.uv[1].u, 16.0f);
    EXPECT_EQ(bottom.uv[1].v, 8.0f);
    EXPECT_EQ(bottom.uv[3].u, 24.0f);
    EXPECT_EQ(bottom.uv[3].v, 0.0f);
    EXPECT_EQ(bottom.shade, 0.55f);

    // Shades by quad index for box 1: quads 0 and 1 at 0.7, quad 2 at 1.0, quad 3 (bottom) at
    // 0.55, quads 4 and 5 at 0.85.
    const float shades[6] = { 0.7f, 0.7f, 1.0f, 0.55f, 0.85f, 0.85f };
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(model.boxes[1].quads[f].shade, shades[f]) << f;
}

TEST(PlayerModel, CapeKeepsItsImageAndGetsAScaleFromItsWidth)
{
    struct Case {
        std::uint32_t width, height;
        float scale;
    };
    // Widths up to 64 give scale 1, 128 gives 2 and 200 gives 3, so even a 10 x 5 cape gets scale
    // 1.
    const Case cases[] = { { 22, 17, 1 }, { 64, 32, 1 }, { 128, 64, 2 }, { 200, 17, 3 }, { 10, 5, 1 } };
    for (const auto& c : cases) {
        sys::RgbaImage cape = numbered(c.width, c.height);
        skinview::SkinModel model = skinview::build_model({ sys::RgbaImage::blank(64, 64), cape, false });
        ASSERT_TRUE(model.cape) << c.width;
        EXPECT_EQ(model.cape->scale, c.scale) << c.width;
        EXPECT_EQ(model.cape->image, cape) << c.width;
    }
    skinview::SkinModel without = skinview::build_model({ sys::RgbaImage::blank(64, 64), std::nullopt, false });
    EXPECT_FALSE(without.cape);
    // Box 12 is the cape box.
    EXPECT_EQ(without.boxes[12].quads[4].positions[0].x, 5.0f) << "the cape box is built even without a cape";
}

TEST(PlayerModel, TurntableStartsAtRest)
{
    skinview::SkinModel model = skinview::build_model({ sys::RgbaImage::blank(64, 64), std::nullopt, true });
    EXPECT_EQ(model.turntable.clock, 0.0f);
    EXPECT_EQ(model.turntable.accumulator, 0.0f);
    EXPECT_EQ(model.turntable.pending_dx, 0.0f);
    // 0.43633232 is 25 degrees in radians (25 * 0.017453292).
    EXPECT_EQ(model.turntable.yaw, 0.43633232f);
    EXPECT_EQ(model.turntable.velocity, 0.0f);
    EXPECT_EQ(model.turntable.idle, 3.0f);
    // The third field of the input is true here, which the test expects to give slim arm box 2 a
    // width of 3.
    EXPECT_EQ(model.specs[2].width, 3) << "slim";
}
