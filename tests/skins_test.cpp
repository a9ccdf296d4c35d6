/*
 * Checks how a player's skin and cape are loaded: the strict base64 decoder, the player id check,
 * the session profile and the textures value inside it, the texture fetches, the on-disk cache
 * with its freshness and offline fallback, and the size limits on PNG textures. The SkinServers
 * fixture runs one loopback HTTP server that answers each path from a map of status and body,
 * counts every request under a mutex, and points the settings' session and texture addresses at
 * it. Profiles are built from a JSON fixture file, with the textures document rewritten and
 * base64-encoded again. go_offline moves only the session address to an unreachable port, so the
 * profile fetch fails and the cache decides the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <zlib.h>

#include "headless/paths.hpp"
#include "headless/skins.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "support/png_images.hpp"
#include "support/skin_server.hpp"
#include "sys/json.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A 32-character lowercase hex id; the rejected ids in SkinProfileId show that dashes, a non-hex
// letter, one character too few or too many, and the empty id all fail, while capitals pass.
constexpr const char* PLAYER = "069a79f444e94726a5befca90e38aaf5";

sys::Json sample_fixture()
{
    return sys::json::parse(test::read_file(fs::path(VEXMOR_FIXTURE_DIR) / "session_profile_sample.json")).release_value();
}

// A profile answer in the session server's shape around the given textures value.
std::string profile_with_value(const sys::Json& value)
{
    // The value may be any JSON, not only a string, so a test can put a number where the textures
    // string belongs.
    sys::Json profile = sample_fixture()["profile_response"];
    profile["properties"][0]["value"] = value;
    return sys::json::compact(profile);
}

// The real slim-with-cape textures document with its addresses moved to our texture server.
std::string profile_with_textures(std::optional<std::string> skin_url, std::optional<std::string> cape_url, bool slim)
{
    sys::Json textures = sample_fixture()["slim_cape_textures_decoded"];
    // Without a skin address only the url key is removed; the SKIN object itself stays.
    if (skin_url)
        textures["textures"]["SKIN"]["url"] = *skin_url;
    else
        textures["textures"]["SKIN"].erase("url");
    // Removing metadata is what turns the sample's slim skin into a classic one, as the
    // classic-skin test checks.
    if (!slim)
        textures["textures"]["SKIN"].erase("metadata");
    // A profile without a cape has no CAPE entry at all.
    if (cape_url)
        textures["textures"]["CAPE"]["url"] = *cape_url;
    else
        textures["textures"].erase("CAPE");
    // The document is indented before encoding, so the decoded JSON has line breaks for the parser
    // to accept.
    return profile_with_value(test::encode_base64(sys::json::indented(textures)));
}

// The session server and the texture server on one loopback port, the build settings pointed
// at them and the data directory in a temporary folder.
class SkinServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The catch-all route answers every path, unknown ones with 404, and counts each request
        // including the 404s; the handler runs on the server's threads, so answers and requests
        // are only touched under the mutex.
        server.http().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(mutex);
            ++requests;
            auto found = answers.find(request.path);
            if (found == answers.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.first;
            response.set_content(found->second.second, "application/octet-stream");
        });
        server.start();
        base = server.base_url();
        // The session address ends in a slash because load_skin puts the player id right after it,
        // as the offline error test shows; textures are served below /texture/ on the same port.
        use_servers(base + "/session/minecraft/profile/", base + "/");
    }

    void use_servers(std::string session, std::string textures)
    {
        // Reset first, so the previous ScopedSettings ends before the new one is made and the two
        // are never alive together.
        settings.reset();
        settings.emplace([&](settings::Settings& s) {
            s.session_profile_url = session;
            s.texture_base_url = textures;
        });
    }

    // A later answer for the same path replaces the earlier one; the status defaults to 200.
    void answer(const std::string& path, std::string body, int status = 200)
    {
        std::lock_guard guard(mutex);
        answers[path] = { status, std::move(body) };
    }

    int request_count()
    {
        std::lock_guard guard(mutex);
        return requests;
    }

    std::string texture_url(const std::string& name) { return base + "/texture/" + name; }

    // Serves a profile whose skin (and cape, when given) lie on our texture server.
    void serve_player(const std::string& skin_png, std::optional<std::string> cape_png, bool slim,
        const std::string& player = PLAYER)
    {
        // With a cape this serves three paths, so one full load makes three requests: profile,
        // skin and cape.
        answer("/texture/skin", skin_png);
        if (cape_png)
            answer("/texture/cape", *cape_png);
        answer("/session/minecraft/profile/" + player,
            profile_with_textures(texture_url("skin"), cape_png ? std::optional(texture_url("cape")) : std::nullopt, slim));
    }

    void write_cache(const std::string& skin_png, std::optional<std::string> cape_png, std::string model,
        std::chrono::seconds age, const std::string& player = PLAYER)
    {
        fs::path dir = skins::skin_cache_dir(player);
        test::write_file(dir / "skin.png", skin_png);
        if (cape_png)
            test::write_file(dir / "cape.png", *cape_png);
        test::write_file(dir / "model.txt", model);
        // Only skin.png's modification time is moved back by age, and a negative age puts it in
        // the future; the freshness tests rely on this file's time.
        fs::last_write_time(dir / "skin.png", fs::file_time_type::clock::now() - age);
    }

    // Only the session address goes to the unreachable port; the texture base stays, but without a
    // profile there is no texture address to fetch.
    void go_offline() { use_servers(nowhere.base_url() + "/session/minecraft/profile/", base + "/"); }

    test::TempDir home;
    test::ScopedEnv env { "VEXMOR_HOME", home.path().string() };
    test::UnreachablePort nowhere;
    std::optional<test::ScopedSettings> settings;
    std::string base;
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> answers;
    int requests = 0;

    // Uniform 64 x 64 skins, so the pixel at (0, 0) tells which of them was loaded.
    const std::string red_skin = test::png_file(test::filled_image(64, 64, { 200, 0, 0, 255 }));
    const std::string blue_skin = test::png_file(test::filled_image(64, 64, { 0, 0, 200, 255 }));
    const std::string cape = test::png_file(test::test_cape());
    // Last, so that it stops before what its handler threads read goes.
    test::LoopbackServer server;
};

test::Rgba first_pixel(const sys::RgbaImage& image) { return test::pixel_at(image, 0, 0); }

} // namespace

// Both sample profiles, classic and slim with a cape, must decode to the texts stored beside them
// in the fixture.
TEST(SkinBase64, DecodesTheRealTexturesProperties)
{
    sys::Json sample = sample_fixture();
    auto classic = skins::decode_base64(sample["profile_response"]["properties"][0]["value"].get<std::string>());
    ASSERT_TRUE(classic);
    EXPECT_EQ(*classic, sample["profile_response_textures_decoded_text"].get<std::string>());
    auto slim = skins::decode_base64(sample["slim_cape_textures_property"]["value"].get<std::string>());
    ASSERT_TRUE(slim);
    EXPECT_EQ(*slim, sample["slim_cape_textures_decoded_text"].get<std::string>());
}

TEST(SkinBase64, SkipsPaddingAnywhereAndRefusesEverythingElseOutsideTheAlphabet)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> expected;
    };
    // Worked bit counts: QUI is 18 bits, giving two whole bytes with 2 bits dropped; QR is 12
    // bits, one byte with 4 unchecked bits dropped. Padding is skipped wherever it stands, so four
    // of them decode to nothing, while a line break, a space or the URL-safe - and _ make the
    // whole input fail.
    const Case cases[] = {
        { "padded", "QUJD", "ABC" },
        { "no padding at the end", "QUI", "AB" },
        { "padding in the middle", "QU=JD", "ABC" },
        { "padding only", "====", "" },
        { "left-over bits are dropped unchecked", "QR", "A" },
        { "plus and slash", "+/+/", "\xfb\xff\xbf" },
        { "line break", "QUJD\nQUJD", std::nullopt },
        { "space", "QU JD", std::nullopt },
        { "url-safe alphabet", "-_-_", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(skins::decode_base64(c.text), c.expected) << c.name;
}

TEST(SkinProfileId, ChecksTheIdBeforeAnyRequestOrCacheRead)
{
    test::TempDir home;
    test::ScopedEnv env("VEXMOR_HOME", home.path().string());
    // The counter is atomic because the handler bumps it on server threads without a lock.
    std::atomic<int> requests = 0;
    test::LoopbackServer server;
    test::UnreachablePort nowhere;
    server.http().Get(R"(/(.*))", [&](const httplib::Request&, httplib::Response&) { ++requests; });
    server.start();
    test::ScopedSettings settings([&](settings::Settings& s) {
        s.session_profile_url = server.base_url() + "/session/minecraft/profile/";
        s.texture_base_url = server.base_url() + "/";
    });
    const char* bad_ids[] = {
        "069a79f4-44e9-4726-a5be-fca90e38aaf5",
        "069a79f444e94726a5befca90e38aafg",
        "069a79f444e94726a5befca90e38aaf",
        "069a79f444e94726a5befca90e38aaf50",
        "",
    };
    // For each bad id a valid skin.png is written in the folder that id would name, the empty id
    // writing straight into skins/, so a load that skipped the check could succeed from the cache.
    for (const char* id : bad_ids) {
        // A cache that would load if the id were looked up.
        test::write_file(paths::launcher_dir() / "skins" / id / "skin.png", test::png_file(test::filled_image(64, 64, { 1, 2, 3, 255 })));
        auto loaded = skins::load_skin(id);
        ASSERT_FALSE(loaded.ok()) << id;
        EXPECT_EQ(loaded.error_text(), "not a player id") << id;
    }
    // No request reached the server for any of the five ids.
    EXPECT_EQ(requests, 0);
}

TEST_F(SkinServers, LoadsAClassicSkinWithoutCapeAndRewritesTheCache)
{
    serve_player(red_skin, std::nullopt, false);
    test::write_file(skins::skin_cache_dir(PLAYER) / "cape.png", cape); // left from an earlier fetch

    auto loaded = skins::load_skin(PLAYER);
    ASSERT_TRUE(loaded.ok()) << loaded.error_text();
    EXPECT_FALSE(loaded->slim);
    EXPECT_FALSE(loaded->cape);
    EXPECT_EQ(first_pixel(loaded->skin), (test::Rgba { 200, 0, 0, 255 }));

    // The cache folder is launcher/skins/<id> below VEXMOR_HOME; a fetch without a cape removes
    // the old cape.png and records classic in model.txt.
    fs::path dir = home.path() / "launcher" / "skins" / PLAYER;
    EXPECT_EQ(test::read_file(dir / "skin.png"), red_skin);
    EXPECT_EQ(test::read_file(dir / "model.txt"), "classic");
    EXPECT_FALSE(fs::exists(dir / "cape.png"));
}

TEST_F(SkinServers, LoadsASlimSkinWithItsCape)
{
    serve_player(red_skin, cape, true);
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_TRUE(loaded.ok()) << loaded.error_text();
    EXPECT_TRUE(loaded->slim);
    ASSERT_TRUE(loaded->cape);
    EXPECT_EQ(*loaded->cape, test::test_cape());
    fs::path dir = skins::skin_cache_dir(PLAYER);
    EXPECT_EQ(test::read_file(dir / "cape.png"), cape);
    EXPECT_EQ(test::read_file(dir / "model.txt"), "slim");
    // Profile, skin and cape: one request each and nothing more.
    EXPECT_EQ(request_count(), 3);
}

TEST_F(SkinServers, CapitalHexIdIsAcceptedAndNamesItsCacheFolder)
{
    const std::string id = "069A79F444E94726A5BEFCA90E38AAF5";
    serve_player(red_skin, std::nullopt, false, id);
    ASSERT_TRUE(skins::load_skin(id).ok());
    // The folder is named with the id exactly as given, capitals included.
    EXPECT_TRUE(fs::exists(home.path() / "launcher" / "skins" / id / "skin.png"));
}

TEST_F(SkinServers, FreshCacheIsUsedWithoutARequestAndAStaleOneIsRefetched)
{
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool fetched;
    };
    // The cache counts as fresh below 600 s: 599 s is served from disk, 600 s triggers a fetch,
    // and a time in the future is treated as stale.
    const Case cases[] = {
        { "written 599 s ago", 599s, false },
        { "written 600 s ago", 600s, true },
        { "written in the future", -3600s, true },
    };
    // The server holds the blue skin and the cache the red one, so the first pixel shows where
    // each load came from; write_cache rewrites the cache before every case, undoing any earlier
    // fetch.
    serve_player(blue_skin, std::nullopt, false);
    for (const auto& c : cases) {
        write_cache(red_skin, std::nullopt, "classic", c.age);
        const int before = request_count();
        auto loaded = skins::load_skin(PLAYER);
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error_text();
        EXPECT_EQ(request_count() > before, c.fetched) << c.name;
        EXPECT_EQ(first_pixel(loaded->skin), c.fetched ? (test::Rgba { 0, 0, 200, 255 }) : (test::Rgba { 200, 0, 0, 255 })) << c.name;
    }
}

TEST_F(SkinServers, OfflineFallsBackToACacheOfAnyAge)
{
    // Thirty days is far past the 600 s freshness, yet with the profile unreachable the cache is
    // still used, slim model and cape included.
    write_cache(red_skin, cape, "slim\n", 24h * 30);
    go_offline();
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_TRUE(loaded.ok()) << loaded.error_text();
    EXPECT_EQ(first_pixel(loaded->skin), (test::Rgba { 200, 0, 0, 255 }));
    EXPECT_TRUE(loaded->slim) << "model.txt with a trailing line break";
    ASSERT_TRUE(loaded->cape);
    EXPECT_EQ(*loaded->cape, test::test_cape());
}

TEST_F(SkinServers, FutureCacheStandsInWhenTheFetchFails)
{
    // A cache dated an hour ahead is not fresh, so a fetch is tried, and when that fails the same
    // cache is returned.
    write_cache(red_skin, std::nullopt, "classic", -3600s);
    go_offline();
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_TRUE(loaded.ok()) << loaded.error_text();
    EXPECT_EQ(first_pixel(loaded->skin), (test::Rgba { 200, 0, 0, 255 }));
}

TEST_F(SkinServers, OfflineWithoutCacheNamesTheProfileAddress)
{
    go_offline();
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_FALSE(loaded.ok());
    const std::string url = settings::current().session_profile_url + PLAYER;
    // The message names the full profile address, the session base with the id appended, and gives
    // the cause in parentheses.
    EXPECT_TRUE(loaded.error_text().starts_with("couldn't fetch " + url + " (")) << loaded.error_text();
    EXPECT_TRUE(loaded.error_text().ends_with(")")) << loaded.error_text();
}

TEST_F(SkinServers, UndecodableCachedCapeIsLeftOut)
{
    // Ten seconds old, the cache is fresh and used without a request; a cape that doesn't decode
    // is dropped instead of failing the load.
    write_cache(red_skin, std::string("not a png"), "classic", 10s);
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_TRUE(loaded.ok()) << loaded.error_text();
    EXPECT_FALSE(loaded->cape);
    EXPECT_EQ(request_count(), 0);
}

TEST_F(SkinServers, ProfilesWithoutAUsableSkinSayTheresNoSkin)
{
    struct Case {
        const char* name;
        std::string body;
    };
    // Three profiles are derived from the sample: one without properties, one whose properties is
    // an object, and one whose only property has another name.
    sys::Json no_properties = sample_fixture()["profile_response"];
    no_properties.erase("properties");
    sys::Json properties_object = no_properties;
    properties_object["properties"] = sys::Json::object();
    sys::Json other_name = sample_fixture()["profile_response"];
    other_name["properties"][0]["name"] = "skin";
    // Every case, from missing properties to an address of the wrong type, ends in the same
    // no-skin message; the value with a line break fails because the decoder refuses line breaks.
    const Case cases[] = {
        { "no properties", sys::json::compact(no_properties) },
        { "properties not an array", sys::json::compact(properties_object) },
        { "no textures property", sys::json::compact(other_name) },
        { "value not a string", profile_with_value(17) },
        { "value with a line break", profile_with_value("eyJ0ZXh0dXJlcyI6e319\n") },
        { "value not JSON", profile_with_value(test::encode_base64("textures")) },
        { "no skin address", profile_with_textures(std::nullopt, std::nullopt, false) },
        { "skin address not a string", profile_with_value(test::encode_base64(R"({"textures":{"SKIN":{"url":5}}})")) },
    };
    for (const auto& c : cases) {
        answer(std::string("/session/minecraft/profile/") + PLAYER, c.body);
        auto loaded = skins::load_skin(PLAYER);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error_text(), "this player has no skin set") << c.name;
    }
}

TEST_F(SkinServers, ProfileFailuresCarryTheirCause)
{
    const std::string url = base + "/session/minecraft/profile/" + PLAYER;
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string expected_start;
    };
    // The not-JSON case only checks that loading fails, with any text; a 404 for an unknown player
    // counts as a failed fetch just like a 500, and a body one byte over MAX_DOWNLOAD_BYTES is
    // refused.
    const Case cases[] = {
        { "not JSON", 200, "{\"id\": ", "" },
        { "error status", 500, "", "couldn't fetch " + url + " (" },
        { "no such player", 404, "", "couldn't fetch " + url + " (" },
        { "body over 1 MiB", 200, std::string(skins::MAX_DOWNLOAD_BYTES + 1, ' '), "the answer is larger than" },
    };
    for (const auto& c : cases) {
        answer(std::string("/session/minecraft/profile/") + PLAYER, c.body, c.status);
        auto loaded = skins::load_skin(PLAYER);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_TRUE(loaded.error_text().starts_with(c.expected_start)) << c.name << ": " << loaded.error_text();
    }
    // The truncated JSON is served again to check that its error gives the position where parsing
    // failed.
    answer(std::string("/session/minecraft/profile/") + PLAYER, "{\"id\": ");
    EXPECT_NE(skins::load_skin(PLAYER).error_text().find(" at line 1 column "), std::string::npos);
}

TEST_F(SkinServers, TexturesOnlyComeFromTheTextureServer)
{
    answer("/texture/skin", red_skin);
    struct Case {
        const char* name;
        std::string address;
        bool accepted;
    };
    const std::string host_and_port = base.substr(std::string("http://").size());
    // The address must be http or https on the texture base's host and port; the https one is
    // accepted and still fetched from this plain HTTP server, because the scheme used comes from
    // the setting, as the next test shows.
    const Case cases[] = {
        { "the base itself", base + "/texture/skin", true },
        { "the base named over https", "https://" + host_and_port + "/texture/skin", true },
        { "another host", "http://127.0.0.2:1/texture/skin", false },
        { "a host that begins like ours", base + ".example.com/texture/skin", false },
        { "another scheme", "ftp://" + host_and_port + "/texture/skin", false },
    };
    for (const auto& c : cases) {
        auto fetched = skins::fetch_texture(c.address);
        if (c.accepted) {
            ASSERT_TRUE(fetched.ok()) << c.name << ": " << fetched.error_text();
            EXPECT_EQ(*fetched, red_skin) << c.name;
        } else {
            ASSERT_FALSE(fetched.ok()) << c.name;
            EXPECT_EQ(fetched.error_text(), "the skin is not on Mojang's texture server") << c.name;
        }
    }
}

TEST_F(SkinServers, PlainHttpTextureAddressIsFetchedOverHttps)
{
    // The texture server setting names https; our loopback server speaks plain HTTP, so the
    // failing TLS handshake shows which scheme was used.
    const std::string host_and_port = base.substr(std::string("http://").size());
    use_servers(base + "/session/minecraft/profile/", "https://" + host_and_port + "/");
    // The address says http while the setting says https, and the error shows the fetch went to
    // the https address.
    auto fetched = skins::fetch_texture(base + "/texture/skin");
    ASSERT_FALSE(fetched.ok());
    EXPECT_TRUE(fetched.error_text().starts_with("couldn't fetch https://" + host_and_port + "/texture/skin (")) << fetched.error_text();
}

TEST_F(SkinServers, SkinOnAnotherHostIsRefused)
{
    // The profile puts the skin on another host, so the load fails with fetch_texture's refusal;
    // there is no cache here to fall back on.
    answer(std::string("/session/minecraft/profile/") + PLAYER, profile_with_textures("http://127.0.0.2:9/texture/skin", std::nullopt, false));
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error_text(), "the skin is not on Mojang's texture server");
}

TEST_F(SkinServers, FailingCapeFailsTheLoadAndFallsBackToTheCache)
{
    answer("/texture/skin", blue_skin);
    // The skin is served but the cape's path answers 404.
    answer(std::string("/session/minecraft/profile/") + PLAYER, profile_with_textures(texture_url("skin"), texture_url("missing-cape"), false));

    auto without_cache = skins::load_skin(PLAYER);
    ASSERT_FALSE(without_cache.ok());
    // A cape that can't be fetched fails the whole load, and the error names the cape's address.
    EXPECT_TRUE(without_cache.error_text().starts_with("couldn't fetch " + texture_url("missing-cape") + " (")) << without_cache.error_text();

    // With a stale cache present the same failure falls back to it, and the skin fetched from the
    // server does not replace the cached one, as the last check shows.
    write_cache(red_skin, std::nullopt, "classic", 3600s);
    auto with_cache = skins::load_skin(PLAYER);
    ASSERT_TRUE(with_cache.ok()) << with_cache.error_text();
    EXPECT_EQ(first_pixel(with_cache->skin), (test::Rgba { 200, 0, 0, 255 }));
    EXPECT_EQ(test::read_file(skins::skin_cache_dir(PLAYER) / "skin.png"), red_skin) << "a failed load leaves the cache alone";
}

TEST_F(SkinServers, OversizedSkinIsCachedThenRefusedEvenByTheFallback)
{
    // A blank 2048 x 2048 image compresses to fewer bytes than the download limit, so only its
    // dimensions can refuse it.
    const std::string huge = test::png_file(sys::RgbaImage::blank(2048, 2048));
    ASSERT_LE(huge.size(), skins::MAX_DOWNLOAD_BYTES);
    serve_player(huge, std::nullopt, false);
    write_cache(red_skin, std::nullopt, "classic", 3600s);
    auto loaded = skins::load_skin(PLAYER);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error_text(), "the texture is too large");
    // The downloaded file ends up in the cache even though it is refused, so the fallback finds
    // the same oversized skin and fails too.
    EXPECT_EQ(test::read_file(skins::skin_cache_dir(PLAYER) / "skin.png"), huge);
}

TEST(SkinTexture, SizeLimitIsInclusive)
{
    // 1024 in both dimensions is still accepted; 1025 in either one alone is refused.
    EXPECT_TRUE(skins::decode_texture(test::png_file(sys::RgbaImage::blank(1024, 1024))).ok());
    for (auto [w, h] : { std::pair { 1025u, 1u }, { 1u, 1025u } }) {
        auto decoded = skins::decode_texture(test::png_file(sys::RgbaImage::blank(w, h)));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error_text(), "the texture is too large");
    }
    // Data that is not a PNG fails to decode.
    EXPECT_FALSE(skins::decode_texture("GIF89a").ok());
}

TEST(SkinTexture, HeaderClaimingAHugeSizeIsRefusedBeforeDecoding)
{
    // A 1 x 1 file whose header claims 11,000 x 11,000: its pixels would take 484 MB.
    std::string file = test::png_file(sys::RgbaImage::blank(1, 1));
    // PNG fields are big-endian: after the 8-byte signature and the 4-byte length comes the 4-byte
    // chunk type, then the width at byte 16 and the height at byte 20.
    const std::size_t header = 8 + 4; // signature, then the IHDR chunk's length
    for (std::size_t field : { header + 4, header + 8 }) {
        const std::uint32_t claimed = 11000;
        // Bytes are written most significant first, shifting by 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i)
            file[field + i] = static_cast<char>((claimed >> (24 - 8 * i)) & 0xff);
    }
    // The chunk's checksum covers its type and its 13 data bytes.
    const auto* chunk = reinterpret_cast<const Bytef*>(file.data() + header);
    // The CRC is recomputed over the changed chunk and stored right after its 13 data bytes, at
    // byte 29, so the file stays well-formed and only its claimed size is out of range.
    const std::uint32_t checksum = static_cast<std::uint32_t>(crc32(0, chunk, 4 + 13));
    for (int i = 0; i < 4; ++i)
        file[header + 4 + 13 + i] = static_cast<char>((checksum >> (24 - 8 * i)) & 0xff);

    // read_size sees the claimed 11000 x 11000, and decode_texture refuses the file with the same
    // message as for a real oversized image.
    auto size = sys::png::read_size(file);
    ASSERT_TRUE(size.ok()) << size.error_text();
    EXPECT_EQ(size->width, 11000u);
    EXPECT_EQ(size->height, 11000u);
    auto decoded = skins::decode_texture(file);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error_text(), "the texture is too large");
}
