// Mojang's documents, the readers of their fields and the verified download of one file.
#include "headless/mc/files.hpp"

#include <chrono>

#include "headless/constants.hpp"
#include "headless/paths.hpp"
#include "headless/settings.hpp"
#include "sys/download.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/http.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"

namespace vexmor::mc {

namespace {

sys::http::Request mojang_get(const std::string& url, sys::http::Session* session, std::stop_token stop)
{
    sys::http::Request request;
    request.url = url;
    request.session = session;
    request.stop = std::move(stop);
    request.timeout = std::chrono::seconds(MOJANG_TIMEOUT_SECS);
    request.status_errors = sys::http::StatusErrors::AsFailures;
    return request;
}

// The client's description of a failure, in the words Mojang's callers show.
std::string client_error_text(const sys::http::Failure& failure)
{
    switch (failure.kind) {
    case sys::http::Failure::Kind::Status:
        return fmt::format("http status: {}", failure.status);
    case sys::http::Failure::Kind::TooLarge:
        return fmt::format("the response body is larger than request limit: {}", MOJANG_BODY_LIMIT);
    default:
        return failure.text;
    }
}

// An address as a failure text shows it: it comes from Mojang's documents, which may hold
// anything.
std::string shown(std::string_view url) { return sys::excerpt(url, 300); }

Error mismatch(const std::string& url) { return error("{} didn't match Mojang's checksum", shown(url)); }

} // namespace

fs::path client_jar_path()
{
    return paths::data_dir() / "versions" / std::string(MINECRAFT_VERSION) / fmt::format("{}.jar", MINECRAFT_VERSION);
}

fs::path assets_dir() { return paths::data_dir() / "assets"; }

fs::path asset_index_path() { return assets_dir() / "indexes" / fmt::format("{}.json", ASSET_INDEX_ID); }

fs::path built_marker_path() { return assets_dir() / "vexmor-built"; }

fs::path asset_object_path(std::string_view hash)
{
    VEXMOR_ASSERT(hash.size() >= 2 && sys::is_lower_hex(hash) && "an asset hash must be checked before it becomes a path");
    return assets_dir() / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

Result<sys::Json> fetch_mojang_json(const std::string& url, sys::http::Session* session, std::stop_token stop)
{
    auto response = sys::http::fetch(mojang_get(url, session, std::move(stop)), MOJANG_BODY_LIMIT);
    if (!response.ok()) {
        const sys::http::Failure& failure = response.error();
        if (failure.kind == sys::http::Failure::Kind::Stopped)
            return Error { sys::STOPPED_TEXT };
        if (failure.kind == sys::http::Failure::Kind::Body || failure.kind == sys::http::Failure::Kind::TooLarge)
            return Error { client_error_text(failure) };
        return error("couldn't reach Mojang's servers for {} ({})", shown(url), client_error_text(failure));
    }
    auto document = sys::json::parse(response->body);
    if (!document.ok())
        return error("Mojang's answer for {} is not valid ({})", shown(url), document.error_text());
    return document.release_value();
}

Result<std::string> required_str(const sys::Json& value, std::string_view key)
{
    const sys::Json& member = sys::json::member(value, key);
    if (!member.is_string())
        return error("Mojang's version file has no {}", key);
    return member.get<std::string>();
}

std::optional<AssetObject> read_asset_object(const sys::Json& entry)
{
    const sys::Json& hash = sys::json::member(entry, "hash");
    if (!hash.is_string())
        return std::nullopt;
    std::string text = hash.get<std::string>();
    if (text.size() < 2 || !sys::is_lower_hex(text))
        return std::nullopt;
    const sys::Json& size = sys::json::member(entry, "size");
    if (size.is_number_unsigned())
        return AssetObject { std::move(text), size.get<std::uint64_t>() };
    if (size.is_number_integer() && size.get<std::int64_t>() >= 0)
        return AssetObject { std::move(text), static_cast<std::uint64_t>(size.get<std::int64_t>()) };
    return std::nullopt;
}

Result<std::optional<VerifiedPart>> receive_verified(const std::string& url, const fs::path& dest,
    std::string_view sha1, std::uint64_t size, sys::http::Session* session, std::stop_token stop)
{
    // The size alone vouches for a file already there: a repeated build reads nothing.
    if (size != 0 && sys::is_file_of_size(dest, size))
        return std::optional<VerifiedPart>();
    if (dest.has_parent_path())
        TRY(sys::create_dirs(dest.parent_path()));

    fs::path part = sys::with_replaced_extension(dest, "part");
    // One writer of the part at a time, across processes (two builds at once); one that had to
    // wait finds the other's file in place and takes it as the shortcut above would.
    sys::PartLock lock = TRY(sys::PartLock::acquire(part));
    if (size != 0 && sys::is_file_of_size(dest, size)) {
        sys::remove_quietly(part);
        return std::optional<VerifiedPart>();
    }
    auto received = sys::receive_to_file(mojang_get(url, session, std::move(stop)), part, sys::Digest::Algorithm::Sha1,
        nullptr, size, settings::current().unsized_download_limit);
    if (!received.ok()) {
        const sys::StreamFailure& failure = received.error();
        // As a kill would: the part file stays for the next attempt to truncate.
        if (failure.kind == sys::StreamFailure::Kind::Stopped)
            return Error { sys::STOPPED_TEXT };
        sys::remove_quietly(part);
        switch (failure.kind) {
        case sys::StreamFailure::Kind::Request:
            return error("couldn't download {} ({})", shown(url), client_error_text(failure.http));
        case sys::StreamFailure::Kind::Body:
            return error("the download of {} broke off ({})", shown(url), failure.text);
        case sys::StreamFailure::Kind::TooLong:
            return mismatch(url);
        default:
            return Error { failure.text };
        }
    }
    if (received->content().digest_hex != sha1) {
        sys::remove_quietly(part);
        // The transfer itself went well, but whatever spoiled the bytes may lie on the way: the
        // retry takes a new connection like that of any other failed attempt.
        if (session)
            session->drop_connection();
        return mismatch(url);
    }
    return std::optional<VerifiedPart>(VerifiedPart(std::move(part), dest, std::move(lock), received.release_value()));
}

Result<void> finish_verified(VerifiedPart part)
{
    if (auto durable = sys::make_durable(std::move(part.m_file)); !durable.ok()) {
        sys::remove_quietly(part.m_part);
        return Error { durable.error().text };
    }
    // A failed rename keeps the verified part file: the next attempt replaces it anyway.
    return sys::rename_file(part.m_part, part.m_dest);
}

Result<void> download_verified(const std::string& url, const fs::path& dest, std::string_view sha1, std::uint64_t size,
    sys::http::Session* session, std::stop_token stop)
{
    std::optional<VerifiedPart> received = TRY(receive_verified(url, dest, sha1, size, session, std::move(stop)));
    if (!received)
        return ok();
    return finish_verified(std::move(*received));
}

} // namespace vexmor::mc
