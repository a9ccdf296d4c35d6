/*
 * Draws a player's name as a game-style nametag picture, using the game's bitmap font sheet.
 * load_font_sheet copies the sheet out of the client jar into the launcher folder when no copy is
 * there yet, decodes it, and passes it to measure_font_sheet, which records each glyph's advance
 * width from its ink. render_nametag adds those widths up to size a translucent strip. It then
 * paints each inked font pixel as a scale x scale white block, moving a cursor along by each
 * glyph's width.
 */
#include "headless/nametag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "headless/mc/files.hpp"
#include "headless/paths.hpp"
#include "headless/player_name.hpp"
#include "sys/files.hpp"
#include "sys/zip.hpp"

namespace vexmor::nametag {

namespace {

// A font pixel counts as ink when its alpha byte (index 3 of the RGBA quadruple) is non-zero,
// whatever its colour.
bool has_ink(const sys::RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    return image.pixel(x, y)[3] != 0;
}

// Scans columns right to left and stops at the first one holding ink. Example: glyph 65 has its
// cell at (8, 32); if its ink reaches column 4, the width is 6, five inked columns and one blank
// one.
std::uint32_t measure_glyph(const sys::RgbaImage& image, std::uint32_t glyph)
{
    if (glyph == ' ')
        return SPACE_WIDTH;
    const std::uint32_t left = (glyph % 16) * GLYPH_SIZE;
    const std::uint32_t top = (glyph / 16) * GLYPH_SIZE;
    for (std::uint32_t column = GLYPH_SIZE; column-- > 0;) {
        for (std::uint32_t row = 0; row < GLYPH_SIZE; ++row) {
            if (has_ink(image, left + column, top + row))
                return column + 2;
        }
    }
    // A glyph with no ink still moves the cursor by one font pixel.
    return 1;
}

// Clips at the picture's right and bottom edges: a block that runs past them is drawn only in
// part, and one that starts outside draws nothing.
void fill_block(sys::RgbaImage& picture, std::uint32_t x, std::uint32_t y, std::uint32_t size, const std::array<std::uint8_t, 4>& rgba)
{
    for (std::uint32_t row = y; row < y + size && row < picture.height; ++row) {
        for (std::uint32_t column = x; column < x + size && column < picture.width; ++column) {
            auto* p = picture.pixel(column, row);
            std::copy(rgba.begin(), rgba.end(), p);
        }
    }
}

} // namespace

std::filesystem::path font_sheet_path() { return paths::launcher_dir() / "ascii.png"; }

Result<void> extract_font_sheet(const std::filesystem::path& jar)
{
    sys::zip::Archive archive = TRY(sys::zip::Archive::open(jar));
    auto index = archive.find(FONT_SHEET_ENTRY);
    if (!index.ok())
        return error("the jar has no font sheet ({})", index.error_text());
    std::string bytes = TRY(archive.read(index.value()));
    const auto path = font_sheet_path();
    TRY(sys::create_dirs(path.parent_path()));
    // The preview may be reading the sheet while the build writes it: it must only ever find
    // the old sheet or the new one whole.
    return sys::replace_file(path, bytes);
}

std::optional<FontSheet> load_font_sheet()
{
    const auto jar = mc::client_jar_path();
    const auto copy = font_sheet_path();
    // Extracts only when no copy exists, so an existing copy is reused as it is. A failed
    // extraction shows up only as the read below failing.
    if (!sys::is_regular_file(copy) && sys::is_regular_file(jar))
        ignore_failure(extract_font_sheet(jar), "a sheet that is not there reads as none below");
    auto bytes = sys::read_file(copy);
    if (!bytes.ok())
        return std::nullopt;
    auto image = sys::png::decode(bytes.value());
    if (!image.ok() || image->width != FONT_SHEET_SIZE || image->height != FONT_SHEET_SIZE)
        return std::nullopt;
    return measure_font_sheet(image.release_value());
}

FontSheet measure_font_sheet(sys::RgbaImage image)
{
    FontSheet sheet;
    for (std::uint32_t glyph = 0; glyph < 256; ++glyph)
        sheet.widths[glyph] = measure_glyph(image, glyph);
    sheet.image = std::move(image);
    return sheet;
}

std::uint32_t nearest_count(float value)
{
    if (!(value > 0))
        return 0;
    float rounded = std::round(value);
    // The comparison is done in float, where the uint32 maximum rounds up to 2^32, so values at or
    // above it saturate instead of overflowing the cast.
    if (rounded >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t nametag_scale(float scale_factor)
{
    // Example: a factor of 2 gives round(6) = 6; a factor of 0.1 rounds 0.3 to 0, which is raised
    // to 1.
    return std::max<std::uint32_t>(nearest_count(scale_factor * 3), 1);
}

sys::RgbaImage render_nametag(std::string_view text, const FontSheet& sheet, std::uint32_t scale)
{
    // A name of megabytes would make a picture as wide as the name: only its shown part is
    // drawn, however long it is.
    const std::string shown = player_name::shown(text, player_name::GAME_FONT_ELLIPSIS);
    // Starting at 2 covers the left margin and the extra right column. The height of 9 is one
    // margin row plus the 8 glyph rows.
    std::uint32_t width = 2;
    for (unsigned char byte : shown)
        width += sheet.widths[byte];
    sys::RgbaImage picture = sys::RgbaImage::blank(width * scale, 9 * scale);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
        std::copy(STRIP_RGBA.begin(), STRIP_RGBA.end(), picture.pixels.data() + i);

    // Each glyph advances by its measured width, not GLYPH_SIZE, so ink past that width falls on
    // the next glyph's cells.
    std::uint32_t cursor = 1;
    for (unsigned char byte : shown) {
        const std::uint32_t left = (byte % 16) * GLYPH_SIZE;
        const std::uint32_t top = (byte / 16) * GLYPH_SIZE;
        for (std::uint32_t row = 0; row < GLYPH_SIZE; ++row) {
            for (std::uint32_t column = 0; column < GLYPH_SIZE; ++column) {
                if (has_ink(sheet.image, left + column, top + row))
                    fill_block(picture, (cursor + column) * scale, (1 + row) * scale, scale, LETTER_RGBA);
            }
        }
        cursor += sheet.widths[byte];
    }
    return picture;
}

} // namespace vexmor::nametag
