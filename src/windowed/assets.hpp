#pragma once
// The launcher's built-in files, served to the UI layer by path: the three SVG icons, drawn as
// masks in the element's text colour. The bytes are the program's read-only data and are never
// copied. Stateless; thread-safe.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/asset_source.hpp"

namespace vexmor::assets {

class Assets final : public ui::AssetSource {
public:
    // The bytes of "icons/discord.svg", "icons/chevron.svg" or "icons/check.svg"; none for any
    // other path (exact match: no case folding, no leading slash), which is not an error.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override;
    // No folder is listed: always empty.
    [[nodiscard]] std::vector<std::string> list(std::string_view path) const override;
};

} // namespace vexmor::assets
