#pragma once
// The nametag above the skin preview: the player's name drawn the way the game draws it over a
// player's head, white pixel letters from the game's own 128 x 128 bitmap font on a translucent
// black strip. The font is not built in: it is copied out of the client jar into the data
// directory and loaded into a FontSheet, whose 256 glyph widths are measured from their ink.
// Thread-safe: pure functions over their arguments and their own files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sys/png.hpp"
#include "sys/result.hpp"

namespace vexmor::nametag {

// The jar's entry holding the 128 x 128 glyph sheet (exact, case-sensitive name).
inline constexpr std::string_view FONT_SHEET_ENTRY = "assets/minecraft/textures/font/ascii.png";
inline constexpr std::uint32_t FONT_SHEET_SIZE = 128;
// Glyph i is the 8 x 8 cell at ((i mod 16) * 8, (i div 16) * 8).
inline constexpr std::uint32_t GLYPH_SIZE = 8;
inline constexpr std::uint32_t SPACE_WIDTH = 4;

// The game font: the sheet (8-bit RGBA, straight alpha, exactly 128 x 128) and the advance width
// of every glyph in font pixels.
struct FontSheet {
    sys::RgbaImage image;
    std::array<std::uint32_t, 256> widths {};
};

// What a nametag image was drawn for; a different key means the image must be drawn again.
struct NametagKey {
    std::string text;
    std::uint32_t scale = 1; // device pixels per font pixel
    bool has_font = false;
    bool operator==(const NametagKey&) const = default;
};

// Strip and letter colours.
inline constexpr std::array<std::uint8_t, 4> STRIP_RGBA { 0, 0, 0, 64 };
inline constexpr std::array<std::uint8_t, 4> LETTER_RGBA { 255, 255, 255, 255 };

// <data directory>/launcher/ascii.png. Pure path arithmetic.
[[nodiscard]] std::filesystem::path font_sheet_path();

// Copies the font sheet entry of the jar, unchanged, to font_sheet_path(). Failure: the file
// system's or the zip reader's text; "the jar has no font sheet (<why>)" when the entry is missing.
// Blocking.
[[nodiscard]] Result<void> extract_font_sheet(const std::filesystem::path& jar);

// The sheet from font_sheet_path(), extracted from the client jar first when the copy is missing;
// none when the copy does not decode or is not 128 x 128. Blocking (small local files).
[[nodiscard]] std::optional<FontSheet> load_font_sheet();

// The sheet with its widths measured: 4 for the space, else the rightmost column holding a pixel
// of non-zero alpha plus 2, or 1 for a glyph without ink. The image must be 128 x 128.
[[nodiscard]] FontSheet measure_font_sheet(sys::RgbaImage image);

// The nearest whole number (halves away from zero) as an unsigned 32-bit count, saturating:
// negative values and NaN give 0.
[[nodiscard]] std::uint32_t nearest_count(float value);

// Device pixels per font pixel for a window scale factor: about 3 logical pixels, at least 1.
[[nodiscard]] std::uint32_t nametag_scale(float scale_factor);

// The UTF-8 bytes of player_name::shown(text, "...") as glyphs, one font pixel of strip around
// them on the left and top, two on the right (the last glyph's own blank column and one more):
// (2 + sum of widths) x 9 font pixels, each scale x scale device pixels; ink that a glyph puts
// beyond the strip's right edge (a space with ink past its fixed width, at the end) is left out.
[[nodiscard]] sys::RgbaImage render_nametag(std::string_view text, const FontSheet& sheet, std::uint32_t scale);

} // namespace vexmor::nametag
