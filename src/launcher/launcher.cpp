#include "launcher/launcher.hpp"

#include <chrono>

#include "launcher/root_view.hpp"
#include "log.hpp"

namespace vexmor::launcher {

void Launcher::log(std::string_view tag, std::string_view message)
{
    auto line = log::format_line(std::chrono::system_clock::now(), tag, message);
    log::write_log_line(line);
    log_lines.push_back(std::move(line));
    log_scroll.scroll_to_bottom();
}

ui::Element Launcher::render(ui::Window& window, ui::Context<Launcher>& cx)
{
    return render_launcher(*this, window, cx);
}

} // namespace vexmor::launcher
