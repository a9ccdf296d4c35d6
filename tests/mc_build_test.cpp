/*
 * Drives build_game_files against a local server shaped like Mojang's. The build looks up 1.8.9 in
 * the version list and fetches the version document, the client jar and the asset index. It copies
 * the font sheet out of the jar, then downloads each distinct asset object to
 * assets/objects/<first two characters>/<hash>. Along the way it reports its phase and counts in a
 * BuildStatus that read_status reads back. On success it writes a marker holding "1.8", and
 * game_files_ready needs that marker together with the jar and the index as files. The tests cover
 * retries, error texts, leftover .part files, connection reuse and stopping through a stop token,
 * each with a fresh MojangTestHome.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "headless/mc/build.hpp"
#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "support/mojang_server.hpp"
#include "sys/errors.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

// The jar, font sheet and index text as published, plus each object's bytes by hash, so the files
// on disk can be compared byte for byte.
struct PublishedGame {
    std::string jar;
    std::string font_sheet;
    std::string index;
    std::vector<std::string> hashes; // distinct, in index order
    std::map<std::string, std::string> contents;
};

// Gives each object distinct bytes through the numbered prefix, followed by (i × 7919) mod 6000
// filler characters. So i = 1 gets 1919 'b's, and i = 0 has the prefix alone.
std::string object_content(int i)
{
    std::string content = "object " + std::to_string(i) + ":";
    content.append(static_cast<std::size_t>((i * 7919) % 6000), static_cast<char>('a' + i % 26));
    return content;
}

// A zip with a manifest, the font sheet under the entry name the build reads, and a class file,
// mixing deflated and stored entries.
std::string make_jar(const std::string& font_sheet)
{
    return test::make_zip({
        { "META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", test::ZipMethod::Deflate },
        { std::string(nametag::FONT_SHEET_ENTRY), font_sheet, test::ZipMethod::Deflate },
        { "net/minecraft/client/main/Main.class", std::string(5000, '\xca'), test::ZipMethod::Stored },
    });
}

// An index of `count` objects in the shape of the real one: every 25th entry repeats an earlier
// hash under another name, and a few malformed entries stand among them.
PublishedGame publish_game(test::MojangServer& server, int count)
{
    PublishedGame game;
    game.font_sheet = "\x89PNG\r\n\x1a\n font sheet bytes";
    game.jar = make_jar(game.font_sheet);
    sys::Json objects = sys::Json::object();
    for (int i = 0; i < count; ++i) {
        std::string content = object_content(i);
        std::string hash = server.add_object(content);
        game.hashes.push_back(hash);
        game.contents[hash] = content;
        objects["minecraft/sounds/sound" + std::to_string(i) + ".ogg"] = { { "hash", hash }, { "size", content.size() } };
        // Entries 24, 49, 74 and so on add a second name for the hash of object i / 2 (copy24
        // reuses object 12's hash). The index therefore has more names than distinct objects,
        // while hashes stays distinct.
        if (i % 25 == 24)
            objects["minecraft/lang/copy" + std::to_string(i) + ".lang"]
                = { { "hash", game.hashes[static_cast<std::size_t>(i / 2)] }, { "size", content.size() } };
        // At the middle index, four malformed entries are added: a hash that climbs out of the
        // folder, a capitalised hash, a negative size and no hash at all. With count 0 the loop
        // never runs, so none are added.
        if (i == count / 2) {
            objects["escape"] = { { "hash", "../../../escaped" }, { "size", 3 } };
            objects["capitals"] = { { "hash", "ABCDEF0123" }, { "size", 1 } };
            objects["negative"] = { { "hash", "abcdef" }, { "size", -1 } };
            objects["nameless"] = { { "size", 1 } };
        }
    }
    // The dump is kept so the index written to disk can be compared with exactly what was served.
    game.index = sys::Json { { "objects", objects } }.dump();
    server.publish(game.jar, game.index);
    return game;
}

// Returns true on the first file under folder with a .part extension; every build here is expected
// to leave none, whether it succeeds or fails.
bool part_files_below(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part")
            return true;
    return false;
}

// Builds with a status alone; the stop test calls build_game_files itself so it can pass a token.
Result<void> build(mc::BuildStatus& status) { return mc::build_game_files(status); }

} // namespace

namespace vexmor::mc {
// A failed comparison shows the status line rather than the bytes.
void PrintTo(const BuildProgress& progress, std::ostream* out)
{
    *out << '"' << build_status_text(progress) << "\" (phase " << static_cast<int>(progress.phase) << ')';
}
} // namespace vexmor::mc

// NotStarted gives an empty line and other phases a fixed line. Assets shows done and then total,
// printed in full up to the largest size_t without shortening.
TEST(BuildStatusText, OneLinePerPhaseAndTheAssetCountsInOrder)
{
    using mc::BuildPhase;
    struct Case {
        mc::BuildProgress progress;
        const char* text;
    };
    const Case cases[] = {
        { { BuildPhase::NotStarted }, "" },
        { { BuildPhase::Starting }, "Building: starting" },
        { { BuildPhase::LookingUp }, "Building: looking up Minecraft 1.8.9" },
        { { BuildPhase::DownloadingJar }, "Building: downloading the Minecraft 1.8.9 jar" },
        { { BuildPhase::DownloadingAssetList }, "Building: downloading the asset list" },
        { { BuildPhase::Assets, 0, 0 }, "Building: assets 0 of 0" },
        { { BuildPhase::Assets, 0, 2990 }, "Building: assets 0 of 2990" },
        { { BuildPhase::Assets, 1200, 3000 }, "Building: assets 1200 of 3000" },
        { { BuildPhase::Assets, 18446744073709551615u, 18446744073709551615u },
            "Building: assets 18446744073709551615 of 18446744073709551615" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mc::build_status_text(c.progress), c.text) << static_cast<int>(c.progress.phase);
}

TEST(GameFileBuild, FetchesEveryObjectOnceRetriesAndMarksTheBuild)
{
    test::MojangTestHome home;
    auto& server = home.server();
    // 300 objects plus 12 extra names for repeated hashes. Five failing answers spread over three
    // objects, one of them with status 503, are retried, and the build still succeeds.
    PublishedGame game = publish_game(server, 300);
    // Flaky objects: once, twice, and twice again for another.
    server.fail(test::MojangServer::object_path(game.hashes[3]), 1);
    server.fail(test::MojangServer::object_path(game.hashes[150]), 2, 503);
    server.fail(test::MojangServer::object_path(game.hashes[299]), 2);

    mc::BuildStatus status;
    auto result = build(status);
    ASSERT_TRUE(result.ok()) << result.error_text();

    // The marker holds "1.8" alongside the jar, the index, the font sheet and every object. No
    // .part file is left, and nothing is written inside or beside the data folder for the escaping
    // hash.
    EXPECT_EQ(test::read_file(mc::built_marker_path()), "1.8");
    EXPECT_TRUE(mc::game_files_ready());
    EXPECT_EQ(test::read_file(home.data() / "versions/1.8.9/1.8.9.jar"), game.jar);
    EXPECT_EQ(test::read_file(home.data() / "assets/indexes/1.8.json"), game.index);
    EXPECT_EQ(test::read_file(home.data() / "launcher/ascii.png"), game.font_sheet);
    for (const auto& [hash, content] : game.contents)
        ASSERT_EQ(test::read_file(home.data() / "assets/objects" / hash.substr(0, 2) / hash), content) << hash;
    EXPECT_FALSE(part_files_below(home.data()));
    EXPECT_FALSE(fs::exists(home.data() / "escaped"));
    EXPECT_FALSE(fs::exists(home.data().parent_path() / "escaped"));

    // Each distinct hash was asked for once, plus the five failed answers; nothing else.
    EXPECT_EQ(server.requests_under("/assets/"), 300 + 5);
    // Progress ends at Assets with a total of 300, the distinct objects: neither the 12 repeated
    // names nor the four malformed entries are counted.
    const mc::BuildProgress last = mc::read_status(status);
    EXPECT_EQ(last.phase, mc::BuildPhase::Assets);
    EXPECT_EQ(last.total, 300u);

    // A repeated build finds every file with its size and downloads none of them.
    server.reset_counts();
    // Removing the marker forces a new run. The version list and version document are read again,
    // once each, while the jar, index and objects are found on disk.
    fs::remove(mc::built_marker_path());
    mc::BuildStatus again;
    ASSERT_TRUE(build(again).ok());
    EXPECT_EQ(server.requests_under("/assets/"), 0);
    EXPECT_EQ(server.requests(test::MojangServer::JAR_PATH), 0);
    EXPECT_EQ(server.requests(test::MojangServer::INDEX_PATH), 0);
    EXPECT_EQ(server.requests(test::MojangServer::MANIFEST_PATH), 1);
    EXPECT_EQ(server.requests(test::MojangServer::VERSION_PATH), 1);
    // A build that downloads nothing still reports all 300 objects as done.
    EXPECT_EQ(mc::read_status(again), (mc::BuildProgress { mc::BuildPhase::Assets, 300, 300 }));
    EXPECT_EQ(test::read_file(mc::built_marker_path()), "1.8");
}

// Object 60 of 120 is spoiled so that every answer for it fails in one of three ways; each case
// gets a fresh home and server.
TEST(GameFileBuild, AnObjectThatNeverArrivesWholeFailsTheBuildWithoutMarker)
{
    struct Case {
        const char* name;
        std::function<void(test::MojangServer&, const std::string& path, const std::string& content)> spoil;
        std::function<std::string(const std::string& url)> expected;
    };
    const Case cases[] = {
        { "always 404", [](test::MojangServer& server, const std::string& path, const std::string&) { server.remove(path); },
            [](const std::string& url) { return "couldn't download " + url + " (http status: 404)"; } },
        { "always damaged",
            [](test::MojangServer& server, const std::string& path, const std::string& content) {
                // Dropping the first byte and adding '!' keeps the length, so only the checksum
                // can catch the damage.
                server.put(path, content.substr(1) + "!");
            },
            [](const std::string& url) { return url + " didn't match Mojang's checksum"; } },
        { "always cut short",
            [](test::MojangServer& server, const std::string& path, const std::string& content) {
                // The server stops after half of the object's bytes.
                server.cut_short(path, content.size() / 2);
            },
            [](const std::string& url) { return "the download of " + url + " broke off ("; } },
    };
    for (const auto& c : cases) {
        test::MojangTestHome home;
        auto& server = home.server();
        PublishedGame game = publish_game(server, 120);
        const std::string& hash = game.hashes[60];
        const std::string path = test::MojangServer::object_path(hash);
        c.spoil(server, path, game.contents[hash]);

        mc::BuildStatus status;
        auto result = build(status);
        ASSERT_FALSE(result.ok()) << c.name;
        const std::string expected = c.expected(server.url(path));
        // Only the start of the text is compared, because the cut-short case ends in an open
        // bracket followed by text the test does not pin.
        EXPECT_EQ(result.error_text().substr(0, expected.size()), expected) << c.name << ": " << result.error_text();
        // Three requests: the first failure and two retries, after which the build gives up.
        EXPECT_EQ(server.requests(path), 3) << c.name;
        EXPECT_FALSE(fs::exists(mc::built_marker_path())) << c.name;
        EXPECT_FALSE(mc::game_files_ready()) << c.name;
        EXPECT_FALSE(part_files_below(home.data())) << c.name;
        // No partial or damaged copy is left under the object's name.
        EXPECT_FALSE(fs::exists(home.data() / "assets/objects" / hash.substr(0, 2) / hash)) << c.name;
    }
}

// An object whose bytes come whole and verify, but cannot be given their name (a folder stands
// there): the finishing step fails every attempt, the build fails with the system's text and
// no marker, and the other objects are in place as in any failed build.
TEST(GameFileBuild, AnObjectThatCannotBeFinishedFailsTheBuildWithoutMarker)
{
    test::MojangTestHome home;
    auto& server = home.server();
    PublishedGame game = publish_game(server, 120);
    const std::string& hash = game.hashes[60];
    // Writing a file inside the object's path makes that path a folder before the build starts.
    const fs::path blocked = home.data() / "assets/objects" / hash.substr(0, 2) / hash;
    test::write_file(blocked / "inside", "a folder, not the object");

    mc::BuildStatus status;
    auto result = build(status);
    ASSERT_FALSE(result.ok());
    // The error is the system's own text for EISDIR, with nothing added.
    EXPECT_EQ(result.error_text(), sys::os_error_text(EISDIR));
    // Finishing failures are retried like download failures, so the object is requested three
    // times.
    EXPECT_EQ(server.requests(test::MojangServer::object_path(hash)), 3);
    EXPECT_FALSE(fs::exists(mc::built_marker_path()));
    EXPECT_FALSE(mc::game_files_ready());
    EXPECT_TRUE(fs::is_directory(blocked));
    // Other objects may or may not have arrived; any that exist must be whole.
    for (const auto& other : game.hashes) {
        const fs::path dest = home.data() / "assets/objects" / other.substr(0, 2) / other;
        if (other != hash && fs::exists(dest)) {
            EXPECT_EQ(test::read_file(dest), game.contents[other]) << other;
        }
    }
}

// Each case spoils one document. The build must fail with the expected text, report the phase it
// failed in, leave no marker and make no asset requests. The jar, font sheet and index must be
// present or absent as listed.
TEST(GameFileBuild, DocumentAndFileFailuresStopTheBuildWithTheirText)
{
    struct Case {
        const char* name;
        std::function<void(test::MojangServer&, PublishedGame&)> change;
        std::function<std::string(test::MojangServer&)> expected;
        mc::BuildPhase last_phase;
        bool jar_in_place;
        // Only the case whose index downloads but has objects of the wrong shape keeps the index
        // file.
        bool index_in_place = false;
    };
    // Republishes the game with an edit applied to the version document.
    auto edit_version = [](std::function<void(sys::Json&)> edit) {
        return [edit](test::MojangServer& server, PublishedGame& game) { server.publish(game.jar, game.index, edit); };
    };
    // Wraps a fixed expected text.
    auto text = [](std::string t) { return [t](test::MojangServer&) { return t; }; };
    const Case cases[] = {
        { "no 1.8.9 in the manifest",
            [](test::MojangServer& server, PublishedGame&) {
                // A version list that names only 1.8.8.
                server.put(test::MojangServer::MANIFEST_PATH, R"({"versions": [{"id": "1.8.8", "url": "x"}]})");
            },
            text("Mojang's version list has no 1.8.9"), mc::BuildPhase::LookingUp, false },
        { "versions not an array",
            [](test::MojangServer& server, PublishedGame&) {
                // versions given as an object yields the same text as a list without 1.8.9.
                server.put(test::MojangServer::MANIFEST_PATH, R"({"versions": {"id": "1.8.9"}})");
            },
            text("Mojang's version list has no 1.8.9"), mc::BuildPhase::LookingUp, false },
        { "a numeric url",
            [](test::MojangServer& server, PublishedGame&) {
                // 1.8.9 is listed but its url is a number, which is reported as malformed rather
                // than missing.
                server.put(test::MojangServer::MANIFEST_PATH, R"({"versions": [{"id": "1.8.9", "url": 7}]})");
            },
            text("Mojang's version list is malformed"), mc::BuildPhase::LookingUp, false },
        { "no client digest", edit_version([](sys::Json& v) { v["downloads"]["client"].erase("sha1"); }),
            text("Mojang's version file has no sha1"), mc::BuildPhase::DownloadingJar, false },
        { "a damaged jar",
            [](test::MojangServer& server, PublishedGame& game) {
                // The jar is served ten bytes short, so its checksum fails and neither the jar nor
                // the font sheet is kept.
                server.put(test::MojangServer::JAR_PATH, game.jar.substr(0, game.jar.size() - 10));
            },
            [](test::MojangServer& server) { return server.url(test::MojangServer::JAR_PATH) + " didn't match Mojang's checksum"; },
            mc::BuildPhase::DownloadingJar, false },
        { "no asset index", edit_version([](sys::Json& v) { v.erase("assetIndex"); }), text("Mojang's version file has no id"),
            mc::BuildPhase::DownloadingAssetList, true },
        { "index 1.9", edit_version([](sys::Json& v) { v["assetIndex"]["id"] = "1.9"; }),
            text("Mojang's asset index is called 1.9, not 1.8; the launcher needs updating"),
            mc::BuildPhase::DownloadingAssetList, true },
        { "objects as an array",
            [](test::MojangServer& server, PublishedGame& game) {
                // The published index text changes, and with it the bytes the build keeps on disk.
                game.index = R"({"objects": []})";
                server.publish(game.jar, game.index);
            },
            text("the asset list is malformed"), mc::BuildPhase::DownloadingAssetList, true, true },
        { "a cut-short index",
            [](test::MojangServer& server, PublishedGame& game) {
                // The index breaks off halfway, after the jar and font sheet are already in place.
                server.cut_short(test::MojangServer::INDEX_PATH, game.index.size() / 2);
            },
            [](test::MojangServer& server) {
                return "the download of " + server.url(test::MojangServer::INDEX_PATH) + " broke off (";
            },
            mc::BuildPhase::DownloadingAssetList, true },
    };
    for (const auto& c : cases) {
        test::MojangTestHome home;
        auto& server = home.server();
        PublishedGame game = publish_game(server, 5);
        c.change(server, game);
        mc::BuildStatus status;
        auto result = build(status);
        ASSERT_FALSE(result.ok()) << c.name;
        const std::string expected = c.expected(server);
        EXPECT_EQ(result.error_text().substr(0, expected.size()), expected) << c.name << ": " << result.error_text();
        EXPECT_EQ(mc::read_status(status), mc::BuildProgress { c.last_phase }) << c.name;
        EXPECT_FALSE(fs::exists(mc::built_marker_path())) << c.name;
        EXPECT_EQ(fs::exists(mc::asset_index_path()), c.index_in_place) << c.name;
        EXPECT_EQ(fs::exists(mc::client_jar_path()), c.jar_in_place) << c.name;
        EXPECT_EQ(fs::exists(nametag::font_sheet_path()), c.jar_in_place) << c.name;
        EXPECT_EQ(server.requests_under("/assets/"), 0) << c.name;
        EXPECT_FALSE(part_files_below(home.data())) << c.name;
    }
}

// With no objects, the build still reaches Assets at 0 of 0 and the game files count as ready.
TEST(GameFileBuild, AnEmptyIndexStillCompletes)
{
    test::MojangTestHome home;
    auto& server = home.server();
    PublishedGame game = publish_game(server, 0);
    mc::BuildStatus status;
    ASSERT_TRUE(build(status).ok());
    EXPECT_EQ(mc::read_status(status), (mc::BuildProgress { mc::BuildPhase::Assets, 0, 0 }));
    EXPECT_TRUE(mc::game_files_ready());
}

TEST(GameFileBuild, AJarWithoutFontSheetDoesNotFailTheBuild)
{
    test::MojangTestHome home;
    auto& server = home.server();
    PublishedGame game = publish_game(server, 3);
    // A jar holding only the manifest still builds; the build simply writes no font sheet.
    game.jar = test::make_zip({ { "META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" } });
    server.publish(game.jar, game.index);
    mc::BuildStatus status;
    ASSERT_TRUE(build(status).ok());
    EXPECT_FALSE(fs::exists(nametag::font_sheet_path()));
}

// game_files_ready needs the marker, the jar and the index, with the index a file rather than a
// folder. Removing the marker alone makes it false again.
TEST(GameFilesReady, NeedsMarkerJarAndIndexAsFiles)
{
    test::MojangTestHome home;
    EXPECT_FALSE(mc::game_files_ready());
    test::write_file(mc::built_marker_path(), "1.8");
    test::write_file(mc::client_jar_path(), "jar");
    EXPECT_FALSE(mc::game_files_ready());
    fs::create_directories(mc::asset_index_path());
    EXPECT_FALSE(mc::game_files_ready()); // a folder is not the index
    fs::remove(mc::asset_index_path());
    test::write_file(mc::asset_index_path(), "{}");
    EXPECT_TRUE(mc::game_files_ready());
    fs::remove(mc::built_marker_path());
    EXPECT_FALSE(mc::game_files_ready());
}

// On a real network a new connection per file costs a round trip or more and TCP's slow start
// each time: the four files fetched one after another (version list, version document, jar,
// index) share one, and each of the eight workers keeps its own.
TEST(GameFileBuild, KeepsItsConnectionsFromFileToFile)
{
    test::MojangTestHome home;
    auto& server = home.server();
    publish_game(server, 200);
    mc::BuildStatus status;
    auto result = build(status);
    ASSERT_TRUE(result.ok()) << result.error_text();

    // The version list comes on one connection, and the version document, jar and index must
    // arrive from that same client port.
    const std::vector<int> manifest = server.client_ports(test::MojangServer::MANIFEST_PATH);
    ASSERT_EQ(manifest.size(), 1u);
    for (const char* path : { test::MojangServer::VERSION_PATH, test::MojangServer::JAR_PATH, test::MojangServer::INDEX_PATH }) {
        const std::vector<int> ports = server.client_ports(path);
        ASSERT_EQ(ports.size(), 1u) << path;
        EXPECT_EQ(ports[0], manifest[0]) << path << " came on a connection of its own";
    }
    // Each of the 200 objects is asked for once, and the distinct client ports number no more than
    // the worker count.
    const std::vector<int> objects = server.client_ports("/assets/");
    EXPECT_EQ(objects.size(), 200u);
    EXPECT_LE(std::set<int>(objects.begin(), objects.end()).size(), std::size_t(mc::ASSET_WORKER_COUNT));
}

// A build whose asset server holds every worker's request is stopped: it ends with the stop's
// text, its eight workers joined (the call returns), no marker, and every object under its
// name whole. Should the stop not be honoured, the held answers are let go after a bound and
// the build completes, which fails the test instead of hanging it.
TEST(GameFileBuild, AStopWhileTheAssetServerHoldsTheWorkersEndsTheBuild)
{
    test::MojangTestHome home;
    auto& server = home.server();
    PublishedGame game = publish_game(server, 120);
    std::vector<std::string> held;
    // Holds the first ASSET_WORKER_COUNT objects at the server, so every worker is stuck in a
    // request when the stop arrives.
    for (std::size_t i = 0; i < mc::ASSET_WORKER_COUNT; ++i) {
        held.push_back(test::MojangServer::object_path(game.hashes[i]));
        server.latch().hold(held.back());
    }
    std::stop_source stop;
    mc::BuildStatus status;
    std::promise<Result<void>> ended;
    auto result = ended.get_future();
    // The build runs on its own thread and hands its result back through the promise, so the test
    // can wait with a time limit.
    std::thread job([&] { ended.set_value(mc::build_game_files(status, stop.get_token())); });
    bool all_held = true;
    for (const auto& path : held)
        all_held = server.latch().wait_until_held(path) && all_held;
    stop.request_stop();
    // Twenty seconds is the bound within which the stopped build must return while its answers are
    // still held.
    const bool ended_while_held = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Opening the latch for good before join lets the build finish even if it ignored the stop.
    // All assertions come after join, so none can return early while the thread is still running.
    server.latch().open_for_good();
    job.join();
    ASSERT_TRUE(all_held);
    EXPECT_TRUE(ended_while_held) << "the build went on while its requests were held";
    auto built = result.get();
    ASSERT_FALSE(built.ok());
    // A stopped build fails with the text "stopped" and writes no marker.
    EXPECT_EQ(built.error_text(), "stopped");
    EXPECT_FALSE(fs::exists(mc::built_marker_path()));
    // Objects that arrived before the stop must be whole.
    for (const auto& hash : game.hashes) {
        const fs::path dest = home.data() / "assets/objects" / hash.substr(0, 2) / hash;
        if (fs::exists(dest)) {
            EXPECT_EQ(test::read_file(dest), game.contents[hash]) << hash;
        }
    }
    // The held objects were never answered before the stop, so none of them exists.
    for (std::size_t i = 0; i < mc::ASSET_WORKER_COUNT; ++i)
        EXPECT_FALSE(fs::exists(home.data() / "assets/objects" / game.hashes[i].substr(0, 2) / game.hashes[i]));
}
