#pragma once
// The release-server client: which servers to ask (signed mirrors, then the primary), signed
// documents verified with the built-in Ed25519 key, the release manifest, verified downloads of
// published files, the self-update swap, and the dotted version order. Every operation blocks;
// call them from worker threads (or the command line's main thread). None keeps state in
// memory between calls, so all are thread-safe; the caches on disk are the only shared thing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.hpp"
#include "sys/files.hpp"
#include "sys/json.hpp"
#include "sys/result.hpp"

namespace vexmor::release {

namespace fs = std::filesystem;

// One document fetched from one base URL: its exact bytes and the text of its ".sig".
struct SignedDocument {
    std::string body;
    std::string signature;
};

// One published product for this platform.
struct ReleaseEntry {
    std::string version;
    std::string notes;
    std::string file;   // server-relative path, checked by the manifest rules
    std::string sha256; // 64 lower-case hexadecimal digits
    std::uint64_t size = 0; // 0: unknown
    std::uint64_t published = 0; // the manifest's publication time, 0: unknown
};

struct ReleaseManifest {
    std::optional<ReleaseEntry> launcher;
    std::optional<ReleaseEntry> game;
};

// An HTTP answer from the release server.
struct ReleaseResponse {
    long status = 0;
    std::string body;
};

// ---- server access and signatures ----

// The mirrors of the verified mirror cache, then the primary (VEXMOR_RELEASE_URL or the built-in
// default, trailing '/' removed); never empty.
[[nodiscard]] std::vector<std::string> release_bases();
// The primary base URL alone.
[[nodiscard]] std::string primary_base();

// One GET with a fresh client and an overall timeout, the body read whole up to `body_limit`.
// Nothing (nullopt) when the server answered 404.
[[nodiscard]] Result<std::optional<ReleaseResponse>> release_get(
    const std::string& url, unsigned timeout_secs, std::size_t body_limit);

// A document and its signature from the first base that has both; nothing when a base said
// 404 for the document and none had the pair. The signature is not checked here.
[[nodiscard]] Result<std::optional<SignedDocument>> fetch_signed(std::string_view name);

// Ed25519 check of `body` against the hexadecimal signature text with the hexadecimal key.
[[nodiscard]] Result<void> verify_signature(std::string_view body, std::string_view signature, std::string_view key);

// The verified mirror list of a servers.json document.
[[nodiscard]] Result<std::vector<std::string>> parse_server_list(std::string_view body, std::string_view signature);
[[nodiscard]] bool is_valid_mirror(std::string_view text);

// ---- manifest ----

// Refreshes the mirror cache, then fetches, verifies and reads manifest.json.
[[nodiscard]] Result<ReleaseManifest> fetch_manifest();
// One entry ("launcher" or "game") of a parsed manifest: absent, an entry, or an error.
[[nodiscard]] Result<std::optional<ReleaseEntry>> read_release_entry(
    const sys::Json& manifest, std::uint64_t published, std::string_view key);

// ---- versions ----

[[nodiscard]] std::vector<std::uint64_t> version_parts(std::string_view version);
[[nodiscard]] std::uint64_t leading_digits(std::string_view part);
[[nodiscard]] bool is_newer(std::string_view a, std::string_view b);
[[nodiscard]] bool version_less(std::string_view a, std::string_view b);

// The newest version under versions/ holding a game executable; reads the disk every call.
[[nodiscard]] std::optional<std::string> installed_game_version();
[[nodiscard]] std::vector<std::string> installed_version_names();
[[nodiscard]] bool has_game_executable(std::string_view version);

// ---- verified downloads ----

// Downloads the entry's file from the bases into the destination's part file, checks size and
// SHA-256, and only then moves it over the destination. With `mode`, the part file gets exactly
// those permission bits before the move, so the destination never holds the file without them.
[[nodiscard]] Result<void> download_published(const ReleaseEntry& entry, const fs::path& destination,
    jobs::DownloadProgress& progress, std::optional<unsigned> mode = std::nullopt);
// The game build into versions/<version>/vexmor, executable (0755) from the moment it is there.
[[nodiscard]] Result<fs::path> download_game(const ReleaseEntry& entry, jobs::DownloadProgress& progress);
// A launcher build into updates/vexmor-launcher-<version>, executable from the moment it is there.
[[nodiscard]] Result<fs::path> download_launcher_update(const ReleaseEntry& entry, jobs::DownloadProgress& progress);

// ---- self-update ----

// A running self-update's claim on the files it works with (the updates folder, the running
// executable's ".tmp" and ".old"): a lock on the launcher folder's updates.lock, held from
// before the download until the new build is in place, in whichever process runs the update.
// The start-up clean-up leaves those files alone while any process holds it.
class UpdateHold {
public:
    UpdateHold() = default;
    // Lets go before the hold itself goes (the new launcher's clean-up may then run).
    void release() { m_lock.reset(); }

private:
    friend Result<UpdateHold> hold_update();
    std::optional<sys::FileLock> m_lock;
};
// Takes the hold, waiting while another update has it. Blocking.
[[nodiscard]] Result<UpdateHold> hold_update();

// Puts the new file in the running executable's place and starts it with `arguments` (without
// the program name), not waiting for it. The old build stays as the aside file (".old"); the
// new one is written whole to a staging file (".tmp") beside the executable and renamed over
// it, so the executable's path never lacks a complete build (where the file system has no
// hard links, only between two renames). The update's hold is let go once the new build is
// in place, before it starts. Blocking (the update window runs it on a worker); touches only
// those files.
[[nodiscard]] Result<void> replace_launcher(const fs::path& new_file, const std::vector<std::string>& arguments,
    UpdateHold hold);
// Removes what a previous swap left: the ".old" file, a ".tmp" staging file of a swap that was
// cut short, and the updates folder; nothing while a self-update holds them. Silent.
void clean_up_after_update();

} // namespace vexmor::release
