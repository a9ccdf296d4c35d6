// The device-code window on its own: layout, its buttons, and the --screen device preview.

#include <gtest/gtest.h>

#include "launcher/start_window.hpp"
#include "settings.hpp"
#include "support/element_checks.hpp"
#include "support/environment.hpp"
#include "support/main_window_driver.hpp"
#include "ui/app.hpp"
#include "windowed/device.hpp"

using namespace vexmor;

namespace {

bool has_text(ui::App& app, ui::WindowHandle window, const std::string& text)
{
    return test::contains(test::texts_shown(app, window), text);
}

} // namespace

TEST(DeviceWindow, LongAddressWrapsInsideTheMessageBox)
{
    ui::App app(ui::Platform::Headless);
    auto flag = auth::make_cancel_flag();
    std::string address = "https://login.example.test/" + std::string(60, 'x') + "/device";
    auto opened = device::open_device_window(app, "CODE1234", address, flag);
    ASSERT_TRUE(opened.ok());
    auto* window = app.window(opened.value());
    window->draw();
    EXPECT_EQ(window->bounds_of("message"), (ui::Rect { 5, 5, 430, 36 })) << "no more room for a third line";
    EXPECT_TRUE(has_text(app, opened.value(),
        "To sign in, use a web browser to open the page " + address + " and enter the code CODE1234 to authenticate."));
    EXPECT_EQ(window->pixel_at({ 2, 70 }), ui::rgb(0x1D1A18));
}

TEST(DeviceWindow, CancelSetsTheFlagBeforeTheWindowGoes)
{
    ui::App app(ui::Platform::Headless);
    auto flag = auth::make_cancel_flag();
    auto opened = device::open_device_window(app, "CODE1234", "https://x.test", flag);
    ASSERT_TRUE(opened.ok());
    bool flag_when_closed = false;
    app.on_window_closed([&](ui::App&) { flag_when_closed = flag->load(); });
    ASSERT_TRUE(test::click_element(app, opened.value(), "cancel"));
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(flag_when_closed);
    EXPECT_TRUE(app.windows().empty());
}

TEST(DeviceWindow, ScreenPreviewShowsTheSampleCode)
{
    test::LauncherHome home;
    test::ScopedSettings settings([](settings::Settings& s) { s.device_login_url = "https://login.example.test/link"; });
    ui::App app(ui::Platform::Headless);
    launcher::StartParams params;
    params.mode = launcher::StartMode::Launcher;
    params.preview_name = "device";
    params.screen_given = true;
    launcher::open_start_window(app, params);
    auto windows = app.windows();
    ASSERT_EQ(windows.size(), 1u) << "only the device window";
    EXPECT_EQ(app.window(windows[0])->options().title, "Microsoft Login");
    EXPECT_TRUE(has_text(app, windows[0],
        "To sign in, use a web browser to open the page https://login.example.test/link and enter the code ABCDEFGH to "
        "authenticate."));
    ASSERT_TRUE(test::click_element(app, windows[0], "cancel"));
    EXPECT_TRUE(app.quit_requested()) << "closing it leaves no window";
}
