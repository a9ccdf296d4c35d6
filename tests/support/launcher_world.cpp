/*
 * Builds a whole fake world for launcher tests and drives its main window. LauncherWorld owns a
 * temporary home, a release server, fake game-data and sign-in servers, and a signing key. It
 * points the environment and settings at them and publishes signed manifests, game builds and game
 * data. MainWindowDriver opens the main window in-process, runs the app loop until the Launcher
 * state meets a condition, clicks elements by id and reads log lines.
 */
#include "support/launcher_world.hpp"

#include <fmt/format.h>

#include "headless/constants.hpp"
#include "headless/mc/files.hpp"
#include "headless/paths.hpp"
#include "support/loopback.hpp"
#include "support/main_window_driver.hpp"
#include "support/release_fixture.hpp"
#include "sys/crypto.hpp"

namespace vexmor::test {

std::string fake_game_bytes()
{
    return read_file(fs::path(VEXMOR_TEST_PROGRAM_DIR) / "fake_game");
}

// The environment variables are set during construction, and the settings lambda runs at once
// inside ScopedSettings' constructor, so every member it reads must already be constructed.
LauncherWorld::LauncherWorld()
    : m_home("VEXMOR_HOME", home.path().string())
    , m_release_url("VEXMOR_RELEASE_URL", release.base_url())
    , m_settings([this](settings::Settings& s) {
        s.release_public_key = key.public_hex();
        s.version_manifest_url = mojang.manifest_url();
        s.asset_base_url = mojang.asset_base_url();
        identity.point(s);
        // Skins are not what these tests look at; their requests stay on this machine.
        const auto nowhere = m_nowhere.base_url();
        s.session_profile_url = nowhere + "/session/minecraft/profile/";
        s.texture_base_url = nowhere + "/";
    })
{
}

void LauncherWorld::publish_manifest(const std::string& launcher_entry, const std::string& game_entry)
{
    release.put_signed("manifest.json", ReleaseFixture::manifest_json(launcher_entry, game_entry), key);
}

std::string LauncherWorld::game_file(const std::string& version)
{
    return "files/game/vexmor-" + version;
}

// A negative size declares the real byte count; any other value goes into the entry as given. For
// example, 5 bytes with size 9 gives an entry that claims 9.
std::string LauncherWorld::publish_game(const std::string& version, const std::string& bytes, long long size)
{
    release.put(game_file(version), bytes);
    return ReleaseFixture::entry_json(version, game_file(version), sys::lower_hex(sys::sha256(bytes)),
        size < 0 ? static_cast<long long>(bytes.size()) : size);
}

void LauncherWorld::publish_minecraft(int objects)
{
    sys::Json index_objects = sys::Json::object();
    // Object i has content "asset object i", so each object is distinct and gets its own hash from
    // the fake store.
    for (int i = 0; i < objects; ++i) {
        std::string content = fmt::format("asset object {}", i);
        index_objects[fmt::format("minecraft/sounds/s{}.ogg", i)] = { { "hash", mojang.add_object(content) },
            { "size", content.size() } };
    }
    // The jar holds one class entry of 300 identical bytes.
    const std::string jar = make_zip({ { "net/minecraft/client/main/Main.class", std::string(300, '\xca') } });
    mojang.publish(jar, sys::Json { { "objects", index_objects } }.dump());
}

void LauncherWorld::install_game(const std::string& version)
{
    const fs::path executable = paths::game_executable_path(version);
    fs::create_directories(executable.parent_path());
    fs::copy_file(fs::path(VEXMOR_TEST_PROGRAM_DIR) / "fake_game", executable, fs::copy_options::overwrite_existing);
}

void LauncherWorld::mark_built()
{
    // Writes minimal files at the client jar, asset index and built-marker paths, with the marker
    // holding ASSET_INDEX_ID.
    write_file(mc::client_jar_path(), "jar");
    write_file(mc::asset_index_path(), R"({"objects": {}})");
    write_file(mc::built_marker_path(), ASSET_INDEX_ID);
}

std::vector<std::string> LauncherWorld::launcher_env(const std::string& display, const std::string& game_mode) const
{
    const auto nowhere = m_nowhere.base_url();
    // Environment for a launcher run as a separate program: the servers' addresses, the public key
    // and the fake game's mode, all passed as variables.
    return { "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "VEXMOR_HOME=" + home.path().string(),
        "VEXMOR_RELEASE_URL=" + release.base_url(), "VEXMOR_TEST_RELEASE_PUBLIC_KEY=" + key.public_hex(),
        "VEXMOR_TEST_VERSION_MANIFEST_URL=" + mojang.manifest_url(), "VEXMOR_TEST_ASSET_BASE_URL=" + mojang.asset_base_url(),
        "VEXMOR_TEST_SESSION_PROFILE_URL=" + nowhere + "/profile/", "VEXMOR_TEST_TEXTURE_BASE_URL=" + nowhere + "/",
        "VEXMOR_TEST_OAUTH_BASE_URL=" + identity.url(IdentityServer::OAUTH_BASE),
        "VEXMOR_TEST_XBOX_USER_AUTH_URL=" + identity.url(IdentityServer::USER_AUTH),
        "VEXMOR_TEST_XSTS_AUTHORIZE_URL=" + identity.url(IdentityServer::XSTS),
        "VEXMOR_TEST_GAME_LOGIN_URL=" + identity.url(IdentityServer::GAME_LOGIN),
        "VEXMOR_TEST_GAME_PROFILE_URL=" + identity.url(IdentityServer::PROFILE), "VEXMOR_FAKE_GAME=" + game_mode };
}

auth::Account LauncherWorld::account(const std::string& name, const std::string& uuid, std::uint64_t expires)
{
    // An expiry of 0 means one hour from now.
    return auth::Account { name, uuid, "token-" + uuid, "refresh-" + uuid,
        expires != 0 ? expires : auth::unix_now() + 3600 };
}

MainWindowDriver::MainWindowDriver(launcher::LoginState state, std::optional<auth::Account> selected)
    : opened(launcher::open_main_window(app, state, false, std::move(selected)))
{
    // Drains queued work so that tests start from a settled window.
    app.run_until_idle();
}

const launcher::Launcher& MainWindowDriver::state() const
{
    // The Launcher is held only weakly, so a closed window throws here instead of reading freed
    // state.
    auto entity = opened.launcher.upgrade();
    if (!entity)
        throw std::runtime_error("the main window's Launcher is gone");
    return entity->read();
}

bool MainWindowDriver::click(const std::string& id)
{
    return click_element(app, opened.window, id);
}

bool MainWindowDriver::wait_for(const std::function<bool(const launcher::Launcher&)>& done,
    std::chrono::milliseconds limit)
{
    return app.run_until([&] { return done(state()); }, limit);
}

bool MainWindowDriver::wait_for_release_check()
{
    // The check counts as done once the status leaves its initial text, whatever the outcome.
    return wait_for([](const launcher::Launcher& l) { return l.play.status != "Checking for updates..."; });
}

std::vector<std::string> MainWindowDriver::lines_from(std::size_t first) const
{
    std::vector<std::string> lines;
    const auto& all = state().log_tab.lines;
    for (std::size_t i = first; i < all.size(); ++i) {
        // "[hh:mm:ss] " comes first.
        auto line = all[i].size() > 11 ? all[i].substr(11) : all[i];
        // The skin job of the selected account reports in no fixed order with the rest.
        if (!line.starts_with("[skin] "))
            lines.push_back(std::move(line));
    }
    return lines;
}

void MainWindowDriver::close()
{
    app.remove_window(opened.window);
    // Drains the loop so that work triggered by the removal finishes before the test goes on.
    app.run_until_idle();
}

} // namespace vexmor::test
