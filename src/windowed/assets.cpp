/*
 * Serves the three embedded SVG icons by exact comparison of the path, each as a span over the
 * program's own arrays, so nothing is copied. Listing gives nothing for any folder.
 */
#include "windowed/assets.hpp"

#include <cstddef>

#include "embedded_assets.hpp"


namespace vexmor::assets {

namespace {

// Wraps a generated array and its byte count as a read-only span.
std::span<const std::uint8_t> bytes(const unsigned char* data, std::size_t size)
{
    return { data, size };
}

} // namespace

std::optional<std::span<const std::uint8_t>> Assets::load(std::string_view path) const
{
    using namespace embedded;
    if (path == "icons/discord.svg")
        return bytes(ASSET_DISCORD_SVG, ASSET_DISCORD_SVG_SIZE);
    if (path == "icons/chevron.svg")
        return bytes(ASSET_CHEVRON_SVG, ASSET_CHEVRON_SVG_SIZE);
    if (path == "icons/check.svg")
        return bytes(ASSET_CHECK_SVG, ASSET_CHECK_SVG_SIZE);
    return std::nullopt;
}

std::vector<std::string> Assets::list(std::string_view) const
{
    return {};
}

} // namespace vexmor::assets
