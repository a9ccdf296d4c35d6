// The launcher's own entry, with build settings (the release key, the addresses of the sign-in
// chain, of Mojang's and of the skin servers) taken from the environment, so that tests can run
// the real command line and windows as a child process against their loopback servers.
// "--test-clean-up" runs the start-up clean-up that a main window would run.
// "--test-update-window" offers the manifest's launcher in the real update window (headless),
// clicks Confirm and runs until the application quits: after a swap it exits with 0; after a
// failure it prints "update failed: <status>" and exits with 2. With VEXMOR_TEST_CLOSE_WINDOW
// set, the window is closed right after the click.
// "--test-swap-from FILE" opens the update window (headless) as if its download had just
// delivered FILE, so the swap copies from it, and prints "turn <monotonic ns>" at every turn
// of the run loop's 10 ms timer; it ends as the update window would (0 after a swap, 2 with
// "update failed: <status>").

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "headless/jobs.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "headless/settings.hpp"
#include "launcher/start.hpp"
#include "sys/download.hpp"
#include "ui/app.hpp"
#include "windowed/assets.hpp"
#include "windowed/update_download.hpp"

namespace {

using namespace vexmor;

// Looks at the entity every 20 ms until it shows a failure (or a minute has passed), then ends
// the run loop.
void watch_for_failure(ui::App& app, ui::WeakEntity<update::Update> update, int& exit_status,
    ui::Clock::time_point give_up = ui::Clock::now() + std::chrono::minutes(1))
{
    app.after(std::chrono::milliseconds(20), [update, &exit_status, give_up](ui::App& app) {
        if (ui::Clock::now() > give_up) {
            std::printf("the update neither failed nor handed over\n");
            exit_status = 3;
            app.quit();
            return;
        }
        auto entity = update.upgrade();
        if (entity && !entity->read().busy) {
            std::printf("update failed: %s\n", entity->read().status.c_str());
            std::fflush(stdout);
            exit_status = 2;
            app.quit();
            return;
        }
        watch_for_failure(app, update, exit_status, give_up);
    });
}

int run_update_window()
{
    auto manifest = release::fetch_manifest();
    if (!manifest.ok() || !manifest->launcher) {
        std::printf("no launcher to offer: %s\n", manifest.ok() ? "none published" : manifest.error_text().c_str());
        return 1;
    }
    ui::App app(ui::Platform::Headless);
    app.set_asset_source(std::make_shared<assets::Assets>());
    auto opened = update::open_update(app, *manifest->launcher);
    if (!opened)
        return 1;
    int exit_status = 0;
    app.run([&](ui::App& app) {
        auto* window = app.window(opened->window);
        window->draw();
        auto confirm = window->bounds_of("confirm");
        if (!confirm) {
            exit_status = 1;
            app.quit();
            return;
        }
        window->send_click(ui::Point { confirm->x + confirm->width / 2, confirm->y + confirm->height / 2 });
        if (std::getenv("VEXMOR_TEST_CLOSE_WINDOW"))
            app.remove_window(opened->window);
        watch_for_failure(app, opened->update, exit_status);
    });
    return exit_status;
}

} // namespace

// A timer on the main thread, printing when it fires: proof that the run loop turns.
void print_turns(ui::App& app)
{
    app.after(std::chrono::milliseconds(10), [](ui::App& app) {
        auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
        std::printf("turn %lld\n", static_cast<long long>(now.count()));
        std::fflush(stdout);
        print_turns(app);
    });
}

int run_swap_from(const std::filesystem::path& file)
{
    ui::App app(ui::Platform::Headless);
    app.set_asset_source(std::make_shared<assets::Assets>());
    release::ReleaseEntry entry;
    entry.version = "0.2.0";
    entry.file = "launcher/vexmor-launcher";
    auto opened = update::open_update(app, entry);
    if (!opened)
        return 1;
    int exit_status = 0;
    app.run([&](ui::App& app) {
        // As Confirm leaves it: busy until the swap has handed over or failed.
        opened->update.update(app, [](update::Update& u, ui::Context<update::Update>&) { u.busy = true; });
        auto delivered = [file]() -> Result<std::filesystem::path> { return file; };
        app.spawn(update::poll_update_download(app, opened->update, app.start_job(delivered),
                      std::make_shared<sys::DownloadProgress>(), std::make_shared<release::UpdateHold>(), entry.size));
        print_turns(app);
        watch_for_failure(app, opened->update, exit_status);
    });
    return exit_status;
}

int main(int argc, char** argv)
{
    using namespace vexmor;
    using Setting = std::string settings::Settings::*;
    struct Override {
        const char* variable;
        Setting setting;
    };
    static const Override overrides[] = {
        { "VEXMOR_TEST_RELEASE_PUBLIC_KEY", &settings::Settings::release_public_key },
        { "VEXMOR_TEST_OAUTH_BASE_URL", &settings::Settings::oauth_base_url },
        { "VEXMOR_TEST_XBOX_USER_AUTH_URL", &settings::Settings::xbox_user_auth_url },
        { "VEXMOR_TEST_XSTS_AUTHORIZE_URL", &settings::Settings::xsts_authorize_url },
        { "VEXMOR_TEST_GAME_LOGIN_URL", &settings::Settings::game_login_url },
        { "VEXMOR_TEST_GAME_PROFILE_URL", &settings::Settings::game_profile_url },
        { "VEXMOR_TEST_VERSION_MANIFEST_URL", &settings::Settings::version_manifest_url },
        { "VEXMOR_TEST_ASSET_BASE_URL", &settings::Settings::asset_base_url },
        { "VEXMOR_TEST_SESSION_PROFILE_URL", &settings::Settings::session_profile_url },
        { "VEXMOR_TEST_TEXTURE_BASE_URL", &settings::Settings::texture_base_url },
    };
    auto values = settings::current();
    for (const auto& o : overrides) {
        if (const char* value = std::getenv(o.variable))
            values.*o.setting = value;
    }
    settings::replace(values);
    if (argc > 1 && std::string_view(argv[1]) == "--test-clean-up") {
        release::clean_up_after_update();
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "--test-update-window")
        return run_update_window();
    if (argc > 2 && std::string_view(argv[1]) == "--test-swap-from")
        return run_swap_from(argv[2]);
    return launcher::main(argc, argv);
}
