/*
 * Fetches signed documents from the release server and its mirrors, checks them, and reads the
 * server list and release manifest out of them. release_bases puts the cached mirrors before the
 * primary base. fetch_signed walks that list through shared sessions and takes a document and its
 * .sig from the first base that has both. verify_document checks the pair with Ed25519 against the
 * configured public key. keep_verified and read_verified store and reload such pairs side by side,
 * verifying again on every read.
 */
#include "headless/release/documents.hpp"

#include <cstdlib>

#include "headless/constants.hpp"
#include "headless/paths.hpp"
#include "headless/settings.hpp"
#include "sys/crypto.hpp"
#include "sys/files.hpp"
#include "sys/http.hpp"
#include "sys/json.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"

namespace vexmor::release {

namespace {

// Applied separately to the document request and to its signature request, so one base can take up
// to twice this long.
constexpr unsigned DOCUMENT_TIMEOUT_SECS = 20;
constexpr std::size_t DOCUMENT_LIMIT = 1024 * 1024;
constexpr std::size_t SIGNATURE_LIMIT = 10 * 1024 * 1024;

std::string without_trailing_slashes(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

// One document fetched from one base URL: its exact bytes and the text of its ".sig", not yet
// checked.
struct SignedDocument {
    std::string body;
    std::string signature;
};

// Used as the server list's worth_keeping test: an empty mirror list fails it.
bool names_a_mirror(const std::vector<std::string>& mirrors) { return !mirrors.empty(); }

// A list that names no mirror is not kept: it would only take the place of one that does.
constexpr SignedDocumentKind<std::vector<std::string>> SERVER_LIST {
    .name = "servers.json",
    .read = &parse_server_list,
    .cache_path = &paths::servers_cache_path,
    .worth_keeping = &names_a_mirror,
};

constexpr SignedDocumentKind<ReleaseManifest> MANIFEST {
    .name = "manifest.json",
    .read = &parse_manifest,
};

// Uses concat, not the / operator, so "servers.json" gets "servers.json.sig" in the same folder.
fs::path signature_path(const fs::path& cache) { return fs::path(cache).concat(".sig"); }

// Gives an empty list when read_cached_document gives nothing, and release_bases then falls back
// to the primary base alone.
std::vector<std::string> cached_mirrors() { return read_cached_document(SERVER_LIST).value_or(std::vector<std::string>()); }

// Key or signature text -> its bytes, or nothing when it is not `length` bytes of hexadecimal.
std::optional<std::string> decode_fixed_hex(std::string_view text, std::size_t length)
{
    // Trimming accepts a key or signature file that ends in a newline or has surrounding spaces.
    std::string_view trimmed = sys::trim(text);
    auto bytes = sys::decode_hex(trimmed);
    if (!bytes || bytes->size() != length)
        return std::nullopt;
    return bytes;
}

bool is_valid_file_path(std::string_view file)
{
    // Any ".." is rejected, even inside a name such as "a..b". Only ASCII letters, digits and ". _
    // - /" pass the loop below.
    if (file.empty() || file.front() == '/' || file.find("..") != std::string_view::npos)
        return false;
    for (char c : file) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-' || c == '/';
        if (!allowed)
            return false;
    }
    return true;
}

// One entry ("launcher" or "game") of a parsed manifest: absent, an entry, or an error.
Result<std::optional<ReleaseEntry>> read_release_entry(const sys::Json& manifest, std::uint64_t published, std::string_view key)
{
    const sys::Json& entry = sys::json::member(manifest, key);
    const sys::Json& version = sys::json::member(entry, "version");
    if (!version.is_string())
        return std::optional<ReleaseEntry>();
    // Looks up this build's PLATFORM_KEY under "platforms". An entry without a string version or
    // without an object for this platform counts as absent, not as an error.
    const sys::Json& platform = sys::json::member(sys::json::member(entry, "platforms"), PLATFORM_KEY);
    if (!platform.is_object())
        return std::optional<ReleaseEntry>();
    std::string file = sys::json::string_or_empty(platform, "file");
    // The hash is lowercased before the checks, so uppercase hex is accepted and stored
    // lowercased; 64 hex digits are 32 bytes.
    std::string sha256 = sys::ascii_lower(sys::json::string_or_empty(platform, "sha256"));
    if (!is_valid_file_path(file) || sha256.size() != 64 || !sys::is_hex(sha256))
        return error("the manifest's {} entry is not valid", key);
    return std::optional<ReleaseEntry>(ReleaseEntry {
        .version = version.get<std::string>(),
        .notes = sys::json::string_or_empty(entry, "notes"),
        .file = std::move(file),
        .sha256 = std::move(sha256),
        .size = sys::json::unsigned_or_zero(platform, "size"),
        .published = published,
    });
}

// A document and its signature from the first base that has both; nothing when a base said
// 404 for the document and none had the pair. The signature is checked by the caller. A stop
// ends the search: the request it broke off is no failure of that base, so no later base is
// asked and no earlier 404 stands for "nothing published".
Result<std::optional<SignedDocument>> fetch_signed(std::string_view name, ServerConnections& connections, std::stop_token stop)
{
    // Holds only the latest failure's text, so earlier bases' errors are overwritten.
    std::string last_error;
    bool not_found = false;
    for (const auto& base : release_bases()) {
        if (stop.stop_requested())
            break;
        sys::http::Session& connection = connections.to(base);
        auto document
            = release_get(fmt::format("{}/{}", base, name), DOCUMENT_TIMEOUT_SECS, DOCUMENT_LIMIT, &connection, stop);
        if (!document.ok()) {
            last_error = document.error().text;
            continue;
        }
        // Any base answering 404 makes the end result "nothing published", even when other bases
        // failed with errors.
        if (!document.value()) {
            not_found = true;
            continue;
        }
        auto signature = release_get(
            fmt::format("{}/{}.sig", base, name), DOCUMENT_TIMEOUT_SECS, SIGNATURE_LIMIT, &connection, stop);
        if (!signature.ok()) {
            last_error = signature.error().text;
            continue;
        }
        // A document without a .sig is a failure of that base, not a 404, so the next base is
        // tried.
        if (!signature.value()) {
            last_error = fmt::format("{} has no signature on {}", name, base);
            continue;
        }
        return std::optional<SignedDocument>(SignedDocument {
            std::move(document.value()->body), sys::to_valid_utf8(signature.value()->body) });
    }
    if (stop.stop_requested())
        return Error { sys::STOPPED_TEXT };
    if (not_found)
        return std::optional<SignedDocument>();
    return Error { last_error };
}

} // namespace

std::string primary_base()
{
    const char* from_environment = std::getenv("VEXMOR_RELEASE_URL");
    // A variable that is not valid UTF-8 is ignored, and the default from settings is used
    // instead.
    if (from_environment && sys::is_valid_utf8(from_environment))
        return without_trailing_slashes(from_environment);
    return without_trailing_slashes(settings::current().default_release_url);
}

std::vector<std::string> release_bases()
{
    std::string primary = primary_base();
    std::vector<std::string> bases = cached_mirrors();
    bool primary_listed = false;
    // Mirrors keep their cached order ahead of the primary. The primary is appended last unless a
    // mirror matches it exactly, after trailing slashes are stripped.
    for (const auto& mirror : bases)
        primary_listed = primary_listed || mirror == primary;
    if (!primary_listed)
        bases.push_back(std::move(primary));
    return bases;
}

Result<std::optional<ReleaseResponse>> release_get(const std::string& url, unsigned timeout_secs,
    std::size_t body_limit, sys::http::Session* session, std::stop_token stop)
{
    sys::http::Request request;
    request.url = url;
    request.session = session;
    request.timeout = std::chrono::seconds(timeout_secs);
    request.stop = std::move(stop);
    auto answer = sys::http::fetch(request, body_limit);
    if (answer.ok())
        return std::optional<ReleaseResponse>(ReleaseResponse { answer->status, answer.release_value().body });
    const sys::http::Failure& failure = answer.error();
    // Only a 404 status means "not there". Any other status falls through into the same "couldn't
    // reach" error as no answer at all.
    switch (failure.kind) {
    case sys::http::Failure::Kind::Status:
        if (failure.status == 404)
            return std::optional<ReleaseResponse>();
        [[fallthrough]];
    case sys::http::Failure::Kind::NoAnswer:
        return error("couldn't reach the release server ({})", failure.text);
    case sys::http::Failure::Kind::Body:
    case sys::http::Failure::Kind::TooLarge:
    case sys::http::Failure::Kind::Sink:
        // Reading the body failed: the client's own words, as they stand.
        return Error { failure.text };
    case sys::http::Failure::Kind::Stopped:
        return Error { failure.text };
    }
    return Error { failure.text };
}

Result<void> verify_signature(std::string_view body, std::string_view signature, std::string_view key)
{
    // The key is checked before the signature, so a bad built-in key is reported even when the
    // signature is also malformed.
    auto key_bytes = decode_fixed_hex(key, 32);
    if (!key_bytes)
        return Error { "the built-in release key is invalid" };
    auto signature_bytes = decode_fixed_hex(signature, 64);
    if (!signature_bytes)
        return Error { "the signature is malformed" };
    if (!sys::ed25519_verify(*key_bytes, *signature_bytes, body))
        return Error { "the signature is wrong (not published by Vexmor, or damaged)" };
    return ok();
}

bool is_valid_mirror(std::string_view text)
{
    auto starts_with = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    bool scheme_ok = false;
    if (starts_with("https://")) {
        scheme_ok = text.size() > 8;
    } else {
        for (std::string_view loopback : { std::string_view("http://127.0.0.1"), std::string_view("http://localhost") }) {
            if (starts_with(loopback) && (text.size() == loopback.size() || text[loopback.size()] == ':'))
                scheme_ok = true;
        }
    }
    if (!scheme_ok)
        return false;
    std::size_t slashes = 0;
    for (char c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '/' || c == ':';
        if (!allowed)
            return false;
        slashes += c == '/';
    }
    // Exactly two slashes (the scheme's) and no trailing slash means a mirror is a bare origin
    // with an optional port, never a path.
    return text.back() != '/' && slashes == 2;
}

Result<VerifiedDocument> verify_document(std::string body, std::string signature)
{
    // Checks against the key in settings::current() at the moment of the call; a VerifiedDocument
    // is built only after this check passes.
    TRY(verify_signature(body, signature, settings::current().release_public_key));
    return VerifiedDocument(std::move(body), std::move(signature));
}

namespace detail {

Result<std::optional<VerifiedDocument>> fetch_verified(
    std::string_view name, ServerConnections* connections, std::stop_token stop)
{
    // Used only when the caller passes no connections, and it lives until the fetch ends.
    ServerConnections own;
    std::optional<SignedDocument> fetched = TRY(fetch_signed(name, connections ? *connections : own, std::move(stop)));
    if (!fetched)
        return std::optional<VerifiedDocument>();
    return std::optional<VerifiedDocument>(TRY(verify_document(std::move(fetched->body), std::move(fetched->signature))));
}

// The cache is best effort: what was read is good whether or not it can be written. A write
// that fails (a full disk) keeps the last good pair, and the signature is written only after
// its document.
void keep_verified(const VerifiedDocument& document, const fs::path& cache)
{
    // Every failure here is silent: the verified document is returned to callers whether or not it
    // could be stored.
    if (!sys::create_dirs(cache.parent_path()).ok())
        return;
    if (!sys::replace_file(cache, document.body()).ok())
        return;
    ignore_failure(sys::replace_file(signature_path(cache), document.signature()), "the cache is best effort");
}

std::optional<VerifiedDocument> read_verified(const fs::path& cache)
{
    // Either file missing, a signature that is not valid UTF-8, or a failed check all give
    // nothing, with no error text.
    auto body = sys::read_file(cache);
    if (!body.ok())
        return std::nullopt;
    auto signature = sys::read_file(signature_path(cache));
    if (!signature.ok() || !sys::is_valid_utf8(signature.value()))
        return std::nullopt;
    auto document = verify_document(body.release_value(), signature.release_value());
    if (!document.ok())
        return std::nullopt;
    return document.release_value();
}

} // namespace detail

Result<std::vector<std::string>> parse_server_list(const VerifiedDocument& verified)
{
    auto document = sys::json::parse(verified.body());
    if (!document.ok())
        return error("the server list is not valid: {}", document.error().text);
    std::vector<std::string> mirrors;
    const sys::Json& servers = sys::json::member(document.value(), "servers");
    if (!servers.is_array())
        return mirrors;
    for (const sys::Json& server : servers) {
        // Entries that are not strings or not valid mirrors are dropped one by one. A missing
        // "servers" array gives an empty list, not an error.
        if (server.is_string() && is_valid_mirror(server.get<std::string>()))
            mirrors.push_back(server.get<std::string>());
    }
    return mirrors;
}

Result<ReleaseManifest> fetch_manifest(ServerConnections* connections, std::stop_token stop)
{
    ServerConnections own;
    // Both fetches share these sessions, so a connection opened for the server list can be reused
    // for the manifest.
    ServerConnections& used = connections ? *connections : own;
    // A stopped refresh keeps nothing, and the manifest's fetch after it ends at once.
    ignore_failure(fetch_document(SERVER_LIST, &used, stop),
        "the mirror refresh leaves the previous cache as it was and never fails the check");
    // release_bases reads the server-list cache, so this fetch walks whatever bases the refresh
    // above left there.
    auto manifest = TRY(fetch_document(MANIFEST, &used, std::move(stop)));
    if (!manifest)
        return Error { "the release server has nothing published yet (404)" };
    return std::move(*manifest);
}

Result<ReleaseManifest> parse_manifest(const VerifiedDocument& verified)
{
    auto document = sys::json::parse(verified.body());
    if (!document.ok())
        return error("the manifest is not valid: {}", document.error().text);
    // The top-level "published" value, 0 when missing, is copied into both entries.
    std::uint64_t published = sys::json::unsigned_or_zero(document.value(), "published");
    ReleaseManifest manifest;
    // Either entry may be absent, but an invalid one fails the whole manifest.
    manifest.launcher = TRY(read_release_entry(document.value(), published, "launcher"));
    manifest.game = TRY(read_release_entry(document.value(), published, "game"));
    return manifest;
}

} // namespace vexmor::release
