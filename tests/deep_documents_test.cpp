// Documents nested a hundred thousand levels deep (about 200 KB), wherever the real launcher
// reads one: from the game-file server, the release server, its caches and the saved accounts.
// Each is a document that cannot be read, and gets the failure an unreadable one gets there; the
// launcher (its test entry, a child process) goes on and ends as it always does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "headless/paths.hpp"
#include "launcher/card_layout.hpp"
#include "support/command.hpp"
#include "support/launcher_world.hpp"
#include "support/mojang_server.hpp"
#include "support/release_fixture.hpp"
#include "support/screen_session.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t DEEP = 100'000;

// An object whose member `key` holds `levels` arrays, one inside the other, and a member after
// it: the object's members are kept in order in one array, which copies those it has when it
// grows, and a member that the launcher never reads is as deep a trap as one it reads.
std::string deep_member(const std::string& key, std::size_t levels = DEEP)
{
    return "{\"" + key + "\":" + std::string(levels, '[') + std::string(levels, ']') + ",\"after\":1}";
}

// The launcher's test entry in the world, with these arguments.
test::CommandOutput run_launcher(const test::LauncherWorld& world, const std::vector<std::string>& arguments)
{
    return test::run_program(test::test_program("launcher_under_test"), arguments,
        test::ProgramOptions { .unset_env = {}, .extra_env = world.launcher_env("", "lines") });
}

std::string last_line(const std::string& out)
{
    std::string text = out;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

// A document written into the data directory with its signature, as a cache holds it.
void cache_signed(const test::LauncherWorld& world, const fs::path& path, const std::string& body)
{
    test::write_file(path, body);
    test::write_file(fs::path(path.string() + ".sig"), world.key.sign_hex(body));
}

} // namespace

TEST(DeepDocuments, TheBuildFailsOnAGameFileDocumentNestedTooDeep)
{
    struct Case {
        const char* name;
        const char* path; // the Mojang server's route that answers the deep document
        std::string failure;
    };
    const Case cases[] = {
        { "the version manifest", test::MojangServer::MANIFEST_PATH, "build failed: Mojang's answer for " },
        { "the version document", test::MojangServer::VERSION_PATH, "build failed: Mojang's answer for " },
        { "the asset index", test::MojangServer::INDEX_PATH, "build failed: nested deeper than 512 levels at line 1 column " },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        world.publish_minecraft();
        if (c.path == std::string(test::MojangServer::INDEX_PATH))
            world.mojang.publish(test::make_zip({ { "a.class", "x" } }), deep_member("x"));
        else
            world.mojang.put(c.path, deep_member("x"));
        const auto run = run_launcher(world, { "--build" });
        EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.out;
        const std::string line = last_line(run.out);
        EXPECT_EQ(line.rfind(c.failure, 0), 0u) << c.name << ": " << run.out;
        EXPECT_NE(line.find("nested deeper than 512 levels"), std::string::npos) << c.name << ": " << line;
        EXPECT_FALSE(fs::exists(world.home / "assets/vexmor-built")) << c.name;
    }
}

TEST(DeepDocuments, SavedAccountsNestedTooDeepReadAsNoneAndTheLegacyFileIsAskedInstead)
{
    test::LauncherWorld world;
    world.install_game("1.2.0");
    world.publish_manifest("", world.publish_game("1.2.0", test::fake_game_bytes()));
    test::write_file(paths::accounts_path(), deep_member("x"));
    EXPECT_EQ(run_launcher(world, { "--play" }).out, "needs a saved sign-in and an installed game\n");

    // An older version's single account is what a store that cannot be read falls back to.
    const auto legacy = test::LauncherWorld::account("Alex", "u1");
    test::write_file(paths::legacy_account_path(),
        sys::json::compact(sys::Json { { "name", legacy.name }, { "uuid", legacy.uuid }, { "token", legacy.token },
            { "expires", legacy.expires }, { "refresh", legacy.refresh } }));
    const auto played = run_launcher(world, { "--play" });
    EXPECT_EQ(last_line(played.out), "game exited: exit status: 0") << played.out;
}

TEST(DeepDocuments, ReleaseDocumentsNestedTooDeepAreFailuresAndCachedOnesAreAsIfMissing)
{
    test::LauncherWorld world;
    world.release.put_signed("news.json", R"({"posts": [{"date": "2026-12-01", "title": "Welcome"}]})", world.key);
    world.publish_manifest("", test::ReleaseFixture::entry_json("1.2.0", "g", std::string(64, 'c'), 1));
    // The mirror list cached by an earlier run is read before the server is asked for a new
    // one, and the news cache is what a window shows first.
    cache_signed(world, paths::servers_cache_path(), deep_member("x"));
    cache_signed(world, paths::news_cache_path(), deep_member("x"));
    const std::string up_to_date = "launcher: up to date (0.1.1)\ngame: 1.2.0 is available (none installed)\n";
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(run_launcher(world, { "--news" }).out, "1 post(s)\n2026-12-01  Welcome\n") << run;
        EXPECT_EQ(run_launcher(world, { "--check-updates" }).out, up_to_date) << run;
    }

    // Signed and served so: each is the failure of a document that does not read.
    world.release.put_signed("news.json", deep_member("x"), world.key);
    world.release.put_signed("manifest.json", deep_member("x"), world.key);
    world.release.put_signed("servers.json", deep_member("x"), world.key);
    EXPECT_EQ(run_launcher(world, { "--news" }).out,
        "could not read the news: the news is not valid: nested deeper than 512 levels at line 1 column 517\n");
    EXPECT_EQ(run_launcher(world, { "--check-updates" }).out,
        "could not check: the manifest is not valid: nested deeper than 512 levels at line 1 column 517\n");
}

// The real window (under Xvfb) starting over saved accounts, a cached news feed and a cached
// mirror list all nested too deep: it opens on the sign-in card as with no saved account, shows
// the server's news and finishes its release check. Nothing here is skipped: a missing Xvfb or
// ImageMagick fails.
TEST(DeepDocuments, TheWindowOpensOnTheCardOverSavedAccountsAndCachesNestedTooDeep)
{
    constexpr int WIDTH = 882, HEIGHT = 536;
    test::VirtualScreen screen(WIDTH, HEIGHT);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    test::LauncherWorld world;
    world.release.put_signed("news.json", R"({"posts": [{"date": "2026-12-01", "title": "Welcome"}]})", world.key);
    world.publish_manifest("", test::ReleaseFixture::entry_json("1.2.0", "g", std::string(64, 'c'), 1));
    test::write_file(paths::accounts_path(), deep_member("x"));
    cache_signed(world, paths::servers_cache_path(), deep_member("x"));
    cache_signed(world, paths::news_cache_path(), deep_member("x"));

    test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "lines"), -1,
        world.home / "output.txt");
    ASSERT_TRUE(launcher.started());
    test::ScreenSession run(screen, launcher, world.home.path(), WIDTH, HEIGHT);
    // The card of a player with no saved account: Microsoft Login is the primary button.
    const float card_h = launcher::card_height(launcher::LoginState::New, false, 0);
    const auto place = launcher::card_place(WIDTH, HEIGHT, card_h);
    const test::Probe microsoft { "Microsoft Login, the primary button, upper half", std::uint32_t(place.x + 1 + 20 + 10),
        std::uint32_t(place.y + 1 + launcher::microsoft_button_top(launcher::LoginState::New) + 6), { 0xE0, 0x52, 0x1C }, 16 };
    run.wait_for_screen({ microsoft }, "deep-documents-card.png");
    EXPECT_TRUE(run.wait_for_log("[news] 1 update note(s)")) << test::log_text(world.home.path());
    EXPECT_TRUE(run.wait_for_log("[updates] Vexmor 1.2.0 is available")) << test::log_text(world.home.path());
    EXPECT_TRUE(launcher.running()) << test::read_file(world.home / "output.txt");
}

// The window's Build, clicked with real pointer events, over a version manifest nested too deep:
// the build fails as over any manifest that does not read, with the reason in the log, and the
// window goes on.
TEST(DeepDocuments, TheWindowsBuildFailsOnAVersionManifestNestedTooDeepAndGoesOn)
{
    constexpr int WIDTH = 882, HEIGHT = 536;
    (void)test::on_path("xdotool"); // fails the test when it is missing
    test::VirtualScreen screen(WIDTH, HEIGHT);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    test::LauncherWorld world;
    world.install_game("1.2.0");
    world.publish_manifest("", world.publish_game("1.2.0", test::fake_game_bytes()));
    world.mojang.put(test::MojangServer::MANIFEST_PATH, deep_member("x"));
    ASSERT_TRUE(auth::save_and_select(test::LauncherWorld::account("Alex", "u1")).ok());
    test::Child launcher({ test::test_program("launcher_under_test") }, world.launcher_env(screen.display(), "lines"), -1,
        world.home / "output.txt");
    ASSERT_TRUE(launcher.started());
    test::ScreenSession run(screen, launcher, world.home.path(), WIDTH, HEIGHT);
    // The card's "Play" beside the saved account, then the bar's primary button, "Build Vexmor".
    const test::Probe card_play { "card Play button, upper half", 252 + 244 + 4, 132 + 181 + 4, { 0xE0, 0x52, 0x1C }, 12 };
    const test::Probe primary { "primary button, enabled, upper half", 295 + 10, 481 + 10, { 0xE0, 0x52, 0x1C }, 16 };
    run.wait_for_screen({ card_play }, "deep-documents-build-card.png");
    ASSERT_TRUE(run.wait_for_log("[updates] Vexmor 1.2.0 is up to date")) << test::log_text(world.home.path());
    run.click(251 + 1 + 244 + 26, 131 + 1 + 181 + 12);
    run.wait_for_screen({ primary }, "deep-documents-build-bar.png");
    run.click(295 + 145, 481 + 25);
    ASSERT_TRUE(run.wait_for_log("[error] Building failed: ")) << test::log_text(world.home.path());
    const std::string log = test::log_text(world.home.path());
    EXPECT_NE(log.find("nested deeper than 512 levels"), std::string::npos) << log;
    // Enabled again, for another try.
    run.wait_for_screen({ primary }, "deep-documents-build-failed.png");
    EXPECT_TRUE(launcher.running()) << test::read_file(world.home / "output.txt");
    EXPECT_FALSE(fs::exists(world.home / "assets/vexmor-built"));
}
