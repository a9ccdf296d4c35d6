// The device-code window on its own: layout, its buttons, and the --screen device preview.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "headless/settings.hpp"
#include "launcher/start_window.hpp"
#include "support/element_checks.hpp"
#include "support/environment.hpp"
#include "support/main_window_driver.hpp"
#include "ui/app.hpp"
#include "windowed/device.hpp"

using namespace vexmor;

namespace {

// Whether the text appears among the texts the test helpers read from the window; the tests use it
// to show that an element keeps its whole message even where the drawing cuts it.
bool has_text(ui::App& app, ui::WindowHandle window, const std::string& text)
{
    return test::contains(test::texts_shown(app, window), text);
}

} // namespace

TEST(DeviceWindow, LongAddressBreaksAndGivesWayToTheCode)
{
    // The box holds two lines of 17. A word longer than a line (the address) is broken where
    // the line ends; an address that would push the sentence onto a third line is cut short
    // with "…" instead, so the code the player must type stays on the last line, whole.
    const std::string before = "To sign in, use a web browser to open the page ";
    const std::string after = " and enter the code CODE1234 to authenticate.";
    // Builds 80 copies of a two-byte UTF-8 sequence (160 bytes), so any break or cut in this
    // address has to fall between characters, which the check on each line's first byte tests
    // below.
    auto two_byte = [] {
        std::string s;
        for (int i = 0; i < 80; ++i)
            s += "\xC3\xA9";
        return s;
    };
    struct Case {
        const char* name;
        std::string address;
        bool cut; // whether the address shows only in part
    };
    // Only the first address fits the two lines whole; each longer one forces the cut with an
    // ellipsis, including one a line's width long, one of several lines and one of multi-byte
    // characters.
    const Case cases[] = {
        { "short address", "https://x.test", false },
        { "address of about 95 characters", "https://login.microsoftonline.example/common/oauth2/v2.0/deviceauth/verify?tenant=consumers&x=1", true },
        { "address longer than a line", "https://login.example.test/" + std::string(60, 'x') + "/device", true },
        { "address of several lines", "https://login.example.test/" + std::string(300, 'x'), true },
        { "address of two-byte characters", "https://login.example.test/" + two_byte(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh headless app for each case, so no window or state carries over from the one
        // before.
        ui::App app(ui::Platform::Headless);
        auto opened = device::open_device_window(app, "CODE1234", c.address, auth::CancelFlag());
        ASSERT_TRUE(opened.ok());
        auto* window = app.window(opened.value());
        window->draw();
        // The box keeps these bounds for every address: a long address is cut rather than growing
        // the box.
        EXPECT_EQ(window->bounds_of("message"), (ui::Rect { 5, 5, 430, 36 })) << "no more room for a third line";
        EXPECT_TRUE(has_text(app, opened.value(), before + c.address + after)) << "the element keeps the whole message";

        // Finds the drawn text element by the start of its message; the lines it shows are then
        // read from its layout.
        const ui::Element* text = test::text_starting(*window->last_tree(), "To sign in");
        ASSERT_NE(text, nullptr);
        auto lines = test::lines_shown(*text);
        ASSERT_LE(lines.size(), 2u);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().ends_with(" to authenticate.")) << lines.back();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.find("CODE1234") != std::string::npos; }))
            << "the code is whole on a line";
        std::string joined;
        // Each layout line is a start and a length into the element's text, so joining the pieces
        // rebuilds what is drawn, and no line may be wider than the 430 wide box.
        for (const auto& line : text->layout().text->lines) {
            EXPECT_LE(line.width, 430.0f);
            joined += text->layout().text->text.substr(line.start, line.length);
        }
        for (const auto& line : lines) {
            if (!line.empty()) {
                // A byte whose top two bits are 10 is a UTF-8 continuation byte; a line starting
                // on one was split inside a character.
                EXPECT_NE(static_cast<unsigned char>(line[0]) & 0xC0, 0x80) << "a line starts inside a character";
            }
        }
        std::erase(joined, ' ');
        ASSERT_TRUE(joined.ends_with("andenterthecodeCODE1234toauthenticate.")) << joined;
        auto shown_address = joined.substr(0, joined.find("andenterthecode"));
        std::string start = before + c.address;
        std::erase(start, ' ');
        if (c.cut) {
            ASSERT_TRUE(shown_address.ends_with("\u2026")) << shown_address;
            // The ellipsis is three bytes in UTF-8; removing them leaves the shown start, which
            // must be a prefix of the full sentence start.
            shown_address.resize(shown_address.size() - std::string("\u2026").size());
            EXPECT_TRUE(start.starts_with(shown_address)) << "the address shows from its start: " << shown_address;
            EXPECT_GT(shown_address.size(), before.size()) << "and some of it shows";
        } else {
            EXPECT_EQ(shown_address, start);
        }

        // The code's line is drawn.
        EXPECT_TRUE(test::any_pixel_of(*window, { 5, 23, 430, 17 }, [](ui::Color p) { return p.r > 0x80; })) << "second line drawn";
        // Nothing of the text right of the box, nor under it beside the buttons.
        for (float y = 5; y < 41; y += 1)
            for (float x = 436; x < 440; x += 1)
                ASSERT_EQ(window->pixel_at({ x, y }), ui::rgb(0x1D1A18)) << x << "," << y;
        // The strip under the box left of the buttons must also stay the background colour.
        for (float y = 41; y < 78; y += 1)
            for (float x = 0; x < 190; x += 1)
                ASSERT_EQ(window->pixel_at({ x, y }), ui::rgb(0x1D1A18)) << x << "," << y;
    }
}

TEST(DeviceWindow, OpenLinkHandsOverOnlyWebAddresses)
{
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        { "https://login.example.test/device", true },
        { "http://login.example.test/device", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "--help", false },
        { "", false },
        { " https://login.example.test/device", false },
    };
    for (const auto& c : cases) {
        ui::App app(ui::Platform::Headless);
        // Collects the messages the window passes to its report callback, in place of opening
        // anything.
        std::vector<std::string> reports;
        auto opened = device::open_device_window(app, "CODE1234", c.address, auth::CancelFlag(),
            [&](ui::App&, std::string message) { reports.push_back(std::move(message)); });
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(test::click_element(app, opened.value(), "open-link"));
        if (c.opened) {
            // The headless app records each address it was asked to open instead of opening it.
            EXPECT_EQ(app.opened_urls(), std::vector<std::string> { c.address }) << c.address;
            EXPECT_TRUE(reports.empty()) << c.address;
        } else {
            EXPECT_TRUE(app.opened_urls().empty()) << c.address;
            EXPECT_EQ(reports, std::vector<std::string> { fmt::format(
                "Couldn't open the sign-in page {}: only http and https addresses are opened", c.address) })
                << c.address;
        }
        // A refused address is reported but does not close the window.
        EXPECT_NE(app.window(opened.value()), nullptr) << "the window stays: " << c.address;
    }
}

TEST(DeviceWindow, RefusedAddressIsReportedOnOneBoundedLine)
{
    // Each line-break character becomes a space, so "a\nb\r" shows as "a b ", and the 1000 x's are
    // cut so the message stays under 400 bytes.
    auto message = device::refused_address_message("javascript:a\nb\r" + std::string(1000, 'x'));
    EXPECT_EQ(message.find_first_of("\n\r"), std::string::npos);
    EXPECT_TRUE(message.starts_with("Couldn't open the sign-in page javascript:a b "));
    EXPECT_LT(message.size(), 400u) << "the address is cut";
}

TEST(DeviceWindow, CancelSetsTheFlagBeforeTheWindowGoes)
{
    ui::App app(ui::Platform::Headless);
    auth::CancelFlag flag;
    auto opened = device::open_device_window(app, "CODE1234", "https://x.test", flag);
    ASSERT_TRUE(opened.ok());
    bool flag_when_closed = false;
    // Reads the flag at the moment the window closes, which proves it was set before the window
    // went and not after.
    app.on_window_closed([&](ui::App&) { flag_when_closed = flag.stop_requested(); });
    ASSERT_TRUE(test::click_element(app, opened.value(), "cancel"));
    EXPECT_TRUE(flag.stop_requested());
    EXPECT_TRUE(flag_when_closed);
    EXPECT_TRUE(app.windows().empty());
}

TEST(DeviceWindow, ScreenPreviewShowsTheSampleCode)
{
    test::LauncherHome home;
    // The preview takes its address from the settings, and the sample code ABCDEFGH is expected in
    // the message.
    test::ScopedSettings settings([](settings::Settings& s) { s.device_login_url = "https://login.example.test/link"; });
    ui::App app(ui::Platform::Headless);
    launcher::StartParams params;
    params.mode = launcher::StartMode::Launcher;
    params.preview_name = "device";
    params.screen_given = true;
    launcher::open_start_window(app, params);
    auto windows = app.windows();
    // With the device preview and a screen given, the launcher opens the device window alone.
    ASSERT_EQ(windows.size(), 1u) << "only the device window";
    EXPECT_EQ(app.window(windows[0])->options().title, "Microsoft Login");
    EXPECT_TRUE(has_text(app, windows[0],
        "To sign in, use a web browser to open the page https://login.example.test/link and enter the code ABCDEFGH to "
        "authenticate."));
    ASSERT_TRUE(test::click_element(app, windows[0], "cancel"));
    // Closing the only window asks the app to quit.
    EXPECT_TRUE(app.quit_requested()) << "closing it leaves no window";
}
