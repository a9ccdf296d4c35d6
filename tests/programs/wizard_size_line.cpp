// Opens the setup wizard (headless) on its Welcome page and prints, one line per render, the
// size line the page shows, or "none": the Welcome page, the Location page after a click on
// Next, and the Location page again after the file named by the only argument has been moved
// over this program's own executable. A test copies this program somewhere of its own first.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "sys/files.hpp"
#include "ui/app.hpp"
#include "windowed/setup_ui.hpp"

namespace {

using namespace vexmor;

std::string size_line(ui::Window& window)
{
    window.draw();
    std::string found = "none";
    std::function<void(const ui::Element&)> look = [&](const ui::Element& element) {
        if (element.kind() == ui::Element::Kind::Text && element.text().starts_with("Setup needs about "))
            found = element.text();
        for (const auto& child : element.child_elements())
            look(child);
    };
    if (window.last_tree())
        look(*window.last_tree());
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    auto own_path = sys::executable_path();
    if (!own_path.ok())
        return 1;
    ui::App app(ui::Platform::Headless);
    auto opened = setup_ui::open_setup_window(app, false, setup_ui::DEFAULT_PAGE, {});
    if (!opened)
        return 1;
    auto* window = app.window(opened->window);
    std::printf("%s\n", size_line(*window).c_str());

    auto next = window->bounds_of("next");
    if (!next)
        return 1;
    window->send_click(ui::Point { next->x + next->width / 2, next->y + next->height / 2 });
    app.run_until_idle();
    std::printf("%s\n", size_line(*window).c_str());

    std::error_code failed;
    std::filesystem::rename(argv[1], own_path.value(), failed);
    if (failed)
        return 1;
    std::printf("%s\n", size_line(*window).c_str());
    return 0;
}
