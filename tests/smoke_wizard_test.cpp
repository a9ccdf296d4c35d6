// The real launcher, copied to a folder it is not installed in and started with a home of its
// own, opens the setup wizard under a real X server. The test walks it as a person would, with
// pointer clicks (xdotool) on the buttons, checks screenshots of the Welcome and Done pages at
// sampled points, and finds the bundle installed on disk. Nothing here is skipped: a missing
// Xvfb, xdotool or ImageMagick fails.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "install.hpp"
#include "support/environment.hpp"
#include "support/loopback.hpp"
#include "support/virtual_screen.hpp"

using namespace vexmor;
using namespace vexmor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr Rgb PANEL { 0x1D, 0x1A, 0x18 };
constexpr Rgb RULE { 0x3A, 0x33, 0x2E };
// The upper halves of the button faces a few rows down (their gradients' top colours).
constexpr Rgb PRIMARY_FACE { 0xE3, 0x55, 0x1E };
constexpr Rgb PRIMARY_HOVER_FACE { 0xEF, 0x67, 0x2D };
constexpr Rgb SECONDARY_FACE { 0x56, 0x4E, 0x49 };
constexpr Rgb FIELD { 0x09, 0x08, 0x07 };

// The centre of a button of the row at y 300, 26 high.
constexpr int ROW_Y = 313;

void keep_for_a_person(const fs::path& shot, const char* name)
{
    fs::copy_file(shot, fs::path(VEXMOR_TEST_PROGRAM_DIR).parent_path() / name, fs::copy_options::overwrite_existing);
}

} // namespace

TEST(SmokeWizard, InstallsWithRealPointerClicks)
{
    // The screen is the wizard's size, so the centred window covers it from (0, 0).
    VirtualScreen screen(520, 340);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    TempDir home;
    fs::create_directories(home / "Desktop");
    auto copy = home / "Downloads/vexmor-launcher";
    fs::create_directories(copy.parent_path());
    fs::copy_file(VEXMOR_LAUNCHER_EXE, copy);
    UnreachablePort nowhere;
    auto wizard = Child({ copy.string() },
        { "DISPLAY=" + screen.display(), "HOME=" + home.path().string(), "VEXMOR_HOME",
            "VEXMOR_RELEASE_URL=" + nowhere.base_url(), "SDL_VIDEODRIVER=x11" },
        -1, home / "output.txt");
    ASSERT_TRUE(wizard.started());
    auto output = [&] { return read_file(home / "output.txt"); };

    const std::vector<Probe> welcome = {
        { "panel", 500, 100, PANEL, 0 },
        { "upper line", 260, 62, RULE, 0 },
        { "lower line", 260, 288, RULE, 0 },
        { "Next >, primary", 328 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "Cancel, secondary", 420 + 4, 300 + 4, SECONDARY_FACE, 10 },
        { "Run without installing, secondary", 16 + 4, 300 + 4, SECONDARY_FACE, 10 },
        { "no Back button yet", 236 + 4, 300 + 4, PANEL, 0 },
    };
    auto shot = wait_for_probes(screen, wizard, welcome, home / "smoke-setup-welcome.png", 520, 340);
    ASSERT_TRUE(wizard.running()) << "the launcher ended: " << output();
    ASSERT_EQ(shot.width, 520u) << "no screenshot";
    keep_for_a_person(home / "smoke-setup-welcome.png", "smoke-setup-welcome.png");
    ASSERT_EQ(mismatches(shot, welcome), "");

    ASSERT_TRUE(screen.click(328 + 42, ROW_Y)) << "xdotool is missing (scripts/setup installs it)";
    const std::vector<Probe> location = {
        { "< Back, secondary", 236 + 4, 300 + 4, SECONDARY_FACE, 10 },
        // The pointer still rests where Next was: Install wears its hover colours.
        { "Install, primary, hovered", 328 + 4, 300 + 4, PRIMARY_HOVER_FACE, 14 },
        { "path box border", 24, 127, RULE, 0 },
        { "no Run without installing", 16 + 4, 300 + 4, PANEL, 0 },
    };
    shot = wait_for_probes(screen, wizard, location, home / "location.png", 520, 340);
    ASSERT_EQ(mismatches(shot, location), "") << output();

    ASSERT_TRUE(screen.click(328 + 42, ROW_Y));
    const std::vector<Probe> done = {
        { "Finish, primary", 420 + 4, 300 + 4, PRIMARY_FACE, 14 },
        { "no second button", 328 + 4, 300 + 4, PANEL, 0 },
        { "Launch Vexmor ticked", 24 + 3 + 2, 196 + 4 + 3, { 0xE0, 0x52, 0x1C }, 16 },
        { "upper line", 260, 62, RULE, 0 },
    };
    shot = wait_for_probes(screen, wizard, done, home / "smoke-setup-done.png", 520, 340);
    ASSERT_TRUE(wizard.running()) << "the launcher ended: " << output();
    keep_for_a_person(home / "smoke-setup-done.png", "smoke-setup-done.png");
    ASSERT_EQ(mismatches(shot, done), "") << output();

    // The bundle as the install writes it, with the running copy's bytes.
    auto bundle = home / "Applications/Vexmor.app";
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/vexmor-launcher"), read_file(copy));
    EXPECT_EQ(fs::status(bundle / "Contents/MacOS/vexmor-launcher").permissions() & fs::perms::all,
        static_cast<fs::perms>(0755));
    EXPECT_EQ(read_file(bundle / "Contents/Info.plist"), install::info_plist_text());
    EXPECT_EQ(read_file(bundle / "Contents/Resources/icon.icns"), install::icon_icns());
    EXPECT_EQ(fs::read_symlink(home / "Desktop/Vexmor"), bundle);

    // Untick "Launch Vexmor" so that Finish only quits, then Finish.
    ASSERT_TRUE(screen.click(24 + 60, 196 + 11));
    const std::vector<Probe> unticked = { { "Launch Vexmor unticked", 24 + 3 + 2, 196 + 4 + 3, FIELD, 2 } };
    shot = wait_for_probes(screen, wizard, unticked, home / "unticked.png", 520, 340);
    ASSERT_EQ(mismatches(shot, unticked), "") << output();
    ASSERT_TRUE(screen.click(420 + 42, ROW_Y));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wizard.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(wizard.running()) << "Finish quits";
    EXPECT_EQ(wizard.exit_status(), 0) << output();
}
