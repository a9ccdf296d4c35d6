#pragma once
// The game's bitmap font sheet, copied out of the client jar into the data directory so the
// nametag can be drawn in the game's own letters. Thread-safe (each call works on its own files).

#include <filesystem>
#include <string_view>

#include "sys/result.hpp"

namespace vexmor::nametag {

// The jar's entry holding the 128 x 128 glyph sheet (exact, case-sensitive name).
inline constexpr std::string_view FONT_SHEET_ENTRY = "assets/minecraft/textures/font/ascii.png";

// <data directory>/launcher/ascii.png. Pure path arithmetic.
[[nodiscard]] std::filesystem::path font_sheet_path();

// Copies the font sheet entry of the jar, unchanged, to font_sheet_path(). Failure: the file
// system's or the zip reader's text; "the jar has no font sheet (<why>)" when the entry is missing.
// Blocking.
[[nodiscard]] Result<void> extract_font_sheet(const std::filesystem::path& jar);

} // namespace vexmor::nametag
