#pragma once
// The element builders every window draws its controls from: the bevelled push button, the
// icon button, the selection box, labels, wizard paragraphs, the check box, the sign-in card
// panel, a vertical gradient, three hover styles, and the conversion of decoded pixels into a
// render image. The builders keep no state between frames. Main thread only (they build
// elements), except the colour sets, which are constants.

#include <array>
#include <cstdint>

namespace vexmor::widgets {

// Eight 0x00RRGGBB words, each drawn opaque:
//   0, 1  top and bottom of the upper half's gradient
//   2, 3  top and bottom of the lower half's gradient
//   4     1-pixel highlight along the top of the face
//   5     2-pixel shade along the bottom of the face
//   6     outline: the button's own background, seen as a 1-pixel frame around the face
//   7     label
// A hover set replaces every slot but 6 while the pointer is over the button.
struct ButtonColors {
    std::array<std::uint32_t, 8> slots;

    constexpr std::uint32_t operator[](std::size_t slot) const { return slots[slot]; }
};

inline constexpr ButtonColors PRIMARY_COLORS { { 0xE5561F, 0xCF4616, 0xB83C10, 0x96300B, 0xFF9A68, 0x6B2005, 0x0D0907, 0xFFFFFF } };
inline constexpr ButtonColors PRIMARY_HOVER_COLORS { { 0xF26A30, 0xDD5421, 0xC9481A, 0xA63A12, 0xFFC6A2, 0x7D2A0A, 0x0D0907, 0xFFFFA0 } };
inline constexpr ButtonColors SECONDARY_COLORS { { 0x574F4A, 0x49423E, 0x39332E, 0x2C2724, 0x7D7066, 0x1A1614, 0x090807, 0xEEE8DE } };
inline constexpr ButtonColors SECONDARY_HOVER_COLORS { { 0x956343, 0x7F553B, 0x6F4227, 0x5A3520, 0xFFB06A, 0x3A2212, 0x0D0907, 0xFFFFA0 } };
inline constexpr ButtonColors COMMUNITY_COLORS { { 0x7684FF, 0x5865F2, 0x4B57D8, 0x3B46B5, 0xAEB7FF, 0x29308F, 0x0D0907, 0xFFFFFF } };
inline constexpr ButtonColors COMMUNITY_HOVER_COLORS { { 0x8E9AFF, 0x6C79F6, 0x5D69E8, 0x4854C7, 0xD2D7FF, 0x343CA6, 0x0D0907, 0xFFFFFF } };
inline constexpr ButtonColors DISABLED_COLORS { { 0x2E2A27, 0x282523, 0x272421, 0x262321, 0x37322E, 0x1D1A18, 0x0C0B0A, 0x6F675F } };

} // namespace vexmor::widgets
