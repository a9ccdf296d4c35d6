// The skin job of the main window against loopback session and texture servers: the panel's
// status while loading, the model or the failure's text, no second load for the same player,
// a result that arrives after the window has gone, and one that arrives after the player was
// switched.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "launcher/main_window.hpp"
#include "launcher/skin_job.hpp"
#include "support/launcher_world.hpp"
#include "support/main_window_driver.hpp"
#include "support/png_images.hpp"
#include "support/skin_server.hpp"
#include "sys/threads.hpp"
#include "ui/app.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using launcher::Launcher;
using launcher::LoginState;

namespace {

// Profile id used by most cases. The served profile, the texture paths and the cache directory are
// all keyed on it.
constexpr const char* PLAYER = "069a79f444e94726a5befca90e38aaf5";

// Signed-in account for a given uuid. Only the uuid differs between the players of these tests.
auth::Account player(std::string uuid = PLAYER)
{
    return { .name = "Notch", .uuid = std::move(uuid), .token = "t", .refresh = "r", .expires = auth::unix_now() + 3600 };
}

// Each test gets its own home and skin server, and settings that point the session and texture
// addresses at that server.
class SkinJob : public ::testing::Test {
protected:
    test::LauncherHome home;
    test::SkinServer server;
    test::ScopedSettings settings { [this](settings::Settings& s) { server.point(s); } };
    ui::App app { ui::Platform::Headless };
    launcher::MainWindow main;

    // Opening a signed-in window with an account already starts a skin load, as the
    // switched-player test relies on.
    void open(std::optional<auth::Account> selected)
    {
        main = launcher::open_main_window(app, LoginState::SignedIn, false, std::move(selected));
        app.run_until_idle();
    }

    const Launcher& launcher() { return main.launcher.upgrade()->read(); }

    void start_load()
    {
        // Asks for a load explicitly through the Launcher's update, with a context for the
        // background job.
        main.launcher.update(app, [](Launcher& l, ui::Context<Launcher>& cx) { l.start_skin_load(cx); });
    }

    bool loaded()
    {
        // True once either a figure or the failure status shows. False if neither appears within
        // 10 s.
        return app.run_until([&] { return launcher().preview.skin_view.has_value() || launcher().preview.skin_status == "No skin to show"; }, 10s);
    }

    // The skin's own lines: other work of the window (the release check) logs at its own pace.
    std::size_t skin_lines()
    {
        // Counts only the skin's own lines, so a repeated or missing load shows up as a changed
        // count.
        const auto& lines = launcher().log_tab.lines;
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
            [](const std::string& line) { return line.find("] [skin] ") != std::string::npos; }));
    }

    bool logged(std::string_view message)
    {
        const auto& lines = launcher().log_tab.lines;
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            // Matches the end of a line, so the message must be the whole text after "[skin] ".
            return line.ends_with(std::string("[skin] ") + std::string(message));
        });
    }
};

} // namespace

TEST_F(SkinJob, LoadsTheSelectedPlayersSkinIntoTheModel)
{
    struct Case {
        const char* name;
        bool cape;
        bool slim;
        const char* logged;
    };
    const Case cases[] = {
        { "slim with cape", true, true, "Loaded your slim skin and cape" },
        { "classic without cape", false, false, "Loaded your classic skin" },
    };
    for (const auto& c : cases) {
        // Serves the skin, a cape only when the case has one, and the model flag for slim or
        // classic.
        server.serve_player(PLAYER, test::png_file(test::test_skin()),
            c.cape ? std::optional(test::png_file(test::test_cape())) : std::nullopt, c.slim);
        // A fresh cache would stand in for the server.
        std::filesystem::remove_all(skins::skin_cache_dir(PLAYER));
        const std::string profile = std::string(test::SkinServer::PROFILE_PATH) + PLAYER;
        // Holding the profile request keeps the load running, so its in-between status can be
        // checked.
        server.latch().hold(profile);
        open(player());
        start_load();
        ASSERT_TRUE(server.latch().wait_until_held(profile)) << c.name;
        app.run_until_idle();
        // While the profile is held, the status reads loading, the owner is already set and no
        // figure exists.
        EXPECT_EQ(launcher().preview.skin_status, "Loading your skin...") << c.name;
        EXPECT_EQ(launcher().preview.skin_owner, std::optional<std::string>(PLAYER)) << c.name;
        EXPECT_FALSE(launcher().preview.skin_view.has_value()) << c.name;
        server.latch().release(profile);
        // Release the profile, then wait for the figure.
        ASSERT_TRUE(loaded()) << c.name;
        ASSERT_TRUE(launcher().preview.skin_view.has_value()) << c.name << ": " << launcher().preview.skin_status;
        // The figure carries a cape exactly when one was served.
        EXPECT_EQ(launcher().preview.skin_view->cape.has_value(), c.cape) << c.name;
        EXPECT_TRUE(logged(c.logged)) << c.name;
        app.remove_window(main.window);
        app.run_until_idle();
    }
}

TEST_F(SkinJob, BadSkinsShowTheirStatusAndNoFigure)
{
    struct Case {
        const char* name;
        std::function<void(test::SkinServer&)> serve;
        const char* error;
    };
    // Each case makes the load fail differently. A null error means only the status and the log
    // line are checked. "no profile" serves nothing at all.
    const Case cases[] = {
        { "not a PNG", [](test::SkinServer& s) { s.serve_player(PLAYER, "<html>not an image</html>"); }, nullptr },
        { "too large",
            [](test::SkinServer& s) { s.serve_player(PLAYER, test::png_file(test::filled_image(1025, 16, { 1, 2, 3, 255 }))); },
            "the texture is too large" },
        { "another host",
            [](test::SkinServer& s) { s.serve_profile(PLAYER, "https://skins.example.test/texture/abc"); },
            "the skin is not on Mojang's texture server" },
        { "no profile", [](test::SkinServer&) { }, nullptr },
    };
    for (const auto& c : cases) {
        // A server of the case's own, so answers from one case cannot reach the next.
        test::SkinServer fresh;
        test::ScopedSettings use_fresh([&](settings::Settings& s) { fresh.point(s); });
        c.serve(fresh);
        open(player());
        start_load();
        // loaded() is satisfied here by the failure status, not by a figure.
        ASSERT_TRUE(loaded()) << c.name;
        EXPECT_EQ(launcher().preview.skin_status, "No skin to show") << c.name;
        EXPECT_FALSE(launcher().preview.skin_view.has_value()) << c.name;
        // Other work of the window (the release check) logs too: look for the skin's own line.
        const auto& lines = launcher().log_tab.lines;
        auto line = std::find_if(lines.begin(), lines.end(),
            [](const std::string& l) { return l.find("[skin] No skin to show: ") != std::string::npos; });
        ASSERT_NE(line, lines.end()) << c.name;
        if (c.error) {
            // The log line ends with the failure's cause, after "No skin to show: ".
            EXPECT_TRUE(line->ends_with(c.error)) << c.name << ": " << *line;
        }
        // The preview loop's looks that follow draw nothing for a failed load.
        for (int look = 0; look < 3; ++look) {
            // anim_clock changes on each look of the loop. Three changes show the loop runs on
            // after the failure.
            const auto before = launcher().preview.anim_clock;
            ASSERT_TRUE(app.run_until([&] { return launcher().preview.anim_clock != before; }, 10s)) << c.name;
        }
        // No image was drawn during those looks.
        EXPECT_EQ(launcher().preview.image, nullptr) << c.name;
        app.remove_window(main.window);
        app.run_until_idle();
    }
}

TEST_F(SkinJob, SamePlayerIsNotLoadedTwiceInARow)
{
    // The fixture's server serves nothing for PLAYER, so this load fails with "No skin to show".
    open(player());
    start_load();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(launcher().preview.skin_status, "No skin to show");
    int requests = server.requests();
    auto lines = skin_lines();
    // One skin line for the one failed load.
    ASSERT_EQ(lines, 1u);
    // Asking again for the same player neither requests anything nor logs.
    start_load();
    app.run_until_idle();
    EXPECT_EQ(server.requests(), requests) << "a failed load is not retried for the same player";
    EXPECT_EQ(skin_lines(), lines);
    EXPECT_EQ(launcher().preview.skin_status, "No skin to show");

    // Another player starts a new load.
    const std::string other = "00112233445566778899aabbccddeeff";
    server.serve_player(other, test::png_file(test::test_skin()));
    // A different uuid in selected makes start_skin_load begin a new load, which succeeds against
    // the served skin.
    main.launcher.update(app, [&](Launcher& l, ui::Context<Launcher>& cx) {
        l.sign_in.selected = player(other);
        l.start_skin_load(cx);
    });
    ASSERT_TRUE(app.run_until([&] { return launcher().preview.skin_view.has_value(); }, 10s));
    EXPECT_EQ(launcher().preview.skin_owner, std::optional<std::string>(other));
}

TEST_F(SkinJob, NoAccountNoLoad)
{
    // Without an account the load does nothing: no owner, no status, no request.
    open(std::nullopt);
    start_load();
    app.run_until_idle();
    EXPECT_EQ(launcher().preview.skin_owner, std::nullopt);
    EXPECT_EQ(launcher().preview.skin_status, "");
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(SkinJob, ResultArrivingAfterTheWindowClosedIsDropped)
{
    server.serve_player(PLAYER, test::png_file(test::test_skin()));
    open(player());
    start_load();
    // The window goes right after the load starts, while its job may still be fetching.
    app.remove_window(main.window);
    app.run_until_idle();
    // The Launcher is already gone although the load's task still runs.
    EXPECT_TRUE(main.launcher.is_gone());
    // The poll task keeps looking until the job answers, then ends without a Launcher.
    EXPECT_TRUE(app.run_until([&] { return app.foreground_executor().live_tasks() == 0; }, 10s));
}

TEST_F(SkinJob, LateResultOfASwitchedAwayPlayerIsDropped)
{
    struct Case {
        const char* name;
        // Both orders must end with the second player's load in charge.
        bool second_shown_first; // else the first player's answer comes while the second's load runs
    };
    const Case cases[] = {
        { "after the second player's figure is shown", true },
        { "while the second player's skin still loads", false },
    };
    const std::string first = PLAYER;
    const std::string second = "00112233445566778899aabbccddeeff";
    const std::string first_path = std::string(test::SkinServer::PROFILE_PATH) + first;
    const std::string second_path = std::string(test::SkinServer::PROFILE_PATH) + second;
    for (const auto& c : cases) {
        test::SkinServer fresh;
        test::ScopedSettings use_fresh([&](settings::Settings& s) { fresh.point(s); });
        // Told apart by the figure: the first player's has a cape, the second's none.
        fresh.serve_player(first, test::png_file(test::test_skin()), test::png_file(test::test_cape()), true);
        fresh.serve_player(second, test::png_file(test::test_skin()));
        std::filesystem::remove_all(skins::skin_cache_dir(first));
        std::filesystem::remove_all(skins::skin_cache_dir(second));
        // The first load, started by open(), is held at the server until after the switch.
        fresh.latch().hold(first_path);
        if (!c.second_shown_first)
            fresh.latch().hold(second_path);

        // No start_load call: opening with an account starts the first load.
        open(player(first));
        ASSERT_TRUE(fresh.latch().wait_until_held(first_path)) << c.name;
        // Its poll ends too; done before counting the tasks that are left.
        ASSERT_TRUE(app.run_until([&] { return launcher().play.status != "Checking for updates..."; }, 10s)) << c.name;
        // The switch starts the second player's load while the first is still held.
        main.launcher.update(app, [&](Launcher& l, ui::Context<Launcher>& cx) {
            l.sign_in.selected = player(second);
            l.start_skin_load(cx);
        });
        if (c.second_shown_first) {
            ASSERT_TRUE(app.run_until([&] { return launcher().preview.skin_view.has_value(); }, 10s)) << c.name;
        } else {
            ASSERT_TRUE(fresh.latch().wait_until_held(second_path)) << c.name;
        }

        // Counted before releasing the first answer, so its poll's end shows as one task fewer.
        auto tasks = app.foreground_executor().live_tasks();
        fresh.latch().release(first_path);
        // The first load's poll ends once it has taken its result.
        ASSERT_TRUE(app.run_until([&] { return app.foreground_executor().live_tasks() < tasks; }, 10s)) << c.name;
        // The late answer leaves the owner on the second player.
        EXPECT_EQ(launcher().preview.skin_owner, std::optional<std::string>(second)) << c.name;
        // The first player's result was never logged as loaded.
        EXPECT_FALSE(logged("Loaded your slim skin and cape")) << c.name;
        if (c.second_shown_first) {
            ASSERT_TRUE(launcher().preview.skin_view.has_value()) << c.name;
            EXPECT_FALSE(launcher().preview.skin_view->cape.has_value()) << c.name << ": still the second player's figure";
        } else {
            EXPECT_FALSE(launcher().preview.skin_view.has_value()) << c.name;
            // In the second case the first answer arrived while the second load was still running.
            // It did not replace the loading status.
            EXPECT_EQ(launcher().preview.skin_status, "Loading your skin...") << c.name;
            fresh.latch().release(second_path);
            ASSERT_TRUE(app.run_until([&] { return launcher().preview.skin_view.has_value(); }, 10s)) << c.name;
            EXPECT_FALSE(launcher().preview.skin_view->cape.has_value()) << c.name;
        }
        // The second player's own load completed and was logged.
        EXPECT_TRUE(logged("Loaded your classic skin")) << c.name;
        app.remove_window(main.window);
        app.run_until_idle();
    }
}

// The application's end stops the skin's fetch wherever the server holds it: the job's thread
// ends with the answer still held, and the cache (too old to stand in without a fetch) is
// neither rewritten nor its cape removed.
TEST(SkinJobStop, TheApplicationsEndStopsTheFetchAndKeepsTheCache)
{
    const std::string profile = std::string(test::SkinServer::PROFILE_PATH) + PLAYER;
    // Texture paths of the served skin and cape. Holding one of them stops the fetch at that
    // request.
    const std::string skin = std::string("/texture/") + PLAYER + "-skin";
    const std::string cape = std::string("/texture/") + PLAYER + "-cape";
    struct Case {
        const char* name;
        std::string held;
    };
    const Case cases[] = {
        { "the profile held", profile },
        { "the skin held", skin },
        { "the cape held", cape },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LauncherHome home;
        test::SkinServer server;
        test::ScopedSettings settings([&](settings::Settings& s) { server.point(s); });
        server.serve_player(PLAYER, test::png_file(test::test_skin()), test::png_file(test::test_cape()), true);
        // Prefilled cache whose contents differ from what the server would send, so any rewrite
        // shows in the checks at the end.
        const auto cache = skins::skin_cache_dir(PLAYER);
        test::write_file(cache / "skin.png", "cached skin");
        test::write_file(cache / "cape.png", "cached cape");
        test::write_file(cache / "model.txt", "classic");
        // The skin file is made an hour old, so the cache alone does not end the load without a
        // fetch.
        std::filesystem::last_write_time(cache / "skin.png", std::filesystem::file_time_type::clock::now() - 1h);
        server.latch().hold(c.held);

        // The driver opens a signed-in window, which starts the load. Resetting the optional ends
        // the application.
        std::optional<test::MainWindowDriver> driver;
        driver.emplace(LoginState::SignedIn, player());
        const bool held = server.latch().wait_until_held(c.held);
        driver.reset();
        // Held, the load could only end by its stop: the bound lies well inside the requests'
        // own 20 s time-out, which would end them too.
        const bool ended = sys::wait_for_detached_threads(10s);
        // Lets every held request through before the asserts, so a failed assert cannot leave a
        // thread waiting on the latch.
        server.latch().open_for_good();
        ASSERT_TRUE(held);
        EXPECT_TRUE(ended) << "the skin's fetch still ran after the application's end";
        // Waits again so that any thread that was left finishes before the cache files are read.
        EXPECT_TRUE(sys::wait_for_detached_threads(20s));
        // The stopped fetch left all three cache files exactly as written.
        EXPECT_EQ(test::read_file(cache / "skin.png"), "cached skin");
        EXPECT_EQ(test::read_file(cache / "cape.png"), "cached cape");
        EXPECT_EQ(test::read_file(cache / "model.txt"), "classic");
    }
}
