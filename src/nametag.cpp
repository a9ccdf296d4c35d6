/*
 * Copies the game's font sheet entry, byte for byte, out of a client jar into the data directory's
 * launcher folder, creating that folder first.
 */
#include "nametag.hpp"

#include "paths.hpp"
#include "sys/files.hpp"
#include "sys/zip.hpp"

namespace vexmor::nametag {

std::filesystem::path font_sheet_path() { return paths::launcher_dir() / "ascii.png"; }

Result<void> extract_font_sheet(const std::filesystem::path& jar)
{
    sys::zip::Archive archive = TRY(sys::zip::Archive::open(jar));
    auto index = archive.find(FONT_SHEET_ENTRY);
    // A jar without the entry gets its own message, wrapping the zip reader's text.
    if (!index.ok())
        return error("the jar has no font sheet ({})", index.error_text());
    std::string bytes = TRY(archive.read(index.value()));
    const auto path = font_sheet_path();
    TRY(sys::create_dirs(path.parent_path()));
    return sys::write_file(path, bytes);
}

} // namespace vexmor::nametag
