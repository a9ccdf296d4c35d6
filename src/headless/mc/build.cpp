// The game-file build: jar, font sheet, asset index, asset objects with eight workers, marker.
#include "headless/mc/build.hpp"

#include <thread>
#include <unordered_set>

#include "headless/constants.hpp"
#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "headless/settings.hpp"
#include "sys/errors.hpp"
#include "sys/files.hpp"
#include "sys/http.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"

namespace vexmor::mc {

namespace {

Result<sys::Json> fetch_version_document(sys::http::Session& connection)
{
    sys::Json manifest = TRY(fetch_mojang_json(settings::current().version_manifest_url, &connection));
    const sys::Json& versions = sys::json::member(manifest, "versions");
    if (versions.is_array()) {
        for (const sys::Json& version : versions) {
            const sys::Json& id = sys::json::member(version, "id");
            if (!id.is_string() || id.get<std::string>() != MINECRAFT_VERSION)
                continue;
            const sys::Json& url = sys::json::member(version, "url");
            if (!url.is_string())
                return Error { "Mojang's version list is malformed" };
            return fetch_mojang_json(url.get<std::string>(), &connection);
        }
    }
    return error("Mojang's version list has no {}", MINECRAFT_VERSION);
}

Result<void> download_client_jar(const sys::Json& version, sys::http::Session& connection)
{
    const sys::Json& client = sys::json::member(sys::json::member(version, "downloads"), "client");
    std::string url = TRY(required_str(client, "url"));
    std::string sha1 = TRY(required_str(client, "sha1"));
    return download_verified(url, client_jar_path(), sha1, sys::json::unsigned_or_zero(client, "size"), &connection);
}

Result<void> download_asset_index(const sys::Json& version, sys::http::Session& connection)
{
    const sys::Json& index = sys::json::member(version, "assetIndex");
    std::string id = TRY(required_str(index, "id"));
    if (id != ASSET_INDEX_ID)
        return error("Mojang's asset index is called {}, not {}; the launcher needs updating", sys::excerpt(id, 100), ASSET_INDEX_ID);
    std::string url = TRY(required_str(index, "url"));
    std::string sha1 = TRY(required_str(index, "sha1"));
    return download_verified(url, asset_index_path(), sha1, sys::json::unsigned_or_zero(index, "size"), &connection);
}

// The usable entries in file order, each hash once, so that no two workers share a file.
Result<std::vector<AssetObject>> read_asset_index()
{
    std::string text = TRY(sys::read_file(asset_index_path(), ASSET_INDEX_READ_LIMIT));
    sys::Json index = TRY(sys::json::parse(text));
    const sys::Json& objects = sys::json::member(index, "objects");
    if (!objects.is_object())
        return Error { "the asset list is malformed" };
    std::vector<AssetObject> kept;
    kept.reserve(objects.size());
    std::unordered_set<std::string> seen;
    for (const auto& [name, entry] : objects.items()) {
        auto object = read_asset_object(entry);
        if (object && seen.insert(object->hash).second)
            kept.push_back(std::move(*object));
    }
    return kept;
}

} // namespace

std::string build_status_text(const BuildProgress& progress)
{
    switch (progress.phase) {
    case BuildPhase::NotStarted:
        return {};
    case BuildPhase::Starting:
        return "Building: starting";
    case BuildPhase::LookingUp:
        return fmt::format("Building: looking up Minecraft {}", MINECRAFT_VERSION);
    case BuildPhase::DownloadingJar:
        return fmt::format("Building: downloading the Minecraft {} jar", MINECRAFT_VERSION);
    case BuildPhase::DownloadingAssetList:
        return "Building: downloading the asset list";
    case BuildPhase::Assets:
        return fmt::format("Building: assets {} of {}", progress.done, progress.total);
    }
    return {};
}

void set_status(BuildStatus& status, BuildProgress progress)
{
    std::lock_guard guard(status.lock);
    status.progress = progress;
}

BuildProgress read_status(BuildStatus& status)
{
    std::lock_guard guard(status.lock);
    return status.progress;
}

void asset_worker(AssetQueue& queue)
{
    // Most objects are small: on a real network a new connection for each would cost more
    // than its transfer.
    sys::http::Session connection;
    for (std::uint64_t i = queue.next++; i < queue.total; i = queue.next++) {
        {
            std::lock_guard guard(queue.error_lock);
            if (queue.first_error)
                return;
        }
        const AssetObject& object = queue.objects[i];
        const std::string folder = object.hash.substr(0, 2);
        const std::string url = fmt::format("{}/{}/{}", queue.asset_base_url, folder, object.hash);
        const fs::path dest = asset_object_path(object.hash);
        Result<void> outcome = ok();
        for (unsigned attempt = 0; attempt < ASSET_ATTEMPTS; ++attempt) {
            outcome = download_verified(url, dest, object.hash, object.size, &connection);
            if (outcome.ok())
                break;
        }
        if (!outcome.ok()) {
            std::lock_guard guard(queue.error_lock);
            if (!queue.first_error)
                queue.first_error = outcome.error_text();
            return;
        }
        // Counting and writing under the status's lock keeps the shown count rising: a slower
        // worker can no longer overwrite "300 of 300" with an older count.
        if (queue.status) {
            std::lock_guard guard(queue.status->lock);
            queue.status->progress = BuildProgress { BuildPhase::Assets, ++queue.done, queue.total };
        } else {
            ++queue.done;
        }
    }
}

void download_assets(AssetQueue& queue)
{
    std::vector<std::thread> workers;
    workers.reserve(ASSET_WORKER_COUNT);
    for (unsigned i = 0; i < ASSET_WORKER_COUNT; ++i)
        workers.push_back(sys::start_thread([&queue] { asset_worker(queue); }));
    for (auto& worker : workers)
        worker.join();
}

Result<void> build_game_files(BuildStatus& status)
{
    // One connection for the four files fetched one after another: on a real network each new
    // one costs a round trip or more before its first byte (a handshake for TLS).
    sys::http::Session connection;
    set_status(status, { BuildPhase::LookingUp });
    sys::Json version = TRY(fetch_version_document(connection));

    set_status(status, { BuildPhase::DownloadingJar });
    TRY(download_client_jar(version, connection));
    // The nametag falls back to plain text without the sheet; the build does not need it.
    ignore_failure(nametag::extract_font_sheet(client_jar_path()), "the build does not need the sheet");

    set_status(status, { BuildPhase::DownloadingAssetList });
    TRY(download_asset_index(version, connection));
    std::vector<AssetObject> objects = TRY(read_asset_index());

    AssetQueue queue;
    queue.total = objects.size();
    queue.objects = std::move(objects);
    queue.status = &status;
    queue.asset_base_url = settings::current().asset_base_url;
    set_status(status, { BuildPhase::Assets, 0, queue.total });
    download_assets(queue);
    if (queue.first_error)
        return Error { *queue.first_error };

    // By a rename, like every file of the build: a link at the marker's name is replaced.
    return sys::replace_file(built_marker_path(), ASSET_INDEX_ID);
}

bool game_files_ready()
{
    return sys::is_regular_file(built_marker_path()) && sys::is_regular_file(client_jar_path())
        && sys::is_regular_file(asset_index_path());
}

} // namespace vexmor::mc
