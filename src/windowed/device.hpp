#pragma once
// The device-code window: while a new sign-in waits for the player, a small "Microsoft Login"
// window shows the address to open and the code to type there, with Copy Code, Open Link and
// Cancel. Its entity never changes after it is made. Closing the window any other way than by
// Cancel leaves the sign-in running: only Cancel stops the sign-in's poll. "Open Link"
// hands over only web addresses; any other address the sign-in service sent is reported
// instead. Main thread only.

#include <functional>
#include <string>
#include <string_view>

#include "headless/auth/sign_in.hpp"
#include "sys/result.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::device {

inline constexpr float DEVICE_WINDOW_WIDTH = 440;
inline constexpr float DEVICE_WINDOW_HEIGHT = 78;

// Where the window reports a failure of its own: one message, for the error log.
using ReportError = std::function<void(ui::App&, std::string message)>;

struct Device {
    std::string user_code;
    std::string verification_uri;
    auth::CancelFlag cancel; // the sign-in's, whose poll watches it
    ReportError report_error; // may be empty: nothing is reported then

    ui::Element render(ui::Window& window, ui::Context<Device>& cx);
};

// 440 x 78 centred, "Microsoft Login", neither resizable nor minimizable.
[[nodiscard]] ui::WindowOptions device_window_options();

// Opens the window for one device code; fails only when the UI layer cannot open a window.
[[nodiscard]] Result<ui::WindowHandle> open_device_window(ui::App& app, std::string user_code,
    std::string verification_uri, auth::CancelFlag cancel, ReportError report_error = {});

// "Copy Code": the code becomes the clipboard's one plain-text entry; the window stays.
void copy_code_clicked(ui::App& app, const std::string& user_code);
// "Open Link": the address in the default browser when it is a web address; otherwise it is
// not opened and one line saying so is reported. The window stays either way.
void open_link_clicked(ui::App& app, const std::string& verification_uri, const ReportError& report_error);
// The report's text for an address that is not opened, on one line and of bounded length.
[[nodiscard]] std::string refused_address_message(std::string_view verification_uri);
// "Cancel": cancels the sign-in first, then closes this window.
void cancel_clicked(auth::CancelFlag cancel, ui::Window& window);

} // namespace vexmor::device
