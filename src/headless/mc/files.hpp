#pragma once
// Minecraft 1.8.9's files as they come from Mojang's servers: where each goes under the data
// directory, Mojang's JSON documents, the asset index's entries, and the download that accepts a
// file only when its SHA-1 matches the one its document names. Blocking functions run on worker
// threads (or the command line's main thread); each says so.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "sys/download.hpp"
#include "sys/files.hpp"
#include "sys/json.hpp"
#include "sys/result.hpp"

namespace vexmor::sys::http {
class Session;
}

namespace vexmor::mc {

namespace fs = std::filesystem;

inline constexpr std::uint64_t MOJANG_TIMEOUT_SECS = 300;
inline constexpr std::size_t MOJANG_BODY_LIMIT = 32 * 1024 * 1024;
// The 1.8 asset index is about 80 KB; its parsed form takes some eighty times the file's size,
// so a larger file is refused before it is read whole.
inline constexpr std::size_t ASSET_INDEX_READ_LIMIT = 4 * 1024 * 1024;

// One usable entry of the asset index: its SHA-1 (plain lower-case hexadecimal, so it is safe
// as a file name) and its size (0 = unknown).
struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;
};

// Paths under the data directory.
[[nodiscard]] fs::path client_jar_path();   // versions/1.8.9/1.8.9.jar
[[nodiscard]] fs::path assets_dir();        // assets
[[nodiscard]] fs::path asset_index_path();  // assets/indexes/1.8.json
[[nodiscard]] fs::path built_marker_path(); // assets/vexmor-built
// assets/objects/<first two digits>/<hash>; the hash must have passed read_asset_object.
[[nodiscard]] fs::path asset_object_path(std::string_view hash);

// GETs a JSON document of Mojang's (at most MOJANG_BODY_LIMIT bytes), over `session`'s kept
// connection when one is given. A stop requested through `stop` ends it with
// sys::STOPPED_TEXT. Blocking; any thread (a session: one thread at a time).
[[nodiscard]] Result<sys::Json> fetch_mojang_json(
    const std::string& url, sys::http::Session* session = nullptr, std::stop_token stop = {});

// The string under `key` of an object; "Mojang's version file has no <key>" otherwise.
[[nodiscard]] Result<std::string> required_str(const sys::Json& value, std::string_view key);

// One value of the index's "objects"; nothing for a malformed entry (a hash that is not at
// least two lower-case hexadecimal digits, a size that is not an integer of 0 or more).
[[nodiscard]] std::optional<AssetObject> read_asset_object(const sys::Json& entry);

// Downloads `url` to `dest` through its part file and moves it into place only when its SHA-1
// is `sha1`; a file already at `dest` with exactly `size` bytes (size not 0) is kept as it is.
// A failure removes the part file (except when only the final rename failed) and leaves dest
// alone. A stop requested through `stop` ends the download at once with sys::STOPPED_TEXT and
// leaves the part file as a kill would. With a session the request reuses its connection, and
// any failure closes it, so that a retry starts on a new one; without one it has a client of
// its own. Blocking; any thread, as long as no two calls share a destination (nor a session at
// the same time).
[[nodiscard]] Result<void> download_verified(const std::string& url, const fs::path& dest, std::string_view sha1,
    std::uint64_t size, sys::http::Session* session = nullptr, std::stop_token stop = {});

// A file whose bytes have come whole and matched their SHA-1, still in its part file, which
// this holds open and locked: neither on the disk for sure nor under its name yet. Moved, never
// copied; dropped unfinished, it leaves the part file for the next attempt to truncate.
class VerifiedPart {
public:
    VerifiedPart(VerifiedPart&&) = default;
    VerifiedPart& operator=(VerifiedPart&&) = default;

private:
    friend Result<std::optional<VerifiedPart>> receive_verified(
        const std::string&, const fs::path&, std::string_view, std::uint64_t, sys::http::Session*, std::stop_token);
    friend Result<void> finish_verified(VerifiedPart part);
    VerifiedPart(fs::path part, fs::path dest, sys::PartLock lock, sys::ReceivedFile file)
        : m_part(std::move(part))
        , m_dest(std::move(dest))
        , m_lock(std::move(lock))
        , m_file(std::move(file))
    {
    }
    fs::path m_part;
    fs::path m_dest;
    sys::PartLock m_lock; // released after the file, once the rename is done or has failed
    sys::ReceivedFile m_file;
};

// download_verified in two halves, for a caller that asks for its next file while the last one
// is finished elsewhere. The first receives and checks: nothing when dest is already there (the
// size shortcut), the part otherwise, with download_verified's failures (and the part file
// removed). The second makes the part durable and only then gives it dest's name: a failure to
// make it durable removes the part file, a failed rename keeps it, and either gives the
// system's error text. Blocking; any thread, one call per part.
[[nodiscard]] Result<std::optional<VerifiedPart>> receive_verified(const std::string& url, const fs::path& dest,
    std::string_view sha1, std::uint64_t size, sys::http::Session* session = nullptr, std::stop_token stop = {});
[[nodiscard]] Result<void> finish_verified(VerifiedPart part);

} // namespace vexmor::mc
