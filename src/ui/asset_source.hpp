#pragma once
// Where SVG icons come from: the application is given one asset source at start-up and looks
// every svg() element's path up in it. Implementations must be callable from the main thread;
// the bytes they return must stay valid for the program's life (built-in data) or as long as
// the source lives.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::ui {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The file's bytes, or nothing when the path is unknown (not an error).
    virtual std::optional<std::span<const std::uint8_t>> load(std::string_view path) const = 0;
    // Paths below `path`; may be empty.
    virtual std::vector<std::string> list(std::string_view path) const = 0;
};

} // namespace vexmor::ui
