// The release check of a main window against a real loopback release server: the log lines in
// their order for every launcher and game entry, the pending release, the news column, the
// offline status, a sign-in while the check is pending or after it failed, and a window closed
// before the answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "headless/auth/accounts.hpp"
#include "headless/paths.hpp"
#include "launcher/release_check.hpp"
#include "support/element_checks.hpp"
#include "support/launcher_world.hpp"
#include "support/loopback.hpp"
#include "support/main_window_driver.hpp"
#include "support/release_fixture.hpp"
#include "sys/threads.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using launcher::Launcher;
using launcher::LoginState;
using launcher::PlayAction;

namespace {

// The running launcher is 0.1.1, so every manifest below is compared with that version.
const std::string SIGNATURE_GOOD = "[updates] Release server answered; the signature is good";
const std::string LAUNCHER_CURRENT = "[updates] Launcher 0.1.1 is up to date";

// The two entry builders differ in their file path and in the repeated character passed to
// `entry_json`; both pass a size of 10.
std::string launcher_entry(const std::string& version)
{
    return test::ReleaseFixture::entry_json(version, "files/launcher/l-" + version, std::string(64, 'a'), 10);
}

std::string game_entry(const std::string& version)
{
    return test::ReleaseFixture::entry_json(version, test::LauncherWorld::game_file(version), std::string(64, 'b'), 10);
}

// Two posts, so the news line reads "2 update note(s)".
const std::string TWO_POSTS
    = R"({"posts":[{"date":"2025-11-09","title":"One","body":"a"},{"date":"2025-11-10","title":"Two","body":"b"}]})";

} // namespace

TEST(ReleaseCheck, LogLinesInOrderForEveryEntry)
{
    struct Case {
        const char* name;
        std::string launcher;
        std::string game;
        const char* installed; // version installed (and built), or null
        std::vector<std::string> lines; // after the news line
        std::optional<std::string> pending;
    };
    const Case cases[] = {
        { "launcher equal, no game, nothing installed", launcher_entry("0.1.1"), "", nullptr,
            { SIGNATURE_GOOD, LAUNCHER_CURRENT, "[updates] No game release has been published yet" }, std::nullopt },
        { "launcher equal by order", launcher_entry("0.1.1.0"), "", "1.2",
            { SIGNATURE_GOOD, LAUNCHER_CURRENT, "[updates] Vexmor 1.2 is up to date" }, std::nullopt },
        { "launcher older names the running version", launcher_entry("0.1.0"), game_entry("1.0"), nullptr,
            { SIGNATURE_GOOD, LAUNCHER_CURRENT, "[updates] Vexmor 1.0 is available" }, "1.0" },
        { "launcher newer, game still applied", launcher_entry("0.2.0"), game_entry("1.3"), "1.2",
            { SIGNATURE_GOOD, "[updates] Launcher 0.2.0 is available (this is 0.1.1)",
                "[updates] Vexmor 1.3 is available (installed: 1.2)" },
            "1.3" },
        { "no launcher entry, game not newer than installed", "", game_entry("1.2"), "1.10",
            { SIGNATURE_GOOD, LAUNCHER_CURRENT, "[updates] Vexmor 1.10 is up to date" }, std::nullopt },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        // An installed version is also marked built, so the game counts as installed and ready.
        if (c.installed) {
            world.install_game(c.installed);
            world.mark_built();
        }
        world.publish_manifest(c.launcher, c.game);
        world.release.put_signed("news.json", TWO_POSTS, world.key);
        test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
        ASSERT_TRUE(driver.wait_for_release_check()) << c.name;
        // The news line comes before the update lines, whatever the manifest holds.
        auto expected = std::vector<std::string> { "[news] 2 update note(s)" };
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(driver.lines_from(4), expected) << c.name;
        const auto& l = driver.state();
        EXPECT_EQ(l.news.posts.size(), 2u) << c.name;
        EXPECT_EQ(l.play.pending_release.has_value(), c.pending.has_value()) << c.name;
        // The version is compared only when both sides have one; a mismatch in presence has
        // already been reported by the check above.
        if (c.pending && l.play.pending_release) {
            EXPECT_EQ(l.play.pending_release->version, *c.pending) << c.name;
        }
    }
}

TEST(ReleaseCheck, PlayStateFollowsTheAnswer)
{
    test::LauncherWorld world;
    world.publish_manifest("", "");
    // Holding the manifest keeps the check pending, so the window's state can be read while it
    // waits.
    world.release.latch().hold("/manifest.json");
    test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
    ASSERT_TRUE(world.release.latch().wait_until_held("/manifest.json"));
    // Lets the window handle everything queued before its state is read.
    driver.app.run_until_idle();
    EXPECT_EQ(driver.state().play.status, "Checking for updates...");
    EXPECT_EQ(driver.state().play.button_label, "Loading...");
    world.release.latch().release("/manifest.json");
    ASSERT_TRUE(driver.wait_for_release_check());
    EXPECT_EQ(driver.state().play.status, "No game release published yet");
    EXPECT_EQ(driver.state().play.button_label, "Play");
    // With no game published and nothing installed, the button reads "Play" but has nothing to do.
    EXPECT_EQ(driver.state().play.action, PlayAction::None);
}

TEST(ReleaseCheck, ManifestAndNewsFailIndependently)
{
    struct Case {
        const char* name;
        bool manifest_ok;
        bool news_ok;
        std::vector<std::string> lines;
        std::size_t posts;
        const char* status;
    };
    // The manifest and the news each log their own line, in the order shown, and each can fail
    // without stopping the other.
    const Case cases[] = {
        { "manifest fails, news answers", false, true,
            { "[news] 2 update note(s)", "[error] Couldn't check for updates: the release server has nothing published yet (404)" },
            2, "Couldn't check for updates (see the Vexmor Log)" },
        { "news fails, manifest answers", true, false,
            { "[error] Couldn't read the update notes: the signature is wrong (not published by Vexmor, or damaged)", SIGNATURE_GOOD,
                LAUNCHER_CURRENT, "[updates] No game release has been published yet" },
            1, "No game release published yet" },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        // The news cache a window shows before its check answers.
        const std::string cached = R"({"posts":[{"date":"2025-01-01","title":"Cached","body":"c"}]})";
        // A cached news file signed with the world's key, which the window shows before the check
        // answers.
        test::write_file(world.home / "launcher/news.json", cached);
        test::write_file(world.home / "launcher/news.json.sig", world.key.sign_hex(cached));
        if (c.manifest_ok)
            world.publish_manifest("", "");
        if (c.news_ok) {
            world.release.put_signed("news.json", TWO_POSTS, world.key);
        } else {
            world.release.put("news.json", TWO_POSTS);
            // The signature is made with a different key, so the published news fails to verify
            // and the cached post stays.
            world.release.put("news.json.sig", test::SigningKey().sign_hex(TWO_POSTS));
        }
        test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
        ASSERT_TRUE(driver.wait_for_release_check()) << c.name;
        EXPECT_EQ(driver.lines_from(4), c.lines) << c.name;
        EXPECT_EQ(driver.state().news.posts.size(), c.posts) << c.name << ": a news failure keeps the cached posts";
        EXPECT_EQ(driver.state().play.status, c.status) << c.name;
    }
}

// Unlike news that fails to verify, news that is absent from the server empties the column.
TEST(ReleaseCheck, MissingNewsEmptiesTheColumn)
{
    test::LauncherWorld world;
    const std::string cached = R"({"posts":[{"date":"2025-01-01","title":"Cached","body":"c"}]})";
    test::write_file(world.home / "launcher/news.json", cached);
    test::write_file(world.home / "launcher/news.json.sig", world.key.sign_hex(cached));
    world.publish_manifest("", "");
    // The answer waits until the cached post has been seen.
    world.release.latch().hold("/manifest.json");
    test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
    ASSERT_TRUE(world.release.latch().wait_until_held("/manifest.json"));
    driver.app.run_until_idle();
    EXPECT_EQ(driver.state().news.posts.size(), 1u);
    world.release.latch().release("/manifest.json");
    ASSERT_TRUE(driver.wait_for_release_check());
    EXPECT_EQ(driver.lines_from(4).front(), "[news] 0 update note(s)");
    EXPECT_TRUE(driver.state().news.posts.empty());
}

TEST(ReleaseCheck, ManifestThatDoesNotVerifyKeepsAnInstalledGamePlayable)
{
    test::LauncherWorld world;
    world.install_game("1.2");
    world.mark_built();
    const auto body = test::ReleaseFixture::manifest_json("", game_entry("2.0"));
    world.release.put("manifest.json", body);
    // A manifest signed by a key other than the world's fails to verify, so its 2.0 entry is never
    // offered as a pending release.
    world.release.put("manifest.json.sig", test::SigningKey().sign_hex(body));
    test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
    ASSERT_TRUE(driver.wait_for_release_check());
    auto lines = driver.lines_from(4);
    // The news line, then the error; no update lines follow a manifest that fails.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("[error] Couldn't check for updates: ")) << lines[1];
    EXPECT_FALSE(driver.state().play.pending_release.has_value());
    EXPECT_EQ(driver.state().play.action, PlayAction::Play);
    EXPECT_EQ(driver.state().play.status, "Vexmor 1.2 is ready");
}

TEST(ReleaseCheck, WindowClosedBeforeTheAnswerDropsIt)
{
    test::LauncherWorld world;
    world.publish_manifest("", "");
    world.release.latch().hold("/manifest.json");
    test::MainWindowDriver driver(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
    // The weak handle is taken before the close, so it can show that closing drops the Launcher at
    // once.
    auto weak = driver.opened.launcher;
    driver.close();
    EXPECT_TRUE(weak.is_gone());
    ASSERT_TRUE(world.release.latch().wait_until_held("/manifest.json"));
    world.release.latch().release("/manifest.json");
    // The poll task goes on looking until the worker's answer arrives, then ends.
    EXPECT_TRUE(driver.app.run_until([&] { return driver.app.foreground_executor().live_tasks() == 0; },
        std::chrono::seconds(20)));
    // A request for the news shows the worker went on past the manifest after the window was gone.
    EXPECT_GE(world.release.hits("news.json"), 1) << "the worker ran to its end";
}

// The application's end stops the check wherever the server holds it: the job's thread ends
// with the answer still held, and neither the mirror list's cache nor the news cache is
// replaced by what the server would have sent after it.
TEST(ReleaseCheck, TheApplicationsEndStopsTheCheckAndKeepsTheCaches)
{
    struct Case {
        const char* name;
        const char* held;
        bool mirror_list_kept; // else the refresh before the held request replaced it, as it should
    };
    // Mirror-list requests come before the manifest and the news, so holding either of them leaves
    // the cached list in place, while holding a later request finds the list already refreshed.
    const Case cases[] = {
        { "the mirror list held", "/servers.json", true },
        { "the mirror list's signature held", "/servers.json.sig", true },
        { "the manifest held", "/manifest.json", false },
        { "the news held", "/news.json", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LauncherWorld world;
        // The primary is the only mirror, so that the two lists differ only in their bytes.
        const std::string cached_servers = R"({"servers":[")" + world.release.base_url() + R"("]})";
        // The extra field is the only difference between the two lists, so comparing the cache
        // file's bytes shows which one was written.
        const std::string published_servers = R"({"servers":[")" + world.release.base_url() + R"("],"published":2})";
        const std::string cached_news = R"({"posts":[{"date":"2025-01-01","title":"Cached","body":"c"}]})";
        test::write_file(paths::servers_cache_path(), cached_servers);
        test::write_file(paths::launcher_dir() / "servers.json.sig", world.key.sign_hex(cached_servers));
        test::write_file(paths::news_cache_path(), cached_news);
        test::write_file(paths::launcher_dir() / "news.json.sig", world.key.sign_hex(cached_news));
        world.release.put_signed("servers.json", published_servers, world.key);
        world.publish_manifest("", "");
        world.release.put_signed("news.json", TWO_POSTS, world.key);
        world.release.latch().hold(c.held);

        // An optional lets the driver, and with it the application, end at a chosen moment through
        // `reset`.
        std::optional<test::MainWindowDriver> driver;
        driver.emplace(LoginState::SignedIn, test::LauncherWorld::account("Alex", "u1"));
        const bool held = world.release.latch().wait_until_held(c.held);
        driver.reset();
        // Held, the check could only end by its stop: the bound lies well inside the requests'
        // own 20 s time-out, which would end them too.
        const bool ended = sys::wait_for_detached_threads(10s);
        world.release.latch().open_for_good();
        ASSERT_TRUE(held);
        EXPECT_TRUE(ended) << "the check still ran after the application's end";
        EXPECT_TRUE(sys::wait_for_detached_threads(20s));
        // The news cache and its signature must keep their cached contents in every case.
        EXPECT_EQ(test::read_file(paths::servers_cache_path()), c.mirror_list_kept ? cached_servers : published_servers);
        EXPECT_EQ(test::read_file(paths::news_cache_path()), cached_news);
        EXPECT_EQ(test::read_file(paths::launcher_dir() / "news.json.sig"), world.key.sign_hex(cached_news));
    }
}

TEST(ReleaseCheck, ASignInShowsWhatTheCheckHasFoundSoFar)
{
    struct Case {
        const char* name;
        bool server_down; // else the manifest (without a game) is held until the sign-in is seen
        const char* installed; // version installed (and built), or null
        PlayAction action;
        const char* label;
        const char* status;
        const char* answered; // the status once the held manifest has answered
    };
    // An installed game is playable whatever state the check is in; without one, a pending check
    // shows "Loading..." and a failed one shows the error status.
    const Case cases[] = {
        { "check failed, nothing installed", true, nullptr, PlayAction::None, "Play",
            "Couldn't check for updates (see the Vexmor Log)", nullptr },
        { "check pending, nothing installed", false, nullptr, PlayAction::None, "Loading...", "Checking for updates...",
            "No game release published yet" },
        { "check failed, a game installed", true, "1.2", PlayAction::Play, "Play", "Vexmor 1.2 is ready", nullptr },
        { "check pending, a game installed", false, "1.2", PlayAction::Play, "Play", "Vexmor 1.2 is ready",
            "Vexmor 1.2 is ready" },
    };
    for (const auto& c : cases) {
        test::LauncherWorld world;
        test::UnreachablePort down;
        std::optional<test::ScopedEnv> release_down;
        if (c.server_down)
            release_down.emplace("VEXMOR_RELEASE_URL", down.base_url());
        if (c.installed) {
            world.install_game(c.installed);
            world.mark_built();
        }
        world.publish_manifest("", "");
        world.release.latch().hold("/manifest.json");
        // Due for a refresh, so that "Play" on the card signs in through the identity server.
        auto saved = test::LauncherWorld::account("Alex", test::IdentityServer::PROFILE_ID, 1);
        ASSERT_TRUE(auth::save_and_select(saved).ok()) << c.name;
        // The window opens in the Existing state with the saved account, so the card's play button
        // drives the sign-in.
        test::MainWindowDriver driver(LoginState::Existing, saved);
        if (c.server_down) {
            // A failed check is awaited to its end; a pending one only until the manifest request
            // is held.
            ASSERT_TRUE(driver.wait_for_release_check()) << c.name;
        } else {
            ASSERT_TRUE(world.release.latch().wait_until_held("/manifest.json")) << c.name;
        }

        ASSERT_TRUE(driver.click("existing-play")) << c.name;
        ASSERT_TRUE(driver.wait_for([](const Launcher& l) { return l.sign_in.state == LoginState::SignedIn; })) << c.name;
        const auto shown = test::texts_shown(driver.app, driver.opened.window);
        EXPECT_TRUE(test::contains(shown, c.status)) << c.name << ": " << driver.state().play.status;
        EXPECT_TRUE(test::contains(shown, c.label)) << c.name << ": " << driver.state().play.button_label;
        EXPECT_EQ(driver.state().play.action, c.action) << c.name;

        // Log lines already present are skipped when looking for the answer's line.
        const auto before = driver.state().log_tab.lines.size();
        world.release.latch().release("/manifest.json");
        if (c.answered) {
            // The answer, when it comes, decides as before.
            ASSERT_TRUE(driver.wait_for([&](const Launcher& l) {
                // The "Launcher 0.1.1 is up to date" line is logged once the manifest has
                // answered, which marks the point at which the status can be checked.
                return std::any_of(l.log_tab.lines.begin() + before, l.log_tab.lines.end(),
                    [](const std::string& line) { return line.find("[updates] Launcher 0.1.1 is up to date") != std::string::npos; });
            })) << c.name;
            driver.app.run_until_idle();
            EXPECT_TRUE(test::contains(test::texts_shown(driver.app, driver.opened.window), c.answered)) << c.name;
        }
    }
}

namespace {

// An empty subclass that gives these tests the release fixture's server and key.
class ReleaseCheckRequests : public test::ReleaseFixture { };

} // namespace

// The check's six requests go to one server, and all of them over one connection.
TEST_F(ReleaseCheckRequests, TheManifestAndTheNewsShareOneConnection)
{
    server.put_signed("servers.json", R"({"servers": []})", key);
    server.put_signed("manifest.json", manifest_json(launcher_entry("0.1.1"), ""), key);
    server.put_signed("news.json", TWO_POSTS, key);
    // The check runs as a job on its own, without a window, so the server's request log holds only
    // the check's requests.
    auto result = launcher::check_releases_job();
    ASSERT_TRUE(result.manifest.ok()) << result.manifest.error_text();
    ASSERT_TRUE(result.news.ok()) << result.news.error_text();
    ASSERT_EQ(result.news->size(), 2u);

    auto requests = server.requests();
    std::vector<std::string> names;
    for (const auto& seen : requests) {
        names.push_back(seen.name);
        // Every request arrives from the same client port as the first, which shows they all
        // shared one connection.
        EXPECT_EQ(seen.port, requests.front().port) << seen.name;
    }
    // The mirror list, the manifest and the news, each followed by its signature, in that order.
    EXPECT_EQ(names, (std::vector<std::string> { "servers.json", "servers.json.sig", "manifest.json",
                         "manifest.json.sig", "news.json", "news.json.sig" }));
}
