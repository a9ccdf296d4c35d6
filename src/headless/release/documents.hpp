#pragma once
// The release server's signed documents: which servers to ask (signed mirrors, then the
// primary), every document verified with the built-in Ed25519 key before anything reads it, and
// the release manifest. Every operation blocks; call them from worker threads (or the command
// line's main thread). None keeps state in memory between calls, so all are thread-safe; the
// caches on disk are the only shared thing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/errors.hpp"
#include "sys/http.hpp"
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

// The connections one command keeps to the release servers it asks, one per base URL: each
// request to a base (a document, its signature, a published file) reuses that base's open
// connection instead of paying a new connection (and a TLS handshake) of its own, and a request
// that fails in any way closes it, so that the next one to that base starts on a new one. The
// operations below that take one use a set of their own when given none, which lives for that
// one call. Not thread-safe: one thread at a time.
class ServerConnections {
public:
    [[nodiscard]] sys::http::Session& to(const std::string& base) { return m_sessions[base]; }

private:
    std::map<std::string, sys::http::Session> m_sessions;
};

// The mirrors of the verified mirror cache, then the primary (VEXMOR_RELEASE_URL or the built-in
// default, trailing '/' removed); never empty.
[[nodiscard]] std::vector<std::string> release_bases();
// The primary base URL alone.
[[nodiscard]] std::string primary_base();

// One GET with an overall timeout, the body read whole up to `body_limit`, over the session's
// kept connection (none: a fresh client of its own). Nothing (nullopt) when the server answered
// 404. A stop requested through `stop` ends it at once with sys::STOPPED_TEXT.
[[nodiscard]] Result<std::optional<ReleaseResponse>> release_get(const std::string& url, unsigned timeout_secs,
    std::size_t body_limit, sys::http::Session* session = nullptr, std::stop_token stop = {});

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
[[nodiscard]] Result<std::optional<VerifiedDocument>> fetch_verified(
    std::string_view name, ServerConnections* connections, std::stop_token stop);
void keep_verified(const VerifiedDocument& document, const fs::path& cache);
[[nodiscard]] std::optional<VerifiedDocument> read_verified(const fs::path& cache);
} // namespace detail

// The one way to what the release server signed: the document and its signature from the
// first base that has both (the mirrors of the verified mirror cache, then the primary), that
// pair verified (a pair that fails is not replaced by a later base's), then read; a value worth
// keeping then replaces the cached pair (best effort: a failed write keeps the previous pair).
// Nothing when a base said 404 for the document and none had the pair. A failure of any step
// comes back before anything is kept. Over `connections` (none: a set of the call's own). A
// stop requested through `stop` ends it at once with sys::STOPPED_TEXT, asking no later base:
// a stopped request says nothing about its server.
template <typename T>
[[nodiscard]] Result<std::optional<T>> fetch_document(
    const SignedDocumentKind<T>& kind, ServerConnections* connections = nullptr, std::stop_token stop = {})
{
    std::optional<VerifiedDocument> document = TRY(detail::fetch_verified(kind.name, connections, std::move(stop)));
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

// Refreshes the mirror cache, then fetches, verifies and reads manifest.json, all over
// `connections` (none: a set of the call's own). A stop requested through `stop` ends it at
// once with sys::STOPPED_TEXT; a mirror list not yet received by then is not kept.
[[nodiscard]] Result<ReleaseManifest> fetch_manifest(ServerConnections* connections = nullptr, std::stop_token stop = {});
// The two entries of a verified manifest.json document, each absent or valid; the first entry
// that is neither fails the whole manifest.
[[nodiscard]] Result<ReleaseManifest> parse_manifest(const VerifiedDocument& document);

} // namespace vexmor::release
