#pragma once
// The signed-in player's skin and cape: the profile asked of the game's session server, the
// two textures downloaded from the game's texture server, and a per-player cache in the data
// directory that stands in when the network does not answer. Thread-safe: every function
// works on its arguments, the build settings and the player's own cache folder; each HTTP
// request uses a client of its own. The loads block: call them from a worker thread.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "sys/png.hpp"
#include "sys/result.hpp"

namespace vexmor::skins {

namespace fs = std::filesystem;

// Decoded textures are refused beyond this width or height.
inline constexpr std::uint32_t MAX_TEXTURE_SIZE = 1024;
// Every download (profile, skin, cape) is read whole up to this many bytes.
inline constexpr std::size_t MAX_DOWNLOAD_BYTES = 1'048'576;
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT { 20 };
// A cached skin.png younger than this is used without asking the network.
inline constexpr std::chrono::seconds CACHE_FRESHNESS { 600 };

struct PlayerSkin {
    sys::RgbaImage skin;
    std::optional<sys::RgbaImage> cape;
    bool slim = false; // narrow arms ("slim" model) instead of the classic ones
};

// The skin of the player with this profile id (32 hexadecimal digits): from a fresh cache, else
// from the session and texture servers (rewriting the cache), else from the cache of any age.
// The error texts are user-facing: "not a player id", "this player has no skin set", ...
// A stop requested through `stop` ends it at once with sys::STOPPED_TEXT, the cache as it was.
[[nodiscard]] Result<PlayerSkin> load_skin(std::string_view profile_id, std::stop_token stop = {});

// data directory/launcher/skins/<profile id>. Creates nothing; the id must have been checked
// with `is_profile_id`.
[[nodiscard]] fs::path skin_cache_dir(std::string_view profile_id);

// Exactly 32 hexadecimal digits, either case.
[[nodiscard]] bool is_profile_id(std::string_view text);

// The cached skin (skin.png, cape.png, model.txt), or none when skin.png is missing or does not
// decode. A cape that does not decode is left out.
[[nodiscard]] std::optional<PlayerSkin> load_cached_skin(std::string_view profile_id);

// One GET with its own client, 20 s overall, body at most 1 MiB; an error status fails.
// Failures read "couldn't fetch <url> (<cause>)", or the cause alone when the body broke off or
// was too large, or sys::STOPPED_TEXT when a stop was requested through `stop`.
[[nodiscard]] Result<std::string> fetch_bytes(const std::string& url, std::stop_token stop = {});

// A texture address from a profile, fetched over https from the texture server. Addresses on
// any other host are refused ("the skin is not on Mojang's texture server").
[[nodiscard]] Result<std::string> fetch_texture(std::string_view address, std::stop_token stop = {});

// PNG bytes to RGBA8; "the texture is too large" beyond 1024 pixels in either direction.
[[nodiscard]] Result<sys::RgbaImage> decode_texture(std::string_view bytes);

// The base64 of a profile's "textures" property: the standard alphabet, every '=' skipped
// wherever it stands, any other character outside the alphabet (white space included) fails,
// left-over bits after the last whole byte are dropped.
[[nodiscard]] std::optional<std::string> decode_base64(std::string_view text);

} // namespace vexmor::skins
