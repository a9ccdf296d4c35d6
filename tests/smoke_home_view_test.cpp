// The home view of the real launcher under Xvfb, opened signed in (--screen main) with a saved
// account whose skin is in its fresh cache and with the game's font sheet in place, so that the
// figure turns under a nametag drawn in the game font. Nothing here is skipped: a missing Xvfb,
// ImageMagick or xdotool fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "headless/auth/accounts.hpp"
#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "headless/paths.hpp"
#include "headless/skins.hpp"
#include "support/command.hpp"
#include "support/environment.hpp"
#include "support/eventually.hpp"
#include "support/keys.hpp"
#include "support/long_word.hpp"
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
// holding the saved account, its skin and the font sheet, and the news document when one is
// given, cached and signed with the test's own release key, with its release server where
// nothing answers, on a screen of the main window's size.
struct HomeOnScreen {
    explicit HomeOnScreen(const std::string& name, const std::string& news = "")
    {
        {
            test::ScopedEnv here("VEXMOR_HOME", home.path().string());
            EXPECT_TRUE(auth::save_and_select(auth::Account { name, PROFILE_ID, "token", "refresh", auth::unix_now() + 3600 }).ok());
            test::write_file(skins::skin_cache_dir(PROFILE_ID) / "skin.png", test::png_file(test::test_skin()));
            test::write_file(nametag::font_sheet_path(), solid_font_sheet());
            // The sheet is read once the game files' jar exists.
            test::write_file(mc::client_jar_path(), "jar");
            if (!news.empty()) {
                test::write_file(paths::news_cache_path(), news);
                test::write_file(paths::launcher_dir() / "news.json.sig", key.sign_hex(news));
            }
        }
        launcher = std::make_unique<test::Child>(std::vector<std::string> { test::test_program("launcher_under_test"), "--screen", "main" },
            std::vector<std::string> { "DISPLAY=" + x_server.display(), "SDL_VIDEODRIVER=x11", "VEXMOR_HOME=" + home.path().string(),
                "VEXMOR_RELEASE_URL=" + nowhere.base_url(), "VEXMOR_TEST_SESSION_PROFILE_URL=" + nowhere.base_url() + "/profile/",
                "VEXMOR_TEST_TEXTURE_BASE_URL=" + nowhere.base_url() + "/", "VEXMOR_TEST_RELEASE_PUBLIC_KEY=" + key.public_hex() },
            -1, home / "output.txt");
    }

    // Screenshots into the data directory until one of the whole screen shows what `shows`
    // looks for, the launcher ends or 20 s have passed; the last one.
    sys::RgbaImage screenshot_when(const std::function<bool(const sys::RgbaImage&)>& shows)
    {
        sys::RgbaImage shot;
        (void)test::eventually([&] {
            if (!launcher->running())
                return true;
            shot = x_server.screenshot(shot_path());
            return shot.width == 882 && shows(shot);
        }, 20s, test::SCREEN_POLL_PERIOD);
        return shot;
    }
    std::filesystem::path shot_path() const { return home / "home.png"; }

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
    test::SigningKey key;
    test::UnreachablePort nowhere;
    std::unique_ptr<test::Child> launcher;
};

struct Area {
    std::uint32_t left, top, right, bottom; // right and bottom excluded
};

int pixels_at_least(const sys::RgbaImage& shot, Area area, test::Rgb least)
{
    int count = 0;
    for (std::uint32_t y = area.top; y < area.bottom && y < shot.height; ++y)
        for (std::uint32_t x = area.left; x < area.right && x < shot.width; ++x) {
            const auto* p = shot.pixel(x, y);
            if (p[0] >= least.r && p[1] >= least.g && p[2] >= least.b)
                ++count;
        }
    return count;
}

// Pixels of the nametag's white letters: nothing else on the home view is that bright.
int white_pixels(const sys::RgbaImage& shot, Area area)
{
    return pixels_at_least(shot, area, { 240, 240, 240 });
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

        // The nametag shown in the panel at this size, its letters most of the panel's width.
        sys::RgbaImage shot = run.screenshot_when([&](const sys::RgbaImage& seen) { return white_pixels(seen, panel) > 2000; });
        ASSERT_TRUE(run.launcher->running()) << c.name << ": the launcher ended: " << test::read_file(run.home / "output.txt");
        ASSERT_EQ(shot.width, 882u) << c.name << ": no screenshot";
        std::filesystem::copy_file(run.shot_path(), std::filesystem::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / c.screenshot,
            std::filesystem::copy_options::overwrite_existing);
        ASSERT_GT(white_pixels(shot, panel), 2000) << c.name << ": no nametag in the player panel";
        EXPECT_EQ(white_pixels(shot, notes), 0) << c.name << ": the nametag runs over the notes column";
        for (std::uint32_t y = tag_top; y < tag_top + 27; y += 4)
            EXPECT_TRUE(test::near(test::at(shot, border, y), { 0x2C, 0x27, 0x24 }, 2))
                << c.name << ": the player panel's border at (" << border << ", " << y << ") shows " << test::at(shot, border, y);
    }
}

TEST(SmokeHomeView, ANewsPostWithAWordOfAHundredThousandLettersShowsAndTheLogTabAnswersAClick)
{
    // The cached post is read at every start; its word, without a space, fills the notes
    // column with its lines, and the window keeps answering: a click on the log tab shows it.
    const std::string word = test::long_word(100'000);
    struct Case {
        const char* name;
        std::string title, body;
    };
    const Case cases[] = {
        { "in the title", word, "The title is one word." },
        { "in the body", "A very long word", "Before the word, " + word + " and after it." },
    };
    // The notes column, below the tabs and left of the player panel.
    const Area notes { 7, 35, 578, 476 };
    // The text of the column, #EEE8DE: thousands of its pixels once its lines fill the column
    // (an empty column's "Vexmor" is a few hundred).
    const test::Rgb text { 200, 190, 180 };
    // Just inside the log tab's left border: its own gradient while it is not selected, the
    // panel's #151211 once it is.
    const test::Probe log_selected { "the selected log tab", 95, 10, { 0x15, 0x12, 0x11 }, 3 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeOnScreen run("Notch", R"({"posts": [{"date": "2025-11-09", "title": ")" + c.title + R"(", "body": ")" + c.body + R"("}]})");
        ASSERT_FALSE(run.x_server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(run.launcher->started());

        sys::RgbaImage shot = run.screenshot_when([&](const sys::RgbaImage& seen) { return pixels_at_least(seen, notes, text) > 8000; });
        ASSERT_TRUE(run.launcher->running()) << "the launcher ended: " << test::read_file(run.home / "output.txt");
        ASSERT_GT(pixels_at_least(shot, notes, text), 8000) << "the post's lines do not show";
        ASSERT_FALSE(test::shows(shot, log_selected)) << "the log tab is selected before the click";

        // The tab at its place in the window, which covers the screen from (0, 0).
        ASSERT_TRUE(run.x_server.click(92 + 104 / 2, 4 + 30 / 2)) << "xdotool failed";
        shot = test::wait_for_probes(run.x_server, *run.launcher, { log_selected }, run.shot_path(), 882, 536);
        ASSERT_TRUE(run.launcher->running()) << "the launcher ended: " << test::read_file(run.home / "output.txt");
        EXPECT_EQ(test::mismatches(shot, { log_selected }), "") << "the click on the log tab was not answered";
        EXPECT_LT(pixels_at_least(shot, notes, text), 8000) << "the post still shows";
    }
}
