/*
 * Tests the Mojang download helpers against a local test server that lives in a temporary home. It
 * covers fetching JSON and the error text for each failure, the required-string and asset-entry
 * readers, verified downloads that go through a ".part" file before being moved into place, and
 * whether the asset worker reuses its connection. Each test builds a MojangTestHome and registers
 * bodies, failures or truncations on its server. It then calls a helper and checks the result, the
 * files left under the data folder, and the server's request counts or client ports. In the
 * failure cases, a destination file that was already there must survive and no part file may
 * remain.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/stat.h>

#include "headless/mc/build.hpp"
#include "headless/mc/files.hpp"
#include "headless/settings.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "support/mojang_server.hpp"
#include "sys/crypto.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

// Gives the digest as lowercase hex, the form the tests pass as Mojang's checksum; the capitals
// case below relies on the comparison being exact.
std::string sha1_hex(const std::string& bytes) { return sys::lower_hex(sys::sha1(bytes)); }

// Returns true if any file at any depth under `folder` has the ".part" extension, and false for a
// folder that does not exist.
bool part_files_below(const fs::path& folder)
{
    // recursive_directory_iterator throws on a missing folder, so a data folder that was never
    // created counts as having no part files.
    if (!fs::exists(folder))
        return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part")
            return true;
    return false;
}

} // namespace

TEST(MojangJson, FetchesParsesAndExplainsFailures)
{
    test::MojangTestHome home;
    auto& server = home.server();
    server.put("/good.json", R"({"versions": []})");
    server.put("/bad.json", "{\"versions\": [");
    server.fail("/down.json", -1, 503);
    // The body is MOJANG_BODY_LIMIT spaces inside brackets: valid JSON two bytes over the limit,
    // so only the size rule can reject it.
    server.put("/huge.json", "[" + std::string(mc::MOJANG_BODY_LIMIT, ' ') + "]");
    // This URL gets no HTTP answer at all, so its error is expected to end in a transport detail
    // after "(" instead of a status.
    test::UnreachablePort nowhere;
    const std::string unreachable = nowhere.base_url() + "/x.json";

    auto good = mc::fetch_mojang_json(server.url("/good.json"));
    ASSERT_TRUE(good.ok()) << good.error_text();
    EXPECT_TRUE((*good)["versions"].is_array());

    struct Case {
        const char* name;
        std::string url;
        std::string expected_prefix;
    };
    // Only the start of each error text is compared, because the rest is parser or transport
    // detail. "/none.json" was never registered, so the server answers 404.
    const Case cases[] = {
        { "missing", server.url("/none.json"),
            "couldn't reach Mojang's servers for " + server.url("/none.json") + " (http status: 404)" },
        { "error status", server.url("/down.json"),
            "couldn't reach Mojang's servers for " + server.url("/down.json") + " (http status: 503)" },
        { "not JSON", server.url("/bad.json"), "Mojang's answer for " + server.url("/bad.json") + " is not valid (" },
        { "over the limit", server.url("/huge.json"), "the response body is larger than request limit: 33554432" },
        { "unreachable", unreachable, "couldn't reach Mojang's servers for " + unreachable + " (" },
    };
    for (const auto& c : cases) {
        auto result = mc::fetch_mojang_json(c.url);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error_text().substr(0, c.expected_prefix.size()), c.expected_prefix) << c.name;
    }
    // The parse error for bad JSON also carries the parser's position, on top of the prefix
    // checked above.
    auto bad = mc::fetch_mojang_json(server.url("/bad.json"));
    EXPECT_NE(bad.error_text().find(" at line 1 column "), std::string::npos) << bad.error_text();
}

// The error names the key whether it is absent, holds a non-string (sha1 is 5), or the document is
// an array or a default-constructed Json.
TEST(MojangJson, RequiredStringNamesTheMissingKey)
{
    const sys::Json document = sys::Json::parse(R"({"url": "https://x", "sha1": 5, "nested": {}})");
    EXPECT_EQ(*mc::required_str(document, "url"), "https://x");
    EXPECT_EQ(mc::required_str(document, "sha1").error_text(), "Mojang's version file has no sha1");
    EXPECT_EQ(mc::required_str(document, "id").error_text(), "Mojang's version file has no id");
    EXPECT_EQ(mc::required_str(sys::Json::parse("[1]"), "id").error_text(), "Mojang's version file has no id");
    EXPECT_EQ(mc::required_str(sys::Json(), "url").error_text(), "Mojang's version file has no url");
}

// An entry is kept only when its hash is a string of at least two lowercase hex digits (no slash,
// dots, capitals, line end or NUL) and its size is a whole, non-negative number that fits in 64
// bits, up to the largest value.
TEST(AssetObject, OnlyPlainLowerCaseHexHashesAndWholeSizesAreUsable)
{
    struct Case {
        const char* name;
        const char* entry;
        std::optional<std::uint64_t> size; // nothing: the entry is skipped
    };
    const Case cases[] = {
        { "an ordinary entry", R"({"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a", "size": 3665})", 3665 },
        { "two digits", R"({"hash": "ab", "size": 0})", 0 },
        { "a huge size", R"({"hash": "ab", "size": 18446744073709551615})", 18446744073709551615ull },
        { "one character", R"({"hash": "a", "size": 1})", std::nullopt },
        { "a slash", R"({"hash": "ab/cd", "size": 1})", std::nullopt },
        { "a climb out of the folder", R"({"hash": "../../../../etc/passwd", "size": 1})", std::nullopt },
        { "capital letters", R"({"hash": "BDF48EF6", "size": 1})", std::nullopt },
        { "a trailing line end", R"({"hash": "abcd\n", "size": 1})", std::nullopt },
        { "a NUL", R"({"hash": "ab\u0000cd", "size": 1})", std::nullopt },
        { "no hash", R"({"size": 1})", std::nullopt },
        { "a numeric hash", R"({"hash": 1234, "size": 1})", std::nullopt },
        { "size -1", R"({"hash": "abcd", "size": -1})", std::nullopt },
        { "size 1.5", R"({"hash": "abcd", "size": 1.5})", std::nullopt },
        { "size as text", R"({"hash": "abcd", "size": "12"})", std::nullopt },
        { "no size", R"({"hash": "abcd"})", std::nullopt },
        { "not an object", R"("abcd")", std::nullopt },
    };
    // Each entry must be accepted exactly when the case expects a size, and then it must carry
    // that size.
    for (const auto& c : cases) {
        auto object = mc::read_asset_object(sys::Json::parse(c.entry));
        ASSERT_EQ(object.has_value(), c.size.has_value()) << c.name;
        if (object) {
            EXPECT_EQ(object->size, *c.size) << c.name;
        }
    }
}

// The same body is fetched first with its exact size and then with size 0; both must succeed and
// land in place.
TEST(DownloadVerified, MovesAVerifiedFileIntoPlace)
{
    test::MojangTestHome home;
    auto& server = home.server();
    const std::string content(200000, 'q');
    server.put("/file", content);
    // None of these folders exist yet, so the download has to create them.
    const fs::path dest = home.data() / "deep/folder/file.jar";

    for (std::uint64_t size : { std::uint64_t(content.size()), std::uint64_t(0) }) {
        auto result = mc::download_verified(server.url("/file"), dest, sha1_hex(content), size);
        ASSERT_TRUE(result.ok()) << result.error_text();
        EXPECT_EQ(test::read_file(dest), content);
        // The part file takes the destination's name with its extension replaced, so file.jar is
        // written through file.part.
        EXPECT_FALSE(fs::exists(home.data() / "deep/folder/file.part"));
    }
    // Two requests mean the size-0 call does not reuse the file the first call left.
    EXPECT_EQ(server.requests("/file"), 2);
}

// A present file of the expected size is accepted with no request and no hash check, even though
// it holds only '#'.
TEST(DownloadVerified, TrustsAPresentFileOfTheExpectedSizeOnly)
{
    test::MojangTestHome home;
    auto& server = home.server();
    const std::string content = "the real content";
    server.put("/file", content);
    const fs::path dest = home.data() / "file";
    test::write_file(dest, std::string(content.size(), '#'));

    ASSERT_TRUE(mc::download_verified(server.url("/file"), dest, sha1_hex(content), content.size()).ok());
    EXPECT_EQ(server.requests("/file"), 0);
    EXPECT_EQ(test::read_file(dest), std::string(content.size(), '#'));

    // Size 0 means unknown: the file is fetched and checked again.
    ASSERT_TRUE(mc::download_verified(server.url("/file"), dest, sha1_hex(content), 0).ok());
    // With size 0 the '#' file is not trusted: one request is made and the real content replaces
    // it.
    EXPECT_EQ(server.requests("/file"), 1);
    EXPECT_EQ(test::read_file(dest), content);

    // Another size: downloaded again.
    test::write_file(dest, "short");
    ASSERT_TRUE(mc::download_verified(server.url("/file"), dest, sha1_hex(content), content.size()).ok());
    EXPECT_EQ(test::read_file(dest), content);
}

// Every failure must leave the old destination content and no .part file anywhere under the data
// folder.
TEST(DownloadVerified, FailuresLeaveTheDestinationAndNoPartFile)
{
    test::MojangTestHome home;
    auto& server = home.server();
    const std::string content(300000, 'z');
    const std::string digest = sha1_hex(content);
    server.put("/good", content);
    // Same length with byte 1000 changed, so only the checksum can catch it.
    server.put("/damaged", content.substr(0, 1000) + "!" + content.substr(1001));
    // One byte short but ended normally by the server; the expected error reports this as a
    // checksum mismatch, not a size error.
    server.put("/short", content.substr(0, content.size() - 1));
    server.put("/cut", content);
    // This body is broken off part way, which the expected error reports as a broken-off download
    // rather than a mismatch.
    server.cut_short("/cut", 100000);
    server.fail("/broken", -1, 500);

    // An uppercase copy of the right digest must fail against the correct content, since the match
    // is exact.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        const char* name;
        std::string path;
        std::string sha1;
        std::string expected; // empty: only the prefix "the download of <url> broke off (" is checked
    };
    const Case cases[] = {
        { "404", "/missing", digest, "couldn't download " + server.url("/missing") + " (http status: 404)" },
        { "500", "/broken", digest, "couldn't download " + server.url("/broken") + " (http status: 500)" },
        { "one byte damaged", "/damaged", digest, server.url("/damaged") + " didn't match Mojang's checksum" },
        { "ends early without an error", "/short", digest, server.url("/short") + " didn't match Mojang's checksum" },
        { "digest in capitals", "/good", upper, server.url("/good") + " didn't match Mojang's checksum" },
        { "broken off", "/cut", digest, "" },
    };
    for (const auto& c : cases) {
        // Each case starts from a destination holding "previous", which the failed download must
        // leave untouched.
        const fs::path dest = home.data() / "objects" / "previous";
        test::write_file(dest, "previous");
        auto result = mc::download_verified(server.url(c.path), dest, c.sha1, content.size());
        ASSERT_FALSE(result.ok()) << c.name;
        if (c.expected.empty()) {
            const std::string prefix = "the download of " + server.url(c.path) + " broke off (";
            EXPECT_EQ(result.error_text().substr(0, prefix.size()), prefix) << c.name << ": " << result.error_text();
        } else {
            EXPECT_EQ(result.error_text(), c.expected) << c.name;
        }
        EXPECT_EQ(test::read_file(dest), "previous") << c.name;
        EXPECT_FALSE(part_files_below(home.data())) << c.name;
    }
}

// A body that never ends must stop somewhere: at the given size when there is one, at the settings
// bound when the size is 0.
TEST(DownloadVerified, ABodyThatNeverEndsIsCutOffAsAMismatch)
{
    test::MojangTestHome home;
    test::LoopbackServer endless;
    test::serve_endless_body(endless);
    endless.start();
    // Without a size the build's bound stops it (made small here: 2 GiB is the built-in one).
    test::ScopedSettings bound([](settings::Settings& s) { s.unsized_download_limit = 1 << 20; });
    // 300000 exercises the size cut-off and 0 exercises the 1 MiB unsized bound set above; both
    // end as a checksum mismatch.
    for (std::uint64_t size : { 300000ull, 0ull }) {
        const fs::path dest = home.data() / "versions" / "client.jar";
        const std::string url = endless.base_url() + "/client.jar";
        // The digest of "x" can never match the endless body, so the only question is how the read
        // stops.
        auto result = mc::download_verified(url, dest, sha1_hex("x"), size);
        ASSERT_FALSE(result.ok()) << size;
        EXPECT_EQ(result.error_text(), url + " didn't match Mojang's checksum") << size;
        // No destination is created and no part file remains, whichever bound stopped the read.
        EXPECT_FALSE(fs::exists(dest)) << size;
        EXPECT_FALSE(part_files_below(home.data())) << size;
    }
}

// A file where a folder must go makes folder creation fail with an OS error, and the request count
// shows this happens before any request is sent.
TEST(DownloadVerified, AFileInPlaceOfTheFolderStopsBeforeAnyRequest)
{
    test::MojangTestHome home;
    auto& server = home.server();
    server.put("/file", "x");
    test::write_file(home.data() / "blocked", "a file, not a folder");
    auto result = mc::download_verified(server.url("/file"), home.data() / "blocked" / "inside" / "file", sha1_hex("x"), 1);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error_text().find("(os error "), std::string::npos) << result.error_text();
    EXPECT_EQ(server.requests("/file"), 0);
}

// When the final rename fails, the verified .part file stays on disk with its content.
TEST(DownloadVerified, AFailedRenameKeepsTheVerifiedPartFile)
{
    test::MojangTestHome home;
    auto& server = home.server();
    server.put("/file", "content");
    // A folder at the destination cannot be replaced by a file.
    fs::create_directories(home.data() / "dest.bin" / "child");
    // Size 0 forces a download, so the failure comes from the rename and not from a present-file
    // check.
    auto result = mc::download_verified(server.url("/file"), home.data() / "dest.bin", sha1_hex("content"), 0);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error_text().find("(os error "), std::string::npos) << result.error_text();
    // dest.bin is written through dest.part, the same extension swap as above.
    EXPECT_EQ(test::read_file(home.data() / "dest.part"), "content");
}

namespace {

// One worker (on this thread) over the objects, as the build's workers run.
void run_one_worker(test::MojangServer& server, const std::vector<std::string>& hashes, std::uint64_t size)
{
    // Every hash is queued with the same size, and `total` is the number of objects. asset_worker
    // then runs on this thread until it finishes or stops.
    mc::AssetQueue queue;
    for (const auto& hash : hashes)
        queue.objects.push_back({ hash, size });
    queue.total = queue.objects.size();
    queue.asset_base_url = server.asset_base_url();
    mc::asset_worker(queue);
}

} // namespace

// Six objects fetched by one worker must each land with their own content, and all six requests
// must come from one client port.
TEST(AssetWorker, FetchesItsObjectsOverOneConnection)
{
    test::MojangTestHome home;
    auto& server = home.server();
    std::vector<std::string> hashes;
    for (int i = 0; i < 6; ++i)
        hashes.push_back(server.add_object("object " + std::to_string(i)));
    run_one_worker(server, hashes, 8);
    for (const auto& hash : hashes)
        EXPECT_EQ(test::read_file(mc::asset_object_path(hash)), "object " + std::to_string(&hash - hashes.data()));
    const std::vector<int> ports = server.client_ports("/assets/");
    ASSERT_EQ(ports.size(), 6u);
    EXPECT_EQ(std::set<int>(ports.begin(), ports.end()).size(), 1u);
}

// Each failed attempt closes the worker's connection: the retry, and the objects after it, go
// over a new one.
TEST(AssetWorker, EveryAttemptAfterAFailureStartsOnANewConnection)
{
    struct Case {
        const char* name;
        int failures; // of the middle object
        std::function<void(test::MojangServer&, const std::string& path)> spoil;
    };
    // Failing once gives two attempts on the middle object. Failing every time, by status or by
    // content that does not hash right, gives three attempts, after which the worker stops.
    const Case cases[] = {
        { "an error status once", 1, [](test::MojangServer& s, const std::string& path) { s.fail(path, 1, 500); } },
        { "an error status always", 3, [](test::MojangServer& s, const std::string& path) { s.fail(path, -1, 503); } },
        { "other content always", 3, [](test::MojangServer& s, const std::string& path) { s.put(path, "object X"); } },
    };
    for (const auto& c : cases) {
        test::MojangTestHome home;
        auto& server = home.server();
        const std::vector<std::string> hashes
            = { server.add_object("object A"), server.add_object("object B"), server.add_object("object C") };
        const std::string middle = test::MojangServer::object_path(hashes[1]);
        c.spoil(server, middle);
        run_one_worker(server, hashes, 8);

        const int first = server.client_ports(test::MojangServer::object_path(hashes[0])).at(0);
        const std::vector<int> attempts = server.client_ports(middle);
        // Three attempts when the object always fails, two when only the first attempt fails.
        ASSERT_EQ(attempts.size(), c.failures == 3 ? 3u : 2u) << c.name;
        // The first attempt still has the connection the object before it used.
        EXPECT_EQ(attempts[0], first) << c.name;
        // Every attempt on the middle object used a different port, so each retry opened a new
        // connection.
        EXPECT_EQ(std::set<int>(attempts.begin(), attempts.end()).size(), attempts.size()) << c.name;
        const std::vector<int> last = server.client_ports(test::MojangServer::object_path(hashes[2]));
        if (c.failures == 3) {
            EXPECT_TRUE(last.empty()) << c.name; // the worker stopped at the failure
        } else {
            ASSERT_EQ(last.size(), 1u) << c.name;
            // The object after a successful retry reuses that retry's connection.
            EXPECT_EQ(last[0], attempts.back()) << c.name;
        }
    }
}
