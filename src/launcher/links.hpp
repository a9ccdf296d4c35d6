#pragma once
// Opening a web address in the default browser, for the news links and the device-code
// window's "Open Link" button. Nothing is awaited or logged: whether the browser could open
// the address is not reported. Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "ui/element.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::launcher {

// Asks the platform's open-URL service to show the address.
void open_link(ui::App& app, std::string_view url);

// A click handler that opens its own copy of the address.
[[nodiscard]] ui::ClickHandler open_link_on_click(std::string url);

// A click handler that opens an address shared with other handlers, so that the words of one
// link hold one copy of it however long it is.
[[nodiscard]] ui::ClickHandler open_link_on_click(std::shared_ptr<const std::string> url);

} // namespace vexmor::launcher
