/*
 * Tests the release code: how versions compare, which installed game version counts, which mirror
 * URLs are accepted, how signatures and signed documents are checked, how the list of release
 * bases is built, how a signed document is fetched across those bases, and how a manifest is read.
 * Most tests use the ReleaseFixture's local release server `server` and signing key `key`. Extra
 * ReleaseServer objects act as mirrors; they are put ahead of the primary by writing a mirror list
 * signed with that key into the cache, so each fetch tries them in order before `server`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <type_traits>

#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "support/release_fixture.hpp"
#include "sys/crypto.hpp"
#include "sys/threads.hpp"

using namespace vexmor;
using namespace vexmor::test;
namespace fs = std::filesystem;

// Each pair is checked in both directions; a pair whose expected values are both false must
// compare equal. The cases pin the parsing: a non-numeric or overflowing part reads as 0
// ("1.99999999999999999999" equals "1", and "1" beats "99999999999999999999"), an empty part reads
// as 0 ("1..2" equals "1.0.2"), and leading zeros are ignored ("01.2" equals "1.2").
TEST(VersionOrder, ComparesDottedNumbers)
{
    // a_newer is the expected is_newer(a, b), and b_newer is the expected is_newer(b, a).
    struct Case {
        const char* a;
        const char* b;
        bool a_newer;
        bool b_newer;
    };
    const Case cases[] = {
        { "0.1.10", "0.1.9", true, false },
        { "1.10", "1.9", true, false },
        { "1", "1.0", false, false },
        { "1.0", "1.0.0", false, false },
        { "1.0.1", "1", true, false },
        { "2.0-beta", "2.0", false, false },
        { "1.2a", "1.2", false, false },
        { "01.2", "1.2", false, false },
        { "ver2", "", false, false },
        { "ver2", "0", false, false },
        { "1", "ver2", true, false },
        { "1.99999999999999999999", "1", false, false }, // beyond 64 bits reads as 0
        { "99999999999999999999", "1", false, true },
        { "18446744073709551615", "18446744073709551614", true, false },
        { "1..2", "1.0.2", false, false },
        { "0.2.0", "0.1.1", true, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(release::is_newer(c.a, c.b), c.a_newer) << c.a << " vs " << c.b;
        EXPECT_EQ(release::is_newer(c.b, c.a), c.b_newer) << c.b << " vs " << c.a;
        // version_less(b, a) must give the same answer as is_newer(a, b), so the two functions can
        // never disagree.
        EXPECT_EQ(release::version_less(c.b, c.a), c.a_newer) << c.a << " vs " << c.b;
    }
    // version_parts drops trailing zeros, so "1.0.0" becomes {1} and "0" becomes empty; this is
    // why "1", "1.0" and "1.0.0" compare equal.
    EXPECT_EQ(release::version_parts("1.0.0"), std::vector<std::uint64_t> { 1 });
    EXPECT_TRUE(release::version_parts("0").empty());
}

class InstalledVersion : public ReleaseFixture {
protected:
    // Writes a small shell script under the name vexmor, the file installed_game_version looks for
    // in a version folder.
    void make_executable(const std::string& version)
    {
        write_file(home / "versions" / version / "vexmor", "#!/bin/sh\n");
    }
};

TEST_F(InstalledVersion, NoVersionsFolderMeansNoneInstalled)
{
    EXPECT_FALSE(release::installed_game_version());
}

// A jar file, a folder named vexmor and an empty folder leave nothing installed. A symlink to a
// regular script does count, and 1.5 is chosen over 1.2.0 because it is the newer version.
TEST_F(InstalledVersion, OnlyFoldersWithARegularGameExecutableCount)
{
    write_file(home / "versions/1.8.9/1.8.9.jar", "jar");
    fs::create_directories(home / "versions/3.0/vexmor"); // a folder, not a file
    fs::create_directories(home / "versions/4.0");
    EXPECT_FALSE(release::installed_game_version());

    write_file(home / "elsewhere/real", "#!/bin/sh\n");
    fs::create_directories(home / "versions/1.5");
    fs::create_symlink(home / "elsewhere/real", home / "versions/1.5/vexmor");
    make_executable("1.2.0");
    EXPECT_EQ(release::installed_game_version(), "1.5");
}

// "2.0" and "2.0.0" compare equal, so the winner is whichever of them comes last in
// installed_version_names. The test reads that order from the function rather than assuming a
// directory order.
TEST_F(InstalledVersion, EqualVersionsKeepTheListingOrder)
{
    make_executable("2.0");
    make_executable("2.0.0");
    make_executable("1.9");
    auto names = release::installed_version_names();
    std::vector<std::string> equal;
    for (const auto& name : names)
        if (name != "1.9")
            equal.push_back(name);
    ASSERT_EQ(equal.size(), 2u);
    EXPECT_EQ(release::installed_game_version(), equal.back());
}

TEST(MirrorRule, AcceptsOnlyPathlessHttpsOrLoopback)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        { "https://mirror.example.net", true },
        { "https://mirror.example.net:8443", true },
        { "https://", false },
        { "https://a", true },
        { "http://localhost", true },
        { "http://localhost:8080", true },
        { "http://127.0.0.1", true },
        { "http://127.0.0.1:9000", true },
        { "http://localhostx", false },
        { "http://127.0.0.12", false },
        { "http://mirror.example.net", false },
        { "http://10.0.0.1", false },
        { "https://mirror.example.net/", false },
        { "https://mirror.example.net/path", false },
        { "https://mirror.example.net?x=1", false },
        { "https://mirr or.example.net", false },
        { "https://m\xc3\xa9.example.net", false },
        { "ftp://mirror.example.net", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(release::is_valid_mirror(c.text), c.valid) << c.text;
}

// A signature must be 128 hex digits and a key 64, in either case, with surrounding whitespace
// trimmed from both. Each kind of failure has its own text, so a malformed signature, a wrong
// signature and a bad built-in key can be told apart.
TEST(Signature, AcceptsOnlyTheKeysOwnSignatureInAnyCaseWithSurroundingSpace)
{
    SigningKey key;
    SigningKey other;
    const std::string body = R"({"posts": []})";
    const std::string good = key.sign_hex(body);
    std::string upper = good;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string damaged = good;
    // The changed digit stays a hex digit, so this case fails as "wrong" rather than "malformed".
    damaged[10] = damaged[10] == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        const char* error; // nullptr: accepted
    };
    const Case cases[] = {
        { "good", good, key.public_hex(), nullptr },
        { "upper case", upper, key.public_hex(), nullptr },
        { "trailing newline", good + "\n", key.public_hex(), nullptr },
        { "blanks around", "  " + good + "\r\n", " " + key.public_hex() + "\n", nullptr },
        { "126 digits", good.substr(0, 126), key.public_hex(), "the signature is malformed" },
        { "odd length", good.substr(0, 127), key.public_hex(), "the signature is malformed" },
        { "not hex", std::string(128, 'g'), key.public_hex(), "the signature is malformed" },
        { "empty", "", key.public_hex(), "the signature is malformed" },
        { "damaged", damaged, key.public_hex(), "the signature is wrong (not published by Vexmor, or damaged)" },
        { "other key", other.sign_hex(body), key.public_hex(), "the signature is wrong (not published by Vexmor, or damaged)" },
        { "short key", good, key.public_hex().substr(0, 62), "the built-in release key is invalid" },
        { "bad key", good, std::string(64, 'z'), "the built-in release key is invalid" },
    };
    for (const auto& c : cases) {
        auto result = release::verify_signature(body, c.signature, c.key);
        if (c.error)
            EXPECT_EQ(result.ok() ? std::string("accepted") : result.error_text(), c.error) << c.name;
        else
            EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : result.error_text());
    }
    // Whitespace is trimmed only from the signature and the key: a body with one extra space no
    // longer verifies.
    EXPECT_FALSE(release::verify_signature(body + " ", good, key.public_hex()).ok());
}


namespace {

// A kind that reads a verified document as itself, so a test sees which pair came through.
constexpr release::SignedDocumentKind<release::VerifiedDocument> AS_FETCHED {
    .name = "news.json",
    .read = [](const release::VerifiedDocument& document) -> Result<release::VerifiedDocument> { return document; },
};

// Copies the pass-through kind under another name, so any document can be fetched and returned
// exactly as verified.
Result<std::optional<release::VerifiedDocument>> fetch_as_is(std::string_view name)
{
    auto kind = AS_FETCHED;
    kind.name = name;
    return release::fetch_document(kind);
}

} // namespace

// What reads a signed body takes only what the signature check made.
static_assert(!std::is_constructible_v<release::VerifiedDocument, std::string, std::string>);
// Neither parser can be called on a raw string, and a VerifiedDocument cannot be built from two
// strings, so parsed input can only come from a successful signature check.
static_assert(!std::is_invocable_v<decltype(&release::parse_manifest), std::string_view>);
static_assert(!std::is_invocable_v<decltype(&release::parse_server_list), std::string_view>);

class Bases : public ReleaseFixture { };

// Every trailing slash is stripped, not just the last one.
TEST_F(Bases, PrimaryLosesEveryTrailingSlash)
{
    ScopedEnv url("VEXMOR_RELEASE_URL", "https://example.net///");
    EXPECT_EQ(release::release_bases(), std::vector<std::string> { "https://example.net" });
}

// An empty primary URL is kept as a base rather than dropped; the fetch then fails with the
// client's "couldn't reach" error.
TEST_F(Bases, EmptyPrimaryIsUsedAndFailsAtTheClient)
{
    ScopedEnv url("VEXMOR_RELEASE_URL", "");
    EXPECT_EQ(release::release_bases(), std::vector<std::string> { "" });
    auto fetched = fetch_as_is("news.json");
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error_text().rfind("couldn't reach the release server (", 0), 0u) << fetched.error_text();
}

// With the environment variable unset, the URL comes from the settings, with its trailing slash
// stripped the same way.
TEST_F(Bases, UnsetPrimaryIsTheBuiltInDefault)
{
    ScopedEnv url("VEXMOR_RELEASE_URL", std::nullopt);
    ScopedSettings primary([](settings::Settings& s) { s.default_release_url = "https://releases.example.net/"; });
    EXPECT_EQ(release::release_bases(), std::vector<std::string> { "https://releases.example.net" });
}

// From the cached list, the number 7 and the plain-http host are dropped, and the repeated mirror
// stays twice. The entry equal to the primary keeps its place, so the primary is not appended
// again at the end. A trailing newline on the .sig file is accepted.
TEST_F(Bases, VerifiedMirrorCacheComesFirstAndAMirrorEqualToThePrimaryKeepsItsPlace)
{
    std::string list = R"({"servers": ["https://a.example.net", )" "\"" + server.base_url() + R"(", 7, "https://a.example.net", "http://evil.example.net"]})";
    write_file(paths::servers_cache_path(), list);
    write_file(paths::launcher_dir() / "servers.json.sig", key.sign_hex(list) + "\n");
    EXPECT_EQ(release::release_bases(),
        (std::vector<std::string> { "https://a.example.net", server.base_url(), "https://a.example.net" }));
}

// The list is signed by a key the settings do not trust, so the whole cache is ignored and only
// the primary remains.
TEST_F(Bases, UnverifiedMirrorCacheIsIgnored)
{
    std::string list = R"({"servers": ["https://a.example.net"]})";
    write_file(paths::servers_cache_path(), list);
    write_file(paths::launcher_dir() / "servers.json.sig", SigningKey().sign_hex(list));
    EXPECT_EQ(release::release_bases(), std::vector<std::string> { server.base_url() });
}

class VerifiedDocuments : public ReleaseFixture { };

// verify_document keeps the signature text exactly as given, trailing newline included.
TEST_F(VerifiedDocuments, OnlyAPairThatVerifiesWithTheBuiltInKeyBecomesOne)
{
    const std::string body = R"({"servers": []})";
    auto verified = release::verify_document(body, key.sign_hex(body) + "\n");
    ASSERT_TRUE(verified.ok()) << verified.error_text();
    EXPECT_EQ(verified->body(), body);
    EXPECT_EQ(verified->signature(), key.sign_hex(body) + "\n");
    EXPECT_EQ(release::verify_document(body, SigningKey().sign_hex(body)).error_text(),
        "the signature is wrong (not published by Vexmor, or damaged)");
    EXPECT_EQ(release::verify_document(body, "").error_text(), "the signature is malformed");
}

class SignedFetch : public ReleaseFixture {
protected:
    // Puts a verified mirror list naming the given bases in the cache, before the primary.
    void cache_mirrors(const std::vector<std::string>& mirrors)
    {
        // The bases are quoted but not escaped, so a base containing a quote would break the JSON.
        std::string list = "{\"servers\": [";
        for (size_t i = 0; i < mirrors.size(); ++i)
            list += (i ? ", \"" : "\"") + mirrors[i] + "\"";
        list += "]}";
        write_file(paths::servers_cache_path(), list);
        write_file(paths::launcher_dir() / "servers.json.sig", key.sign_hex(list));
    }
    UnreachablePort nowhere;
    std::string unreachable() { return nowhere.base_url(); }
};

// The mirror's missing .sig file is a 404 for that base; the fetch goes on to the primary and
// returns the primary's pair. The hit count shows the mirror was asked for its signature.
TEST_F(SignedFetch, MirrorWithoutSignatureFallsThroughToThePrimarysPair)
{
    ReleaseServer mirror;
    mirror.put("news.json", "mirror body"); // no .sig
    cache_mirrors({ mirror.base_url() });
    server.put_signed("news.json", "primary body", key);
    auto fetched = fetch_as_is("news.json");
    ASSERT_TRUE(fetched.ok()) << fetched.error_text();
    ASSERT_TRUE(fetched.value());
    EXPECT_EQ(fetched.value()->body(), "primary body");
    EXPECT_EQ(fetched.value()->signature(), key.sign_hex("primary body"));
    EXPECT_EQ(mirror.hits("news.json.sig"), 1);
}

// The first base that serves both files decides the result. Its wrong signature is returned as the
// error, and the primary is never asked.
TEST_F(SignedFetch, FirstCompletePairWinsEvenWhenItsSignatureIsWrong)
{
    ReleaseServer mirror;
    mirror.put("manifest.json", "{}");
    mirror.put("manifest.json.sig", std::string(128, '0'));
    cache_mirrors({ mirror.base_url() });
    server.put_signed("manifest.json", "{}", key);
    auto fetched = fetch_as_is("manifest.json");
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error_text(), "the signature is wrong (not published by Vexmor, or damaged)");
    EXPECT_EQ(mirror.hits("manifest.json.sig"), 1);
    EXPECT_EQ(server.hits("manifest.json"), 0);
}

// A stop ends the fetch where the server holds it, and the request it broke off is no failure
// of that base: no later base is asked, and a 404 before it does not make it "nothing published".
TEST_F(SignedFetch, AStopEndsTheFetchAndAsksNoLaterBase)
{
    struct Case {
        const char* name;
        bool on_mirror; // else the mirror answers 404 and the primary holds
        // The request path that the holder's latch blocks.
        const char* held;
    };
    const Case cases[] = {
        { "the mirror holds the document", true, "/news.json" },
        { "the mirror holds the signature", true, "/news.json.sig" },
        { "the primary holds the document after the mirror's 404", false, "/news.json" },
    };
    server.put_signed("news.json", "primary body", key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer mirror;
        if (c.on_mirror)
            mirror.put_signed("news.json", "mirror body", key);
        cache_mirrors({ mirror.base_url() });
        ReleaseServer& holder = c.on_mirror ? mirror : server;
        holder.latch().hold(c.held);
        // Counted before the fetch, so any request the primary gets after the stop shows up as a
        // difference.
        const int primary_hits = server.hits("news.json");

        std::stop_source stop;
        // The fetch runs on its own thread so the test can request a stop while the server holds
        // the request.
        auto fetching = std::async(std::launch::async, [&] { return release::fetch_document(AS_FETCHED, nullptr, stop.get_token()); });
        const bool held = holder.latch().wait_until_held(c.held);
        stop.request_stop();
        const bool ended = fetching.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // The latch is opened before any ASSERT can return early, so the server's threads are
        // never left blocked.
        holder.latch().open_for_good();
        ASSERT_TRUE(held);
        EXPECT_TRUE(ended) << "the held request was not stopped";
        auto fetched = fetching.get();
        // An ok result with no value means "nothing published", which a stopped fetch must never
        // become.
        ASSERT_FALSE(fetched.ok()) << "a stopped fetch came back as " << (fetched.value() ? "a pair" : "nothing published");
        EXPECT_EQ(fetched.error_text(), sys::STOPPED_TEXT);
        // Only meaningful when the mirror holds the request; in the third case the primary itself
        // is the holder.
        if (c.on_mirror) {
            EXPECT_EQ(server.hits("news.json"), primary_hits) << "the primary was asked after the stop";
        }
    }
}

// One 404 followed only by an unreachable base counts as nothing published: the result is ok with
// an empty value, not an error.
TEST_F(SignedFetch, NotFoundAnywhereOrNotFoundThenUnreachableIsNothingPublished)
{
    ReleaseServer mirror; // answers 404 for everything
    cache_mirrors({ mirror.base_url() });
    ScopedEnv primary("VEXMOR_RELEASE_URL", unreachable());
    auto fetched = fetch_as_is("news.json");
    ASSERT_TRUE(fetched.ok()) << fetched.error_text();
    EXPECT_FALSE(fetched.value());
}

// With no 404 anywhere, the error from the last base tried is returned: here, the primary's
// missing signature.
TEST_F(SignedFetch, LastErrorWinsWhenNothingAnswered404)
{
    cache_mirrors({ unreachable() });
    server.put("news.json", "body");
    auto fetched = fetch_as_is("news.json");
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error_text(), "news.json has no signature on " + server.base_url());
}

// A 500 is reported as a reach failure that includes the status. A body one byte over 1 MiB fails
// with a different text, and exactly 1 MiB signed succeeds, so the limit includes 1 MiB itself.
TEST_F(SignedFetch, ServerErrorsAndOversizedDocumentsAreFailures)
{
    server.put("news.json", "oops", 500);
    auto failed = fetch_as_is("news.json");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error_text().rfind("couldn't reach the release server (", 0), 0u) << failed.error_text();
    EXPECT_NE(failed.error_text().find("500"), std::string::npos) << failed.error_text();

    server.put("news.json", std::string(1024 * 1024 + 1, 'x'));
    auto too_large = fetch_as_is("news.json");
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error_text().find("couldn't reach"), std::string::npos) << too_large.error_text();

    server.put_signed("news.json", std::string(1024 * 1024, 'x'), key);
    EXPECT_TRUE(fetch_as_is("news.json").ok());
}

// Manifests read as the release check reads them: signed by a key the settings trust.
class ManifestEntry : public ::testing::Test {
protected:
    // Signs the body with this fixture's own key, verifies it as the release check does, and
    // returns the game entry, or an empty value when there is none. Any error is passed on as its
    // text.
    Result<std::optional<release::ReleaseEntry>> game_entry(const std::string& body)
    {
        auto verified = release::verify_document(body, key.sign_hex(body));
        if (!verified.ok())
            return Error { verified.error_text() };
        auto manifest = release::parse_manifest(verified.value());
        if (!manifest.ok())
            return Error { manifest.error_text() };
        return manifest->game;
    }

    SigningKey key;
    // Declared after `key`, so the key already exists when its public half is written into the
    // settings.
    ScopedSettings trusted { [this](settings::Settings& s) { s.release_public_key = key.public_hex(); } };
};

// The file must be a relative path with no "..", no blank, no backslash, and must not be empty.
// The digest must be exactly 64 hex digits; an upper-case digest is accepted and stored in lower
// case. The published date and the notes come from the fixture's JSON helpers.
TEST_F(ManifestEntry, ReadsThisPlatformsEntryByTheValidityRules)
{
    const std::string sha(64, 'a');
    auto entry = [&](const std::string& file, const std::string& digest) {
        // Every entry is published with size 10.
        return ReleaseFixture::manifest_json("", ReleaseFixture::entry_json("2.0", file, digest, 10));
    };
    struct Case {
        const char* name;
        std::string file;
        std::string sha256;
        bool valid;
    };
    const Case cases[] = {
        { "folder and name", "game/vexmor-2.0_mac-x86.bin", sha, true },
        { "upper-case digest", "vexmor", std::string(64, 'A'), true },
        { "leading slash", "/vexmor", sha, false },
        { "dot dot", "a..b/vexmor", sha, false },
        { "blank", "vex mor", sha, false },
        { "backslash", "game\\\\vexmor", sha, false }, // one backslash once JSON-decoded
        { "empty file", "", sha, false },
        { "63 digits", "vexmor", std::string(63, 'a'), false },
        { "65 digits", "vexmor", std::string(65, 'a'), false },
        { "a g among them", "vexmor", std::string(63, 'a') + "g", false },
    };
    for (const auto& c : cases) {
        auto read = game_entry(entry(c.file, c.sha256));
        if (!c.valid) {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error_text(), "the manifest's game entry is not valid") << c.name;
            continue;
        }
        ASSERT_TRUE(read.ok() && read.value()) << c.name;
        EXPECT_EQ(read.value()->sha256, std::string(64, 'a')) << c.name;
        EXPECT_EQ(read.value()->file, c.file);
        EXPECT_EQ(read.value()->published, 1700000000u);
        EXPECT_EQ(read.value()->size, 10u);
        EXPECT_EQ(read.value()->notes, "notes of 2.0");
    }
}

// A version that is not a string, no macos-x86_64 platform, a platform that is not an object, or a
// game that is not an object each make the entry absent rather than an error. A size that is not
// an unsigned integer reads as 0, and missing notes read as empty.
TEST_F(ManifestEntry, MissingVersionOrPlatformMeansAbsentAndOddNumbersMeanZero)
{
    auto absent = [&](const char* text) {
        auto read = game_entry(text);
        return read.ok() && !read.value();
    };
    EXPECT_TRUE(absent(R"({})"));
    EXPECT_TRUE(absent(R"({"game": {"version": 2, "platforms": {"macos-x86_64": {"file": "x", "sha256": ""}}}})"));
    EXPECT_TRUE(absent(R"({"game": {"version": "2", "platforms": {"linux-x86_64": {}}}})"));
    EXPECT_TRUE(absent(R"({"game": {"version": "2", "platforms": {"macos-x86_64": "vexmor"}}})"));
    EXPECT_TRUE(absent(R"({"game": 5})"));

    for (const char* size : { "-5", "10.5", "\"10\"" }) {
        std::string text = std::string(R"({"game": {"version": "2", "platforms": {"macos-x86_64": {"file": "x", "sha256": ")")
            + std::string(64, '0') + "\", \"size\": " + size + "}}}}";
        auto read = game_entry(text);
        ASSERT_TRUE(read.ok() && read.value()) << size;
        EXPECT_EQ(read.value()->size, 0u) << size;
        EXPECT_EQ(read.value()->notes, "");
    }
}

class Manifest : public ReleaseFixture {
protected:
    std::string sha = std::string(64, 'b');
};

TEST_F(Manifest, PublishedThatIsNotAnUnsignedIntegerIsZeroInBothEntries)
{
    // The top-level published value applies to both entries, and any value that is not an unsigned
    // integer becomes 0.
    for (const char* published : { "1700000000.5", "-5", "\"1700000000\"" }) {
        std::string body = std::string("{\"published\": ") + published + ", \"launcher\": " + entry_json("0.2", "l", sha, 1)
            + ", \"game\": " + entry_json("2.0", "g", sha, 1) + "}";
        server.put_signed("manifest.json", body, key);
        auto manifest = release::fetch_manifest();
        ASSERT_TRUE(manifest.ok()) << manifest.error_text();
        EXPECT_EQ(manifest->launcher->published, 0u) << published;
        EXPECT_EQ(manifest->game->published, 0u) << published;
    }
    // An empty game argument leaves the manifest without a game entry; the launcher keeps the
    // helper's default published date.
    server.put_signed("manifest.json", manifest_json(entry_json("0.2", "l", sha, 1), ""), key);
    auto manifest = release::fetch_manifest();
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest->launcher->published, 1700000000u);
    EXPECT_FALSE(manifest->game);
}

TEST_F(Manifest, FailuresCarryTheirTexts)
{
    // Nothing served anywhere gives the 404 text. The other texts show a wrong signature, JSON
    // that does not parse (with its line and column), and a game entry that is not valid.
    EXPECT_EQ(release::fetch_manifest().error_text(), "the release server has nothing published yet (404)");

    server.put("manifest.json", "{}");
    server.put("manifest.json.sig", SigningKey().sign_hex("{}"));
    EXPECT_EQ(release::fetch_manifest().error_text(), "the signature is wrong (not published by Vexmor, or damaged)");

    server.put_signed("manifest.json", "{not json", key);
    EXPECT_EQ(release::fetch_manifest().error_text().rfind("the manifest is not valid: ", 0), 0u);
    EXPECT_NE(release::fetch_manifest().error_text().find(" at line 1 column "), std::string::npos)
        << release::fetch_manifest().error_text();

    server.put_signed("manifest.json", manifest_json(entry_json("0.2", "l", sha, 1), entry_json("2.0", "/g", sha, 1)), key);
    EXPECT_EQ(release::fetch_manifest().error_text(), "the manifest's game entry is not valid");

    // A launcher entry only for other platforms is absent; the game entry is still read.
    server.put_signed("manifest.json",
        manifest_json(R"({"version": "0.2", "platforms": {"windows-x86_64": {}}})", entry_json("2.0", "g", sha, 1)), key);
    auto manifest = release::fetch_manifest();
    ASSERT_TRUE(manifest.ok());
    EXPECT_FALSE(manifest->launcher);
    EXPECT_EQ(manifest->game->version, "2.0");
}

// fetch_manifest also fetches servers.json and caches the verified list. The manifest is then
// fetched through the mirror first, so the mirror's 3.0 wins over the primary's 1.0.
TEST_F(Manifest, VerifiedMirrorListIsCachedAndUsedByTheSameCheck)
{
    ReleaseServer mirror;
    std::string list = "{\"servers\": [\"" + mirror.base_url() + "\"]}";
    server.put_signed("servers.json", list, key);
    mirror.put_signed("manifest.json", manifest_json("", entry_json("3.0", "g", sha, 1)), key);
    server.put_signed("manifest.json", manifest_json("", entry_json("1.0", "g", sha, 1)), key);

    auto manifest = release::fetch_manifest();
    ASSERT_TRUE(manifest.ok()) << manifest.error_text();
    EXPECT_EQ(manifest->game->version, "3.0");
    EXPECT_EQ(read_file(paths::servers_cache_path()), list);
    EXPECT_EQ(release::release_bases(), (std::vector<std::string> { mirror.base_url(), server.base_url() }));

    // An empty list, a bad signature or nothing at all leaves the cache as it was.
    server.put_signed("servers.json", R"({"servers": []})", key);
    // An empty list, an unsigned list and a list that is gone each leave the cached list
    // unchanged.
    ASSERT_TRUE(release::fetch_manifest().ok());
    server.put("servers.json", R"({"servers": ["https://x.example.net"]})");
    ASSERT_TRUE(release::fetch_manifest().ok());
    server.remove("servers.json");
    ASSERT_TRUE(release::fetch_manifest().ok());
    EXPECT_EQ(read_file(paths::servers_cache_path()), list);
}
