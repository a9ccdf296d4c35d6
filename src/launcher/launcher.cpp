#include "launcher/launcher.hpp"

#include <chrono>
#include <utility>

#include "headless/log.hpp"
#include "launcher/root_view.hpp"
#include "launcher/sign_in.hpp"
#include "launcher/skin_job.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

void Launcher::log(std::string_view tag, std::string_view message)
{
    auto line = log::format_line(std::chrono::system_clock::now(), tag, message);
    log::write_log_line(line);
    keep_line(std::move(line));
}

void Launcher::show_in_log(std::string_view tag, std::string_view message)
{
    keep_line(log::format_line(std::chrono::system_clock::now(), tag, message));
}

void Launcher::keep_line(std::string line)
{
    if (line.size() > mc::GAME_LINE_SHOWN_BYTES)
        line = mc::cut_line(std::string_view(line).substr(0, mc::GAME_LINE_SHOWN_BYTES), line.size() - mc::GAME_LINE_SHOWN_BYTES);
    log_tab.lines.push_back(std::move(line));
    // Trimmed in batches, so that a line costs the same however long the session runs.
    if (log_tab.lines.size() >= LOG_LINES_KEPT + LOG_LINES_TRIM_BATCH)
        log_tab.lines.erase(log_tab.lines.begin(), log_tab.lines.end() - LOG_LINES_KEPT);
    log_tab.scroll.scroll_to_bottom();
}

void Launcher::start_sign_in(std::optional<auth::Account> account, ui::Context<Launcher>& cx)
{
    sign_in.state = LoginState::Busy;
    cx.notify();
    // A sign-in outlives its window (the device window stays and the poll goes on), but not
    // the application: its poll is a job, which the App's teardown stops, so quitting does not
    // wait for a code that nobody will enter.
    cx.app().spawn(sign_in_task(cx.app(), cx.weak_entity(), std::move(account), auth::CancelFlag()));
}

void Launcher::start_skin_load(ui::Context<Launcher>& cx)
{
    if (!sign_in.selected || preview.skin_owner == sign_in.selected->uuid)
        return;
    preview.skin_owner = sign_in.selected->uuid;
    preview.skin_status = "Loading your skin...";
    preview.skin_view.reset();
    // The window keeps a texture per image until it is released.
    release_image(cx.app(), cx.entity_id(), std::exchange(preview.image, nullptr));
    auto job = cx.app().start_job(
        [profile_id = sign_in.selected->uuid](std::stop_token stop) { return load_skin_job(profile_id, std::move(stop)); });
    cx.app().spawn(poll_skin_load(cx.app(), cx.weak_entity(), std::move(job), sign_in.selected->uuid));
}

ui::Element Launcher::render(ui::Window& window, ui::Context<Launcher>& cx)
{
    return render_launcher(*this, window, cx);
}

} // namespace vexmor::launcher
