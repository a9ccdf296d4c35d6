// The turning figure under another program's window: the real launcher under Xvfb, signed in
// through its window, with a second X client's window laid exactly over the main window, as the
// game's window lies over the launcher's while a player plays. While none of the window shows
// the launcher makes no frames; once any part of it shows again it makes them again.
//
// Frames are seen from outside through what the launcher tells: with VEXMOR_FPS set, every
// shown frame at least 2 s after the last report writes the frame-rate report to the log, so the
// first frame after a pause of 2 s writes one at once, and a turning figure writes one every
// 2 s. The cover program returns only once the launcher has read the X events its window caused
// (see tests/programs/cover_window.cpp), so nothing here waits for the launcher to notice.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/covering_window.hpp"
#include "support/eventually.hpp"
#include "support/windowed_sign_in.hpp"

using namespace vexmor;
using namespace std::chrono_literals;
using test::CoveringWindow;
using test::IdentityServer;
using test::WindowedSignIn;

namespace {

int frame_rate_reports(const WindowedSignIn& run)
{
    const std::string log = run.log();
    int count = 0;
    for (auto at = log.find(" figures a second"); at != std::string::npos; at = log.find(" figures a second", at + 1))
        ++count;
    return count;
}

bool figure_shown(WindowedSignIn& run, const std::string& name)
{
    return test::eventually([&] { return WindowedSignIn::figure_pixels(run.screenshot(name)) > 300; }, 20s,
        test::SCREEN_POLL_PERIOD);
}

} // namespace

TEST(SmokeCoveredWindow, NoFramesWhileAnotherWindowCoversAllOfItAndFramesAsSoonAsAnyPartShows)
{
    WindowedSignIn run({ "VEXMOR_FPS=1" });
    ASSERT_FALSE(run.screen().display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.launcher().started());
    // The skin waits on the server, so that no frame is made (or in flight) before the cover.
    const std::string profile = std::string(test::SkinServer::PROFILE_PATH) + IdentityServer::PROFILE_ID;
    run.skins().latch().hold(profile);
    ASSERT_TRUE(run.sign_in()) << "not signed in: " << run.output();
    ASSERT_TRUE(run.skins().latch().wait_until_held(profile)) << "no skin asked for: " << run.log();
    const pid_t launcher = run.launcher().pid();

    {
        CoveringWindow cover(run.screen(), launcher, run.home() / "cover-1.txt");
        ASSERT_TRUE(cover.wait_until_covered()) << cover.said();
        run.skins().latch().release(profile);
        ASSERT_TRUE(test::eventually([&] { return run.log().find("[skin] Loaded your") != std::string::npos; }, 20s))
            << run.log();
        // A shown window would get its first frame at the next tick, a fifth of a second on,
        // and that frame would report (the launcher is older than 2 s). Five ticks later:
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(frame_rate_reports(run), 0) << "frames under the cover: " << run.log();
    }
    // The cover has gone: the first frame reports, and the figure shows.
    EXPECT_TRUE(test::eventually([&] { return frame_rate_reports(run) >= 1; }, 20s)) << "no frames once shown again";
    EXPECT_TRUE(figure_shown(run, "uncovered.png")) << "no figure once shown again";

    {
        // Covered while the figure turns: the frames stop. The one being drawn when the cover came
        // may still be shown and report; a figure that turned on would report every 2 s.
        CoveringWindow cover(run.screen(), launcher, run.home() / "cover-2.txt");
        ASSERT_TRUE(cover.wait_until_covered()) << cover.said();
        const int before = frame_rate_reports(run);
        std::this_thread::sleep_for(7s);
        EXPECT_LE(frame_rate_reports(run) - before, 1) << "frames under the cover: " << run.log();
    }
    const int shown_again = frame_rate_reports(run);
    EXPECT_TRUE(test::eventually([&] { return frame_rate_reports(run) > shown_again; }, 20s)) << "no frames once shown again";

    {
        // Ten columns at the right edge showing are part of the window in sight: frames go on.
        CoveringWindow cover(run.screen(), launcher, run.home() / "cover-3.txt", 10);
        ASSERT_TRUE(cover.wait_until_covered()) << cover.said();
        const int before = frame_rate_reports(run);
        EXPECT_TRUE(test::eventually([&] { return frame_rate_reports(run) >= before + 2; }, 20s))
            << "no frames while a part of the window shows: " << run.log();
    }
    EXPECT_TRUE(run.launcher().running()) << run.output();
}
