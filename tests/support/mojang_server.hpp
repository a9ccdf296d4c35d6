#pragma once
// A loopback server that plays Mojang's version and asset endpoints for tests and benchmarks,
// and the zip archives (client jars) they serve. Routes can fail a number of times, always, or
// break off midway; every request is counted.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "sys/json.hpp"

namespace vexmor::test {

enum class ZipMethod { Stored, Deflate };

struct ZipEntry {
    std::string name;
    std::string bytes;
    ZipMethod method = ZipMethod::Deflate;
};

// The bytes of a zip archive holding the entries in order (written by libzip).
std::string make_zip(const std::vector<ZipEntry>& entries);
// `length` bytes that do not compress, the same on every run.
std::string binary_sample(std::size_t length);

class MojangServer {
public:
    struct Route {
        std::string body;
        int status = 200;
        int failures = 0;          // answer failure_status this many times first (-1: always)
        int failure_status = 500;
        std::size_t cut_after = 0; // when not 0: announce the whole body, send this many bytes, hang up
        std::chrono::milliseconds delay { 0 }; // before answering
    };

    // Starts serving at once; routes may be added at any time.
    MojangServer();

    void put(const std::string& path, std::string body);
    void fail(const std::string& path, int times, int status = 500);
    void cut_short(const std::string& path, std::size_t after);
    void delay(const std::string& path, std::chrono::milliseconds delay);
    void remove(const std::string& path);

    int requests(const std::string& path) const;
    // Requests whose path begins with the prefix ("/assets/" for every object).
    int requests_under(const std::string& prefix) const;
    // The client's port for each request whose path begins with the prefix, in arrival order:
    // requests on one connection share a port, a new connection has another.
    std::vector<int> client_ports(const std::string& prefix) const;
    void reset_counts();

    std::string url(const std::string& path) const { return m_server.base_url() + path; }
    // Holds answers by path while a test looks at a state in flight.
    AnswerLatch& latch() { return m_server.latch(); }
    std::string manifest_url() const { return url(MANIFEST_PATH); }
    std::string asset_base_url() const { return url("/assets"); }

    // Serves an object at the asset endpoint and returns its SHA-1.
    std::string add_object(const std::string& content);
    static std::string object_path(const std::string& hash) { return "/assets/" + hash.substr(0, 2) + "/" + hash; }

    // Serves the manifest (the fixture's, pointing at this server), 1.8.9's version document (the
    // fixture's, with the jar and the index replaced by these bytes) and the two files. `edit` may
    // change the version document before it is served.
    void publish(const std::string& jar, const std::string& index, const std::function<void(sys::Json&)>& edit = {});

    // The manifest and the version document that publish serves, for a mirror whose files lie
    // at the same paths under `base_url`.
    struct Documents {
        std::string manifest;
        std::string version;
    };
    static Documents documents(const std::string& base_url, const std::string& jar, const std::string& index,
        const std::function<void(sys::Json&)>& edit = {});

    static constexpr const char* MANIFEST_PATH = "/mc/game/version_manifest_v2.json";
    static constexpr const char* VERSION_PATH = "/v1/packages/version/1.8.9.json";
    static constexpr const char* JAR_PATH = "/v1/objects/client.jar";
    static constexpr const char* INDEX_PATH = "/v1/packages/index/1.8.json";

private:
    mutable std::mutex m_lock;
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_counts;
    std::vector<std::pair<std::string, int>> m_client_ports; // path, port
    LoopbackServer m_server;
};

// A data directory of its own (VEXMOR_HOME) and the Mojang settings pointed at a MojangServer,
// for one test's lifetime.
class MojangTestHome {
public:
    MojangTestHome();
    const fs::path& data() const { return m_dir.path(); }
    MojangServer& server() { return m_server; }

private:
    TempDir m_dir;
    ScopedEnv m_home;
    MojangServer m_server;
    ScopedSettings m_settings;
};

// The fixture file's bytes (tests/fixtures).
std::string fixture(const std::string& name);

} // namespace vexmor::test
