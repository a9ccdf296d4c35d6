#include "launcher/launcher.hpp"

#include <chrono>

#include "headless/log.hpp"
#include "launcher/root_view.hpp"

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

ui::Element Launcher::render(ui::Window& window, ui::Context<Launcher>& cx)
{
    return render_launcher(*this, window, cx);
}

} // namespace vexmor::launcher
