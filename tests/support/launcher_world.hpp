#pragma once
// Everything a main window talks to, all the test's own: a data directory, a release key and a
// release server signed with it, and a Mojang server with a small Minecraft published; and a
// main window on a headless App that tests drive by element id and wait on.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "launcher/main_window.hpp"
#include "support/environment.hpp"
#include "support/identity_server.hpp"
#include "support/keys.hpp"
#include "support/loopback.hpp"
#include "support/mojang_server.hpp"
#include "support/release_server.hpp"
#include "ui/app.hpp"

namespace vexmor::test {

// The fake game program's bytes (tests/programs/fake_game.cpp).
std::string fake_game_bytes();

class LauncherWorld {
public:
    LauncherWorld();

    // Publishes manifest.json (signed) with the entries given as JSON texts (empty: absent).
    void publish_manifest(const std::string& launcher_entry, const std::string& game_entry);
    // Serves `bytes` as the game build of `version` and returns its manifest entry; `size` -1
    // gives the real size, anything else is written into the entry as it is.
    std::string publish_game(const std::string& version, const std::string& bytes, long long size = -1);
    // The file name the game build of `version` is served under.
    static std::string game_file(const std::string& version);
    // A Minecraft 1.8.9 of a jar and `objects` asset objects at the Mojang server.
    void publish_minecraft(int objects = 3);
    // The fake game installed as `version`.
    void install_game(const std::string& version);
    // The built marker, jar and index written as a finished build leaves them.
    void mark_built();

    // An account whose token is good for an hour (or expires at `expires`).
    static auth::Account account(const std::string& name, const std::string& uuid, std::uint64_t expires = 0);

    // The environment ("NAME=value") of the real launcher (tests/programs/launcher_under_test)
    // on `display` in this world: its home, servers and key, skins asked of a port where nothing
    // answers, and the fake game's mode.
    std::vector<std::string> launcher_env(const std::string& display, const std::string& game_mode) const;

    TempDir home;
    SigningKey key;
    ReleaseServer release;
    MojangServer mojang;
    // Every sign-in and refresh of this world's accounts goes here, never to the real services.
    IdentityServer identity;

private:
    ScopedEnv m_home;
    ScopedEnv m_release_url;
    UnreachablePort m_nowhere;
    ScopedSettings m_settings;
};

// A main window opened on a headless App.
class MainWindowDriver {
public:
    MainWindowDriver(launcher::LoginState state, std::optional<auth::Account> selected);

    ui::App app { ui::Platform::Headless };
    launcher::MainWindow opened;

    ui::Window* window() { return app.window(opened.window); }
    // The Launcher; it must still exist.
    const launcher::Launcher& state() const;
    // Clicks the middle of the element with that id and settles; false when there is none.
    bool click(const std::string& id);
    // Runs the loop, sleeping as it does, until `done` holds or `limit` has passed.
    bool wait_for(const std::function<bool(const launcher::Launcher&)>& done,
        std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for the release check's answer (the first line after "Looking for updates...").
    bool wait_for_release_check();
    // The log lines without their time stamps, from the index on, leaving out the skin job's.
    std::vector<std::string> lines_from(std::size_t first) const;
    // Closes the window; its Launcher goes at the end of the turn.
    void close();
};

} // namespace vexmor::test
