// The game-file build from a loopback Mojang server whose asset index has the shape of the real
// 1.8 index (its 734 entries, 722 distinct hashes and sizes from 73 bytes to 9.9 MB, about
// 110 MiB), with a client jar of the real jar's size. Prints objects per second, wall time and
// peak memory for a first build into an empty data directory and for a repeated build where
// everything is present.
//
//   build/bench-build_game_files
//
// The server runs in a child process so that the figures are the build's own.
//
//   build/bench-build_game_files --mirror DIR BASE_URL
//
// writes the same files instead, as a static mirror for a plain server at BASE_URL (the manifest
// at mc/game/version_manifest_v2.json, the objects under assets/), for
// bench/build_over_delay_line.sh.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "headless/mc/build.hpp"
#include "headless/nametag.hpp"
#include "headless/settings.hpp"
#include "support/environment.hpp"
#include "support/mojang_server.hpp"
#include "sys/crypto.hpp"

using namespace vexmor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t JAR_CLASSES_SIZE = 8461484;

// Deterministic bytes for one object: every object differs and none compresses to nothing.
std::string generated(std::size_t size, std::uint64_t seed)
{
    std::string bytes(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            bytes[i + k] = static_cast<char>(state >> (k * 8));
    }
    return bytes;
}

struct Shape {
    std::size_t entries = 0;
    std::size_t distinct = 0;
    std::uint64_t distinct_bytes = 0;
};

// The generated game: every object of the fixture's index with deterministic content of its size.
struct Game {
    std::string jar;
    std::string index;
    std::vector<std::pair<std::string, std::string>> objects; // hash, content; each hash once
    Shape shape;
};

Game generate_game()
{
    Game game;
    const sys::Json fixture = sys::Json::parse(test::fixture("mojang_asset_index_1.8.json"));
    std::map<std::string, std::string> hash_for_fixture_hash;
    sys::Json objects = sys::Json::object();
    std::uint64_t seed = 0;
    for (const auto& [name, entry] : fixture["objects"].items()) {
        const std::string original = entry["hash"];
        auto found = hash_for_fixture_hash.find(original);
        std::size_t size = entry["size"];
        if (found == hash_for_fixture_hash.end()) {
            std::string content = generated(size, ++seed);
            std::string hash = sys::lower_hex(sys::sha1(content));
            game.objects.emplace_back(hash, std::move(content));
            found = hash_for_fixture_hash.emplace(original, std::move(hash)).first;
            ++game.shape.distinct;
            game.shape.distinct_bytes += size;
        }
        objects[name] = { { "hash", found->second }, { "size", size } };
        ++game.shape.entries;
    }
    game.jar = test::make_zip({
        { std::string(nametag::FONT_SHEET_ENTRY), generated(8000, 7), test::ZipMethod::Deflate },
        { "classes.bin", generated(JAR_CLASSES_SIZE, 8), test::ZipMethod::Stored },
    });
    game.index = sys::Json { { "objects", objects } }.dump();
    return game;
}

// Serves the game until the parent closes `stop_fd`; reports the server's address and the
// index's shape on `report_fd`.
[[noreturn]] void serve(int report_fd, int stop_fd)
{
    test::MojangServer server;
    Game game = generate_game();
    for (auto& [hash, content] : game.objects)
        server.put(test::MojangServer::object_path(hash), std::move(content));
    server.publish(game.jar, game.index);

    const Shape& shape = game.shape;
    const std::string report = server.url("") + "\n" + std::to_string(shape.entries) + " " + std::to_string(shape.distinct)
        + " " + std::to_string(shape.distinct_bytes) + "\n";
    (void)!::write(report_fd, report.data(), report.size());
    ::close(report_fd);
    char byte;
    (void)!::read(stop_fd, &byte, 1);
    std::_Exit(0);
}

// The same files under `folder`, at the paths the server serves them, with documents that
// point at `base_url`.
int write_mirror(const std::filesystem::path& folder, const std::string& base_url)
{
    Game game = generate_game();
    test::MojangServer::Documents documents = test::MojangServer::documents(base_url, game.jar, game.index);
    auto put = [&](const std::string& path, const std::string& bytes) {
        const std::filesystem::path file = folder / path.substr(1);
        std::filesystem::create_directories(file.parent_path());
        test::write_file(file, bytes);
    };
    put(test::MojangServer::MANIFEST_PATH, documents.manifest);
    put(test::MojangServer::VERSION_PATH, documents.version);
    put(test::MojangServer::JAR_PATH, game.jar);
    put(test::MojangServer::INDEX_PATH, game.index);
    // The list a client that fetches every object reads: one path per line, in index order.
    std::string listing;
    for (const auto& [hash, content] : game.objects) {
        put(test::MojangServer::object_path(hash), content);
        listing += test::MojangServer::object_path(hash) + "\n";
    }
    test::write_file(folder / "objects.txt", listing);
    std::printf("mirror of %zu objects (%.1f MiB) and a %.1f MiB jar in %s for %s\n", game.shape.distinct,
        game.shape.distinct_bytes / (1024.0 * 1024.0), game.jar.size() / (1024.0 * 1024.0), folder.c_str(), base_url.c_str());
    return 0;
}

// Resets the process's resident-set high-water mark, so the next reading is this phase's peak.
void reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

void measure(const char* label, const Shape& shape)
{
    reset_peak();
    const long before = status_kib("VmRSS");
    mc::BuildStatus status;
    auto start = Clock::now();
    auto result = mc::build_game_files(status);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result.ok()) {
        std::printf("%s: build failed: %s\n", label, result.error_text().c_str());
        std::exit(1);
    }
    std::printf("%-15s %8.0f objects/s  %7.3f s wall  %7.1f MiB/s  peak RSS %6.1f MiB (%5.1f MiB above the %5.1f MiB before)\n",
        label, shape.distinct / seconds, seconds, shape.distinct_bytes / seconds / (1024.0 * 1024.0),
        status_kib("VmHWM") / 1024.0, (status_kib("VmHWM") - before) / 1024.0, before / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--mirror") == 0)
        return write_mirror(argv[2], argv[3]);
    int report_pipe[2], stop_pipe[2];
    if (::pipe(report_pipe) != 0 || ::pipe(stop_pipe) != 0)
        return 1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report_pipe[0]);
        ::close(stop_pipe[1]);
        serve(report_pipe[1], stop_pipe[0]);
    }
    ::close(report_pipe[1]);
    ::close(stop_pipe[0]);

    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(report_pipe[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(n));
    const std::string base = report.substr(0, report.find('\n'));
    Shape shape;
    std::istringstream(report.substr(base.size() + 1)) >> shape.entries >> shape.distinct >> shape.distinct_bytes;
    std::printf("index: %zu entries, %zu distinct objects, %.1f MiB; %d asset workers\n", shape.entries, shape.distinct,
        shape.distinct_bytes / (1024.0 * 1024.0), mc::ASSET_WORKER_COUNT);

    {
        test::TempDir data;
        test::ScopedEnv home("VEXMOR_HOME", data.path().string());
        test::ScopedSettings pointed([&](settings::Settings& s) {
            s.version_manifest_url = base + test::MojangServer::MANIFEST_PATH;
            s.asset_base_url = base + "/assets";
        });
        measure("first build", shape);
        measure("repeated build", shape);
    }

    ::close(stop_pipe[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
