/*
 * Turns web addresses into click handlers: the string overload moves its copy into a shared
 * pointer, so every handler captures only that pointer and reads it when clicked.
 */
#include "launcher/links.hpp"

#include "ui/app.hpp"

namespace vexmor::launcher {

void open_link(ui::App& app, std::string_view url)
{
    app.open_url(std::string(url));
}

ui::ClickHandler open_link_on_click(std::string url)
{
    return open_link_on_click(std::make_shared<const std::string>(std::move(url)));
}

ui::ClickHandler open_link_on_click(std::shared_ptr<const std::string> url)
{
    // The click event and window are unused; the captured pointer keeps the address alive for as
    // long as any handler holding it exists.
    return [url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_link(app, *url); };
}

} // namespace vexmor::launcher
