/*
 * Builds and opens the device-code window from a Device entity, and holds the actions behind its
 * three buttons. The tree is rebuilt from the same unchanging fields each frame. Each button's
 * handler keeps its own copies of the fields it needs and calls one of the free functions below,
 * so these actions can be run without a window. A refused address turns into one sanitised,
 * length-bounded line that goes to the entity's reporter, when one is set.
 */
#include "windowed/device.hpp"

#include <fmt/format.h>

#include "sys/text.hpp"
#include "ui/app.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::device {

namespace {

// The message box's lines of 17 pixels.
constexpr std::uint32_t MESSAGE_LINES = 2;

// How much of a refused address the report repeats.
constexpr std::size_t SHOWN_ADDRESS_LIMIT = 300;

// All three buttons sit in one row, 50 pixels down and 23 high; only their left edge and width
// differ.
ui::Element device_button(const char* id, const char* label, float left, float width, ui::ClickHandler handler)
{
    return widgets::button({ .id = id, .label = label, .place = { left, 50, width, 23 } }).on_click(std::move(handler));
}

} // namespace

ui::Element Device::render(ui::Window&, ui::Context<Device>&)
{
    constexpr std::string_view BEFORE_ADDRESS = "To sign in, use a web browser to open the page ";
    auto message = fmt::format("{}{} and enter the code {} to authenticate.", BEFORE_ADDRESS, verification_uri, user_code);
    // The box holds two lines. An address that needs more is what gives way, so that the code
    // the player must type stays on the last line.
    auto address_from = static_cast<std::uint32_t>(BEFORE_ADDRESS.size());
    // These are byte offsets of the address within the message, because the message begins with
    // BEFORE_ADDRESS. That prefix is 47 bytes, so a 30-byte address covers [47, 77), and only that
    // span is shortened when two lines are not enough.
    auto address_to = static_cast<std::uint32_t>(BEFORE_ADDRESS.size() + verification_uri.size());
    return ui::div()
        .relative()
        .w_full()
        .h_full()
        .text_color(widgets::color(palette::TEXT))
        .child(ui::div().at(0, 0).size(DEVICE_WINDOW_WIDTH, DEVICE_WINDOW_HEIGHT).bg(widgets::color(palette::WINDOW)))
        .child(ui::div()
                .id("message")
                .at(5, 5)
                .size(430, 36)
                .font_family("Helvetica Neue")
                .text_size(12)
                .line_height(17)
                .max_lines(MESSAGE_LINES)
                .shortened_first(address_from, address_to)
                .overflow_hidden()
                .child(std::move(message)))
        .child(device_button("copy-code", "Copy Code", 191, 85,
            [code = user_code](const ui::ClickEvent&, ui::Window&, ui::App& app) { copy_code_clicked(app, code); }))
        .child(device_button("open-link", "Open Link", 281, 79,
            [uri = verification_uri, report = report_error](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // The address and the reporter are copied into the handler, so a click does not
                // depend on the entity staying where it was.
                open_link_clicked(app, uri, report);
            }))
        .child(device_button("cancel", "Cancel", 365, 65,
            [flag = cancel](const ui::ClickEvent&, ui::Window& window, ui::App&) { cancel_clicked(flag, window); }));
}

ui::WindowOptions device_window_options()
{
    ui::WindowOptions options;
    options.title = "Microsoft Login";
    options.size = { DEVICE_WINDOW_WIDTH, DEVICE_WINDOW_HEIGHT };
    options.app_id = "vexmor-launcher";
    options.resizable = false;
    // The window's title bar gets no minimise button where the platform allows it to be taken
    // away.
    options.minimizable = false;
    return options;
}

Result<ui::WindowHandle> open_device_window(ui::App& app, std::string user_code, std::string verification_uri,
    auth::CancelFlag cancel, ReportError report_error)
{
    Device device { std::move(user_code), std::move(verification_uri), std::move(cancel), std::move(report_error) };
    // The factory moves the local entity into the window.
    auto opened = TRY(widgets::open_entity_window<Device>(app, device_window_options(), [&] { return std::move(device); }));
    return opened.window;
}

void copy_code_clicked(ui::App& app, const std::string& user_code)
{
    app.write_to_clipboard(user_code);
}

void open_link_clicked(ui::App& app, const std::string& verification_uri, const ReportError& report_error)
{
    // A report is made only when the link was not opened and a reporter is set. A successful open,
    // or a missing reporter, ends the call silently.
    if (widgets::open_link(app, verification_uri) || !report_error)
        return;
    report_error(app, refused_address_message(verification_uri));
}

std::string refused_address_message(std::string_view verification_uri)
{
    auto shown = sys::excerpt(verification_uri, SHOWN_ADDRESS_LIMIT);
    // The address is the sign-in service's text: a line break in it must not start a log line.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    // The excerpt is cut to SHOWN_ADDRESS_LIMIT bytes, and each control byte in it becomes a
    // space. For example, "a\nb" comes out as "a b".
    return fmt::format("Couldn't open the sign-in page {}: only http and https addresses are opened", shown);
}

void cancel_clicked(auth::CancelFlag cancel, ui::Window& window)
{
    // The sign-in's poll is told to stop first. remove() only closes the window at the end of the
    // loop's turn, and closing alone leaves the poll running.
    cancel.request_stop();
    window.remove();
}

} // namespace vexmor::device
