#pragma once
// Every colour the windows draw, each named once for what it is used for, so that a colour is
// changed in one place. Colours are 0x00RRGGBB words (widgets::color makes them opaque); the
// button sets are the push buttons' looks. Constants only: any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexmor::palette {

// Text.
inline constexpr std::uint32_t TEXT = 0xEEE8DE;            // body text on the dark surfaces
inline constexpr std::uint32_t TEXT_MUTED = 0x9A9086;      // secondary lines: taglines, hints
inline constexpr std::uint32_t TEXT_READ_ONLY = 0x7A7168;  // a field that cannot be changed
inline constexpr std::uint32_t TEXT_ERROR = 0xFF7B66;      // what went wrong
inline constexpr std::uint32_t TEXT_HOVER = 0xFFFFA0;      // a caption under the pointer
inline constexpr std::uint32_t TEXT_SUBTITLE = 0xD0D0D0;   // the line under the sign-in card's title
inline constexpr std::uint32_t TEXT_TAB = 0xB8AEA2;        // a tab that is not the selected one
inline constexpr std::uint32_t TEXT_NEWS_DATE = 0xC9BFB3;  // a news post's date
inline constexpr std::uint32_t TEXT_DISABLED = 0x6F675F;   // a disabled control's caption and chevron
inline constexpr std::uint32_t LINK = 0x8CC2FF;            // a link in the news
inline constexpr std::uint32_t LINK_HOVER = 0xC2DEFE;      // a link under the pointer
inline constexpr std::uint32_t BRIGHT = 0xFFFFFF;          // icons and captions on coloured faces, a nametag
inline constexpr std::uint32_t ACCENT = 0xD34516;          // the chosen account, a field under the pointer

// Surfaces and edges.
inline constexpr std::uint32_t WINDOW = 0x1D1A18;          // a window's background; a read-only field
inline constexpr std::uint32_t PANEL = 0x151211;           // the sign-in card, the bottom bar, the selected tab
inline constexpr std::uint32_t PLAYER_PANEL = 0x181413;    // the panel behind the player's skin
inline constexpr std::uint32_t SUNKEN = 0x090807;          // outlines, and the fill of fields and progress tracks
inline constexpr std::uint32_t BUTTON_EDGE = 0x0D0907;     // the outline of coloured buttons and a ticked box
inline constexpr std::uint32_t RULE = 0x3A332E;            // rules, a panel's highlight line, a read-only field's border
inline constexpr std::uint32_t FIELD_BORDER = 0x6B5F55;    // the border of a field that can be changed
inline constexpr std::uint32_t ROW_HOVER = 0x2A2420;       // a list row under the pointer
inline constexpr std::uint32_t DIVIDER = 0x2C2724;         // the player panel's edge; the foot of a tab
inline constexpr std::uint32_t TAB_TOP = 0x4B4440;         // the head of a tab that is not selected
inline constexpr std::uint32_t NAMETAG_PLATE = 0x000000;   // behind a nametag drawn as text, a quarter opaque

// Fills drawn as a vertical gradient, top then bottom.
inline constexpr std::uint32_t PROGRESS_TOP = 0xF26A30;    // a progress bar's fill
inline constexpr std::uint32_t PROGRESS_BOTTOM = 0xB83C10;
inline constexpr std::uint32_t TICK_TOP = 0xE5561F;        // a ticked check box
inline constexpr std::uint32_t TICK_BOTTOM = 0xA63A12;
inline constexpr std::uint32_t TAB_HOVER_TOP = 0x7F553B;   // a tab under the pointer
inline constexpr std::uint32_t TAB_HOVER_BOTTOM = 0x5A3520;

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

inline constexpr ButtonColors PRIMARY_COLORS { { TICK_TOP, 0xCF4616, PROGRESS_BOTTOM, 0x96300B, 0xFF9A68, 0x6B2005, BUTTON_EDGE, BRIGHT } };
inline constexpr ButtonColors PRIMARY_HOVER_COLORS { { PROGRESS_TOP, 0xDD5421, 0xC9481A, TICK_BOTTOM, 0xFFC6A2, 0x7D2A0A, BUTTON_EDGE, TEXT_HOVER } };
inline constexpr ButtonColors SECONDARY_COLORS { { 0x574F4A, 0x49423E, 0x39332E, DIVIDER, 0x7D7066, 0x1A1614, SUNKEN, TEXT } };
inline constexpr ButtonColors SECONDARY_HOVER_COLORS { { 0x956343, TAB_HOVER_TOP, 0x6F4227, TAB_HOVER_BOTTOM, 0xFFB06A, 0x3A2212, BUTTON_EDGE, TEXT_HOVER } };
inline constexpr ButtonColors COMMUNITY_COLORS { { 0x7684FF, 0x5865F2, 0x4B57D8, 0x3B46B5, 0xAEB7FF, 0x29308F, BUTTON_EDGE, BRIGHT } };
inline constexpr ButtonColors COMMUNITY_HOVER_COLORS { { 0x8E9AFF, 0x6C79F6, 0x5D69E8, 0x4854C7, 0xD2D7FF, 0x343CA6, BUTTON_EDGE, BRIGHT } };
inline constexpr ButtonColors DISABLED_COLORS { { 0x2E2A27, 0x282523, 0x272421, 0x262321, 0x37322E, WINDOW, 0x0C0B0A, TEXT_DISABLED } };

} // namespace vexmor::palette
