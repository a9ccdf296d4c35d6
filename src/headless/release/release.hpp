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
#include <utility>
#include <vector>

#include "sys/download.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/result.hpp"

namespace vexmor::release {

namespace fs = std::filesystem;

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

// Ed25519 check of `body` against the hexadecimal signature text with the hexadecimal key.
[[nodiscard]] Result<void> verify_signature(std::string_view body, std::string_view signature, std::string_view key);
// A mirror base URL: https, or http to the loopback host, with no path and no trailing '/'.
[[nodiscard]] bool is_valid_mirror(std::string_view text);

// ---- signed documents ----

// A document of the release server whose signature has verified with the built-in release key:
// its exact bytes and the text of its ".sig". Only verify_document makes one, so a reader that
// takes one never sees bytes whose signature was not checked.
class VerifiedDocument {
public:
    [[nodiscard]] const std::string& body() const { return m_body; }
    [[nodiscard]] const std::string& signature() const { return m_signature; }

private:
    friend Result<VerifiedDocument> verify_document(std::string body, std::string signature);
    VerifiedDocument(std::string body, std::string signature)
        : m_body(std::move(body))
        , m_signature(std::move(signature))
    {
    }

    std::string m_body;
    std::string m_signature;
};

// The pair, once verify_signature has accepted it with the built-in release key; that check's
// error text otherwise.
[[nodiscard]] Result<VerifiedDocument> verify_document(std::string body, std::string signature);

// One kind of signed document: its name on the release server, how its verified bytes are
// read, and, for a kind that is cached, where its last good copy is kept (the signature beside
// it, with ".sig" appended) and which values are worth keeping there.
template <typename T>
struct SignedDocumentKind {
    std::string_view name;
    Result<T> (*read)(const VerifiedDocument& document) = nullptr;
    fs::path (*cache_path)() = nullptr;              // none: never kept
    bool (*worth_keeping)(const T& value) = nullptr; // none: every value that was read
};

namespace detail {
// The steps of fetch_document and read_cached_document that do not depend on the kind.
[[nodiscard]] Result<std::optional<VerifiedDocument>> fetch_verified(std::string_view name);
void keep_verified(const VerifiedDocument& document, const fs::path& cache);
[[nodiscard]] std::optional<VerifiedDocument> read_verified(const fs::path& cache);
} // namespace detail

// The one way to what the release server signed: the document and its signature from the
// first base that has both (the mirrors of the verified mirror cache, then the primary), that
// pair verified (a pair that fails is not replaced by a later base's), then read; a value worth
// keeping then replaces the cached pair (best effort: a failed write keeps the previous pair).
// Nothing when a base said 404 for the document and none had the pair. A failure of any step
// comes back before anything is kept.
template <typename T>
[[nodiscard]] Result<std::optional<T>> fetch_document(const SignedDocumentKind<T>& kind)
{
    std::optional<VerifiedDocument> document = TRY(detail::fetch_verified(kind.name));
    if (!document)
        return std::optional<T>();
    T value = TRY(kind.read(*document));
    if (kind.cache_path && (!kind.worth_keeping || kind.worth_keeping(value)))
        detail::keep_verified(*document, kind.cache_path());
    return std::optional<T>(std::move(value));
}

// What the cached pair of a cached kind reads as, when both files are there and verify;
// nothing otherwise (never reported).
template <typename T>
[[nodiscard]] std::optional<T> read_cached_document(const SignedDocumentKind<T>& kind)
{
    VEXMOR_ASSERT(kind.cache_path && "only a cached kind has a cache to read");
    std::optional<VerifiedDocument> document = detail::read_verified(kind.cache_path());
    if (!document)
        return std::nullopt;
    Result<T> value = kind.read(*document);
    if (!value.ok())
        return std::nullopt;
    return value.release_value();
}

// The mirror list of a verified servers.json document.
[[nodiscard]] Result<std::vector<std::string>> parse_server_list(const VerifiedDocument& document);

// ---- manifest ----

// Refreshes the mirror cache, then fetches, verifies and reads manifest.json.
[[nodiscard]] Result<ReleaseManifest> fetch_manifest();
// The two entries of a verified manifest.json document, each absent or valid; the first entry
// that is neither fails the whole manifest.
[[nodiscard]] Result<ReleaseManifest> parse_manifest(const VerifiedDocument& document);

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
    sys::DownloadProgress& progress, std::optional<unsigned> mode = std::nullopt);
// The game build into versions/<version>/vexmor, executable (0755) from the moment it is there.
[[nodiscard]] Result<fs::path> download_game(const ReleaseEntry& entry, sys::DownloadProgress& progress);
// A launcher build into updates/vexmor-launcher-<version>, executable from the moment it is there.
[[nodiscard]] Result<fs::path> download_launcher_update(const ReleaseEntry& entry, sys::DownloadProgress& progress);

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
