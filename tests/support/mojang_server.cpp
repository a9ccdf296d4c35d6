/*
 * Plays Mojang's version and asset servers on a loopback server. One catch-all GET handler takes
 * the mutex, counts the request, records the client port and looks the path up in a route table.
 * It answers 404, a scripted failure, or the body, which may be delayed or cut short. Tests can
 * change routes at any time and read the counts back. publish turns the fixture manifest and
 * version document into ones that point at this server. The file also writes zip archives with
 * libzip and makes repeatable bytes that do not compress.
 */
#include "support/mojang_server.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

#include <zip.h>

#include "support/environment.hpp"
#include "sys/crypto.hpp"

namespace vexmor::test {

std::string binary_sample(std::size_t length)
{
    std::string bytes(length, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of each step of a fixed sequence, so the bytes are the same on every
        // run.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string make_zip(const std::vector<ZipEntry>& entries)
{
    // libzip writes to a path, so the archive goes to a file in a directory of its own and is read
    // back.
    TempDir dir;
    const fs::path path = dir / "archive.zip";
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("couldn't create a zip archive");
    for (const auto& entry : entries) {
        // With freep 0, libzip does not take the bytes. They are read at zip_close, and entries
        // outlives that call.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // On a failed add the source is still the caller's to free; on success the archive
            // owns it.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("couldn't add a zip entry");
        }
        // The method is set per entry after it is added: Stored maps to ZIP_CM_STORE, anything
        // else to deflate.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
            entry.method == ZipMethod::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it has to be discarded.
        zip_discard(archive);
        throw std::runtime_error("couldn't write a zip archive");
    }
    return read_file(path);
}

std::string fixture(const std::string& name) { return read_file(fs::path(VEXMOR_FIXTURE_DIR) / name); }

MojangServer::MojangServer()
{
    m_server.http().Get(R"(.*)", [this](const httplib::Request& request, httplib::Response& response) {
        Route route;
        {
            std::lock_guard guard(m_lock);
            // Counting comes before the lookup, so unknown paths and failed attempts are counted
            // too.
            ++m_counts[request.path];
            // The remote port tells connections apart: requests on one kept-alive connection share
            // it.
            m_client_ports.emplace_back(request.path, request.remote_port);
            auto found = m_routes.find(request.path);
            if (found == m_routes.end()) {
                response.status = 404;
                return;
            }
            // -1 is never counted down, so the route always fails. After fail(path, 2), the first
            // two requests get failure_status and the third is served.
            if (found->second.failures != 0) {
                if (found->second.failures > 0)
                    --found->second.failures;
                response.status = found->second.failure_status;
                return;
            }
            // The route is copied under the lock, so sleeping and sending happen without it and
            // later edits don't change an answer already under way.
            route = found->second;
        }
        if (route.delay.count() > 0)
            std::this_thread::sleep_for(route.delay);
        response.status = route.status;
        if (route.cut_after == 0) {
            response.set_content(route.body, "application/octet-stream");
            return;
        }
        // Shared because the provider is called after the handler has returned.
        auto body = std::make_shared<std::string>(std::move(route.body));
        std::size_t cut = route.cut_after;
        // The full size is announced, but only bytes up to cut are sent. With a 1000-byte body and
        // cut 400, the call at offset 0 writes 400 bytes and the call at offset 400 returns false,
        // which ends the connection short.
        response.set_content_provider(body->size(), "application/octet-stream",
            [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= cut)
                    return false; // hang up with the rest of the announced body missing
                sink.write(body->data() + offset, cut - offset);
                return true;
            });
    });
    // Headers and body leave in separate writes; without this each answer waits for a delayed ACK.
    m_server.http().set_tcp_nodelay(true);
    // Eight workers connect at once and the server library listens with a backlog of 5: a
    // dropped SYN costs a second. Remember the socket and widen its backlog once it listens.
    auto listening = std::make_shared<std::atomic<int>>(-1);
    m_server.http().set_socket_options([listening](socket_t socket) {
        // The callback replaces the library's defaults, so they are applied first; the socket is
        // kept for the wider listen.
        httplib::default_socket_options(socket);
        listening->store(socket);
    });
    // Sixteen workers, so that delayed or held answers don't stall the other requests.
    m_server.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Mojang's servers keep a connection for many requests; the library's own default closes
    // it after five.
    m_server.http().set_keep_alive_max_count(100000);
    // start returns only once the server accepts connections.
    m_server.start();
    ::listen(listening->load(), 128);
}

void MojangServer::put(const std::string& path, std::string body)
{
    std::lock_guard guard(m_lock);
    // Replaces the whole route, which resets any failures, cut or delay set earlier, so put comes
    // before them.
    m_routes[path] = Route { std::move(body) };
}

void MojangServer::fail(const std::string& path, int times, int status)
{
    std::lock_guard guard(m_lock);
    // operator[] makes a route with an empty body if the path has none.
    m_routes[path].failures = times;
    m_routes[path].failure_status = status;
}

void MojangServer::cut_short(const std::string& path, std::size_t after)
{
    std::lock_guard guard(m_lock);
    m_routes[path].cut_after = after;
}

void MojangServer::delay(const std::string& path, std::chrono::milliseconds delay)
{
    std::lock_guard guard(m_lock);
    m_routes[path].delay = delay;
}

void MojangServer::remove(const std::string& path)
{
    std::lock_guard guard(m_lock);
    m_routes.erase(path);
}

int MojangServer::requests(const std::string& path) const
{
    std::lock_guard guard(m_lock);
    auto found = m_counts.find(path);
    return found == m_counts.end() ? 0 : found->second;
}

int MojangServer::requests_under(const std::string& prefix) const
{
    std::lock_guard guard(m_lock);
    int total = 0;
    // rfind at position 0 tests whether the path begins with the prefix.
    for (const auto& [path, count] : m_counts)
        if (path.rfind(prefix, 0) == 0)
            total += count;
    return total;
}

std::vector<int> MojangServer::client_ports(const std::string& prefix) const
{
    std::lock_guard guard(m_lock);
    std::vector<int> ports;
    for (const auto& [path, port] : m_client_ports)
        if (path.rfind(prefix, 0) == 0)
            ports.push_back(port);
    return ports;
}

void MojangServer::reset_counts()
{
    std::lock_guard guard(m_lock);
    m_counts.clear();
    m_client_ports.clear();
}

std::string MojangServer::add_object(const std::string& content)
{
    // The object is served at a path made from its lowercase hex SHA-1, under a directory of its
    // first two characters.
    std::string hash = sys::lower_hex(sys::sha1(content));
    put(object_path(hash), content);
    return hash;
}

MojangServer::Documents MojangServer::documents(const std::string& base_url, const std::string& jar,
    const std::string& index, const std::function<void(sys::Json&)>& edit)
{
    sys::Json manifest = sys::Json::parse(fixture("mojang_version_manifest_v2.json"));
    // Only 1.8.9's entry is pointed here; the other versions keep the fixture's URLs.
    for (sys::Json& version : manifest["versions"])
        if (version["id"] == "1.8.9")
            version["url"] = base_url + VERSION_PATH;

    sys::Json version = sys::Json::parse(fixture("mojang_version_1.8.9.json"));
    sys::Json& client = version["downloads"]["client"];
    client["url"] = base_url + JAR_PATH;
    // The hash and size come from the given bytes, so the documents match the files served.
    client["sha1"] = sys::lower_hex(sys::sha1(jar));
    client["size"] = jar.size();
    sys::Json& asset_index = version["assetIndex"];
    asset_index["url"] = base_url + INDEX_PATH;
    asset_index["sha1"] = sys::lower_hex(sys::sha1(index));
    asset_index["size"] = index.size();
    // edit runs after the URLs and hashes are set, so it can override them.
    if (edit)
        edit(version);
    return Documents { manifest.dump(), version.dump() };
}

void MojangServer::publish(const std::string& jar, const std::string& index, const std::function<void(sys::Json&)>& edit)
{
    // url("") is the server's base URL.
    Documents published = documents(url(""), jar, index, edit);
    put(MANIFEST_PATH, std::move(published.manifest));
    put(VERSION_PATH, std::move(published.version));
    put(JAR_PATH, jar);
    put(INDEX_PATH, index);
}

MojangTestHome::MojangTestHome()
    : m_home("VEXMOR_HOME", m_dir.path().string())
    , m_settings([this](settings::Settings& changed) {
        // m_server is declared before m_settings, so the server is already running when these URLs
        // are read.
        changed.version_manifest_url = m_server.manifest_url();
        changed.asset_base_url = m_server.asset_base_url();
    })
{
}

} // namespace vexmor::test
