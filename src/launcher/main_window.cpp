#include "launcher/main_window.hpp"

#include <cstddef>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "embedded_assets.hpp"
#include "headless/constants.hpp"
#include "headless/log.hpp"
#include "headless/paths.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "launcher/play.hpp"
#include "launcher/preview.hpp"
#include "launcher/release_check.hpp"
#include "sys/errors.hpp"
#include "sys/png.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

ui::WindowOptions main_window_options()
{
    ui::WindowOptions options;
    options.title = fmt::format("Vexmor Launcher {}", LAUNCHER_VERSION);
    options.size = { MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT };
    options.min_size = ui::Size { 420, 300 };
    options.app_id = "vexmor-launcher";
    return options;
}

Launcher new_launcher(LoginState login_state, bool show_log, std::optional<auth::Account> selected)
{
    Launcher launcher;
    auto icon = sys::png::decode(std::string_view(
        reinterpret_cast<const char*>(embedded::ASSET_APP_ICON_PNG), embedded::ASSET_APP_ICON_PNG_SIZE));
    if (!icon.ok())
        sys::fatal("the launcher's built-in icon could not be read: this copy of the launcher is damaged; download it again");
    // Kept in the straight alpha its PNG has, which the renderer takes as it is: premultiplied,
    // it would be turned back into straight alpha (a pass and a copy) when first drawn.
    auto decoded = icon.release_value();
    launcher.sign_in.icon = ui::RenderImage::create_straight(decoded.width, decoded.height, std::move(decoded.pixels));
    launcher.sign_in.accounts = auth::load_accounts().accounts;
    launcher.play.status = CHECKING_STATUS;
    launcher.play.button_label = CHECKING_LABEL;
    launcher.news.posts = news::read_cached_news();
    launcher.preview.fast_frames_until = ui::Clock::now();
    launcher.preview.anim_clock = ui::Clock::now();
    launcher.preview.fps_window_start = ui::Clock::now();
    launcher.sign_in.selected = std::move(selected);
    launcher.tab = show_log ? Tab::Log : Tab::Home;
    launcher.sign_in.state = login_state;
    // The game's lines reach the log file from its readers, so that they are kept also when
    // they come faster than the watch takes them, or after the window has gone.
    launcher.game.output->to_log_file = true;
    return launcher;
}

MainWindow open_main_window(ui::App& app, LoginState login_state, bool show_log, std::optional<auth::Account> selected)
{
    MainWindow opened;
    auto window = app.open_window(main_window_options(), [&](ui::Window& window, ui::App& app) {
        auto launcher = new_launcher(login_state, show_log, std::move(selected));
        log::open_log_file();
        release::clean_up_after_update();
        launcher.log("launcher", fmt::format("Vexmor Launcher {} ({} {})", LAUNCHER_VERSION, SYSTEM_NAME, PROCESSOR_NAME));
        launcher.log("launcher", fmt::format("Files: {}", paths::data_dir().string()));
        launcher.log("network", fmt::format("Release server: {}", fmt::join(release::release_bases(), ", ")));
        launcher.log("updates", "Looking for updates...");
        auto entity = app.new_entity(std::move(launcher));
        opened.launcher = entity.downgrade();
        entity.update(app, [](Launcher& l, ui::Context<Launcher>& cx) { l.start_skin_load(cx); });
        app.spawn(run_preview_loop(app, opened.launcher, window.handle()));
        start_release_check(app, entity.downgrade());
        return ui::View::of(entity);
    });
    // No display is an ordinary situation, not a fault: a clean stop that says why.
    if (!window.ok()) {
        // The process ends here, without the App's teardown that joins the font lookup.
        app.text_system().settle();
        sys::stop(fmt::format("window: {}", window.error_text()));
    }
    opened.window = window.value();
    return opened;
}

void quit_when_no_windows(ui::App& app)
{
    if (app.windows().empty())
        app.quit();
}

} // namespace vexmor::launcher
