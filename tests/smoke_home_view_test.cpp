// The home view of the real launcher under Xvfb, opened signed in (--screen main) with a saved
// account whose skin is in its fresh cache and with the game's font sheet in place, so that the
// figure turns under a nametag drawn in the game font. Nothing here is skipped: a missing Xvfb,
// ImageMagick or xdotool fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "headless/auth/accounts.hpp"
#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "headless/skins.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/png_images.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
using namespace std::chrono_literals;

namespace {

constexpr const char* PROFILE_ID = "4566e69fc90748ee8d71d7ba5aa00d20";

// A font sheet whose every glyph is a full 8 x 8 block of ink (each 9 font pixels wide), so that
// the nametag's letters are solid white wherever they lie.
std::string solid_font_sheet()
{
    return test::png_file(test::filled_image(128, 128, { 255, 255, 255, 255 }));
}

// The launcher (its test entry, so that no skin request leaves this machine) in a fresh folder
// holding the saved account, its skin and the font sheet, with its release server where nothing
// answers, on a screen of the main window's size.
struct HomeOnScreen {
    explicit HomeOnScreen(const std::string& name)
    {
        {
            test::ScopedEnv here("VEXMOR_HOME", home.path().string());
            EXPECT_TRUE(auth::save_and_select(auth::Account { name, PROFILE_ID, "token", "refresh", auth::unix_now() + 3600 }).ok());
            test::write_file(skins::skin_cache_dir(PROFILE_ID) / "skin.png", test::png_file(test::test_skin()));
            test::write_file(nametag::font_sheet_path(), solid_font_sheet());
            // The sheet is read once the game files' jar exists.
            test::write_file(mc::client_jar_path(), "jar");
        }
        launcher = std::make_unique<test::Child>(std::vector<std::string> { test::test_program("launcher_under_test"), "--screen", "main" },
            std::vector<std::string> { "DISPLAY=" + x_server.display(), "SDL_VIDEODRIVER=x11", "VEXMOR_HOME=" + home.path().string(),
                "VEXMOR_RELEASE_URL=" + nowhere.base_url(), "VEXMOR_TEST_SESSION_PROFILE_URL=" + nowhere.base_url() + "/profile/",
                "VEXMOR_TEST_TEXTURE_BASE_URL=" + nowhere.base_url() + "/" },
            -1, home / "output.txt");
    }

    // Resizes the window (which covers the screen from (0, 0)) as a window manager would.
    bool resize(int width, int height)
    {
        test::ProgramOptions on_screen;
        on_screen.extra_env = { "DISPLAY=" + x_server.display() };
        return test::run_program(test::on_path("xdotool"),
                   { "search", "--sync", "--name", "^Vexmor Launcher 0.1.1$", "windowsize", std::to_string(width), std::to_string(height) },
                   on_screen)
                   .exit_status
            == 0;
    }

    test::VirtualScreen x_server { 882, 536 };
    test::TempDir home;
    test::UnreachablePort nowhere;
    std::unique_ptr<test::Child> launcher;
};

struct Area {
    std::uint32_t left, top, right, bottom; // right and bottom excluded
};

// Pixels of the nametag's white letters: nothing else on the home view is that bright.
int white_pixels(const sys::RgbaImage& shot, Area area)
{
    int count = 0;
    for (std::uint32_t y = area.top; y < area.bottom && y < shot.height; ++y)
        for (std::uint32_t x = area.left; x < area.right && x < shot.width; ++x) {
            const auto* p = shot.pixel(x, y);
            if (p[0] >= 240 && p[1] >= 240 && p[2] >= 240)
                ++count;
        }
    return count;
}

} // namespace

TEST(SmokeHomeView, ANametagWiderThanThePlayerPanelStaysInsideIt)
{
    struct Case {
        const char* name;
        std::string player;
        int width, height;
        const char* screenshot;
    };
    const Case cases[] = {
        { "a long name", "Ferdinand_the_Great_Explorer", 882, 536, "smoke-home-long-name-882.png" },
        { "a long name, smallest window", "Ferdinand_the_Great_Explorer", 420, 300, "smoke-home-long-name-420.png" },
        // Drawn byte by byte: 24 glyphs.
        { "8 multi-byte characters, smallest window", "\u65e5\u672c\u8a9e\u306e\u306a\u307e\u3048\u3060", 420, 300,
            "smoke-home-multi-byte-name-420.png" },
    };
    for (const auto& c : cases) {
        HomeOnScreen run(c.player);
        ASSERT_FALSE(run.x_server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(run.launcher->started());
        if (c.width != 882) {
            ASSERT_TRUE(run.resize(c.width, c.height)) << c.name << ": xdotool failed";
        }

        // The player panel's left border is at x = W - 297, its face right of it up to the
        // panel's right border at W - 7; the notes column lies left of it from x = 7. The
        // nametag, 27 high, starts max(8, (h - (27 + 8 + p)) / 2) below the panel's top at 35,
        // with h = H - 97 and p = 0.66 h rounded.
        const std::uint32_t border = static_cast<std::uint32_t>(c.width - 297);
        const float h = static_cast<float>(c.height - 97);
        const float top = std::max(8.0f, (h - (27 + 8 + std::round(0.66f * h))) * 0.5f);
        const std::uint32_t tag_top = 35 + static_cast<std::uint32_t>(top);
        const Area notes { 7, tag_top, border, tag_top + 27 };
        const Area panel { border + 1, tag_top, static_cast<std::uint32_t>(c.width - 7), tag_top + 27 };

        const auto shot_path = run.home / "home.png";
        sys::RgbaImage shot;
        // The nametag shown in the panel at this size, its letters most of the panel's width.
        (void)test::eventually([&] {
            if (!run.launcher->running())
                return true;
            shot = run.x_server.screenshot(shot_path);
            return shot.width == 882 && white_pixels(shot, panel) > 2000;
        }, 20s, test::SCREEN_POLL_PERIOD);
        ASSERT_TRUE(run.launcher->running()) << c.name << ": the launcher ended: " << test::read_file(run.home / "output.txt");
        ASSERT_EQ(shot.width, 882u) << c.name << ": no screenshot";
        std::filesystem::copy_file(shot_path, std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / c.screenshot,
            std::filesystem::copy_options::overwrite_existing);
        ASSERT_GT(white_pixels(shot, panel), 2000) << c.name << ": no nametag in the player panel";
        EXPECT_EQ(white_pixels(shot, notes), 0) << c.name << ": the nametag runs over the notes column";
        for (std::uint32_t y = tag_top; y < tag_top + 27; y += 4)
            EXPECT_TRUE(test::near(test::at(shot, border, y), { 0x2C, 0x27, 0x24 }, 2))
                << c.name << ": the player panel's border at (" << border << ", " << y << ") shows " << test::at(shot, border, y);
    }
}
