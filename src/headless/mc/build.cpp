// The game-file build: jar, font sheet, asset index, asset objects with eight workers, marker.
#include "headless/mc/build.hpp"

#include <condition_variable>
#include <thread>
#include <unordered_set>
#include <utility>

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

Result<sys::Json> fetch_version_document(sys::http::Session& connection, const std::stop_token& stop)
{
    sys::Json manifest = TRY(fetch_mojang_json(settings::current().version_manifest_url, &connection, stop));
    const sys::Json& versions = sys::json::member(manifest, "versions");
    if (versions.is_array()) {
        for (const sys::Json& version : versions) {
            const sys::Json& id = sys::json::member(version, "id");
            if (!id.is_string() || id.get<std::string>() != MINECRAFT_VERSION)
                continue;
            const sys::Json& url = sys::json::member(version, "url");
            if (!url.is_string())
                return Error { "Mojang's version list is malformed" };
            return fetch_mojang_json(url.get<std::string>(), &connection, stop);
        }
    }
    return error("Mojang's version list has no {}", MINECRAFT_VERSION);
}

Result<void> download_client_jar(const sys::Json& version, sys::http::Session& connection, const std::stop_token& stop)
{
    const sys::Json& client = sys::json::member(sys::json::member(version, "downloads"), "client");
    std::string url = TRY(required_str(client, "url"));
    std::string sha1 = TRY(required_str(client, "sha1"));
    return download_verified(
        url, client_jar_path(), sha1, sys::json::unsigned_or_zero(client, "size"), &connection, stop);
}

Result<void> download_asset_index(const sys::Json& version, sys::http::Session& connection, const std::stop_token& stop)
{
    const sys::Json& index = sys::json::member(version, "assetIndex");
    std::string id = TRY(required_str(index, "id"));
    if (id != ASSET_INDEX_ID)
        return error("Mojang's asset index is called {}, not {}; the launcher needs updating", sys::excerpt(id, 100), ASSET_INDEX_ID);
    std::string url = TRY(required_str(index, "url"));
    std::string sha1 = TRY(required_str(index, "sha1"));
    return download_verified(
        url, asset_index_path(), sha1, sys::json::unsigned_or_zero(index, "size"), &connection, stop);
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

namespace {

// One worker's finishing step (its files made durable, then given their names) on a thread of
// its own, so that the worker asks for its next file while its last one is finished: through a
// real round trip, a step that waited for the disk on every file would add to each request's
// time. It holds one file at a time; a worker one file ahead waits for it, so no worker has
// more than two files between the network and their names.
class Finisher {
public:
    Finisher()
        : m_thread(sys::start_thread([this] { run(); }))
    {
    }
    ~Finisher()
    {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;

    // Starts finishing a file; the previous one's outcome must have been taken.
    void start(VerifiedPart part)
    {
        {
            std::lock_guard guard(m_lock);
            VEXMOR_ASSERT(!m_busy && !m_outcome && "a file is handed over only once the last one's outcome was taken");
            m_part.emplace(std::move(part));
            m_busy = true;
        }
        m_changed.notify_all();
    }

    // Waits until the file handed over last is finished, and takes its outcome; nothing when
    // there is no file whose outcome has not been taken.
    std::optional<Result<void>> outcome()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return !m_busy; });
        return std::exchange(m_outcome, std::nullopt);
    }

private:
    void run()
    {
        for (;;) {
            std::optional<VerifiedPart> part;
            {
                std::unique_lock lock(m_lock);
                m_changed.wait(lock, [&] { return m_part || m_stopping; });
                if (!m_part)
                    return;
                part = std::exchange(m_part, std::nullopt);
            }
            Result<void> finished = finish_verified(std::move(*part));
            {
                std::lock_guard guard(m_lock);
                m_outcome.emplace(std::move(finished));
                m_busy = false;
            }
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<VerifiedPart> m_part;      // handed over, not yet taken by the thread
    std::optional<Result<void>> m_outcome;   // finished, not yet taken by the worker
    bool m_busy = false;                     // a file handed over has no outcome yet
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once everything it uses is there
};

// One asset object as a worker sees it: what it is, and how many of its attempts are used.
struct Claimed {
    const AssetObject* object = nullptr;
    std::string url;
    fs::path dest;
    unsigned attempts = 0;
};

// One more object done: counted and shown. Counting and writing under the status's lock keeps
// the shown count rising: a slower worker can no longer overwrite "300 of 300" with an older
// count.
void count_done(AssetQueue& queue)
{
    if (queue.status) {
        std::lock_guard guard(queue.status->lock);
        queue.status->progress = BuildProgress { BuildPhase::Assets, ++queue.done, queue.total };
    } else {
        ++queue.done;
    }
}

// The earliest failure wins; later ones are dropped.
void record_failure(AssetQueue& queue, const Error& failure)
{
    std::lock_guard guard(queue.error_lock);
    if (!queue.first_error)
        queue.first_error = failure.text;
}

// The outcome of the object whose file the finisher had: counted when it is in place; a failed
// finish ended that attempt, and the object's remaining attempts run here, each whole. False
// when the object failed for good (its failure recorded).
bool settle_finished(AssetQueue& queue, Finisher& finisher, Claimed& finishing, sys::http::Session& connection)
{
    std::optional<Result<void>> finished = finisher.outcome();
    if (!finished)
        return true;
    Result<void> outcome = std::move(*finished);
    while (!outcome.ok() && finishing.attempts < ASSET_ATTEMPTS && !queue.stop.stop_requested()) {
        ++finishing.attempts;
        outcome = download_verified(
            finishing.url, finishing.dest, finishing.object->hash, finishing.object->size, &connection, queue.stop);
    }
    if (!outcome.ok()) {
        record_failure(queue, outcome.error());
        return false;
    }
    count_done(queue);
    return true;
}

} // namespace

void asset_worker(AssetQueue& queue)
{
    // Most objects are small: on a real network a new connection for each would cost more
    // than its transfer.
    sys::http::Session connection;
    Finisher finisher;
    Claimed finishing; // the object whose file the finisher has, if any
    for (std::uint64_t i = queue.next++; i < queue.total; i = queue.next++) {
        if (queue.stop.stop_requested()) {
            record_failure(queue, Error { sys::STOPPED_TEXT });
            break;
        }
        {
            std::lock_guard guard(queue.error_lock);
            if (queue.first_error)
                break;
        }
        const AssetObject& object = queue.objects[i];
        const std::string folder = object.hash.substr(0, 2);
        Claimed claimed { &object, fmt::format("{}/{}/{}", queue.asset_base_url, folder, object.hash),
            asset_object_path(object.hash) };
        Result<std::optional<VerifiedPart>> received = std::optional<VerifiedPart>();
        while (claimed.attempts < ASSET_ATTEMPTS) {
            ++claimed.attempts;
            received = receive_verified(claimed.url, claimed.dest, object.hash, object.size, &connection, queue.stop);
            if (received.ok() || queue.stop.stop_requested())
                break;
        }
        if (!received.ok()) {
            record_failure(queue, received.error());
            break;
        }
        const bool settled = settle_finished(queue, finisher, finishing, connection);
        // A file already verified is finished like any other in flight, even when the one
        // before it has failed the build.
        if (received.value()) {
            finishing = std::move(claimed);
            finisher.start(std::move(*received.value()));
        } else {
            count_done(queue); // already in place
        }
        if (!settled)
            break;
    }
    // The last file's outcome; a failure is recorded like any other.
    settle_finished(queue, finisher, finishing, connection);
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

Result<void> build_game_files(BuildStatus& status, std::stop_token stop)
{
    // One connection for the four files fetched one after another: on a real network each new
    // one costs a round trip or more before its first byte (a handshake for TLS).
    sys::http::Session connection;
    set_status(status, { BuildPhase::LookingUp });
    sys::Json version = TRY(fetch_version_document(connection, stop));

    set_status(status, { BuildPhase::DownloadingJar });
    TRY(download_client_jar(version, connection, stop));
    // The nametag falls back to plain text without the sheet; the build does not need it.
    ignore_failure(nametag::extract_font_sheet(client_jar_path()), "the build does not need the sheet");

    set_status(status, { BuildPhase::DownloadingAssetList });
    TRY(download_asset_index(version, connection, stop));
    std::vector<AssetObject> objects = TRY(read_asset_index());

    AssetQueue queue;
    queue.total = objects.size();
    queue.objects = std::move(objects);
    queue.status = &status;
    queue.asset_base_url = settings::current().asset_base_url;
    queue.stop = stop;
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
