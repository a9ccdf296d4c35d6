#pragma once
// The live skin preview of the player panel. One foreground task per main window drives it:
// each iteration runs the frame tick on the main thread (time step, drag input, turntable step,
// nametag upkeep), has the frame rasterised on a worker thread kept for it, hands the
// picture to the Launcher, waits until the window has presented it and paces the next frame,
// 16 ms apart, or 10 ms apart until 4 s after the last sign of dragging. While nothing is to
// be shown (a minimised, hidden or wholly covered window included) it only looks again every
// 200 ms, or as soon as the window comes back into sight. At most one frame is in flight; each
// replaced picture is released from the window at once. Main thread only, except
// render_in_background.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "headless/skinview/model.hpp"
#include "headless/skinview/raster.hpp"
#include "launcher/launcher.hpp"
#include "sys/png.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

namespace vexmor::launcher {

inline constexpr std::chrono::milliseconds FRAME_INTERVAL { 16 };
inline constexpr std::chrono::milliseconds FAST_FRAME_INTERVAL { 10 };
inline constexpr std::chrono::seconds FAST_MODE_LENGTH { 4 };
inline constexpr std::chrono::milliseconds IDLE_LOOK { 200 };
// How long a frame waits for the window to present it (a hidden window never does).
inline constexpr std::chrono::milliseconds PRESENT_WAIT { 100 };
// The longest time step one tick applies, so a stalled main thread makes no big jump.
inline constexpr float MAX_TIME_STEP = 0.25f;
// A frame-rate report closes a window of at least this many seconds.
inline constexpr float FPS_REPORT_SECONDS = 2.0f;

// One frame's order: a copy of the model after this tick's turntable step, its size in device
// pixels, and whether it belongs to fast mode. Moved into the background render.
struct FrameRequest {
    skinview::SkinModel model;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool fast = false;
};

// No frame this tick: look again after the duration.
struct FrameWait {
    std::chrono::milliseconds duration = IDLE_LOOK;
};

using FrameReply = std::variant<FrameRequest, FrameWait>;

// Set by the window's next-frame callback once the frame holding the picture was presented;
// setting it wakes the loop that waits for it. Main thread.
using PresentedFlag = std::shared_ptr<ui::Signal>;

// The preview task of one main window; ends once the Launcher or the window is gone.
ui::Task<void> run_preview_loop(ui::App& app, ui::WeakEntity<Launcher> weak, ui::WindowHandle window);

// The frame tick at `now`. Takes the time step and the drag input on every tick, frame or not.
[[nodiscard]] FrameReply prepare_preview_frame(Launcher& launcher, ui::Window& window, ui::Clock::time_point now,
    ui::Context<Launcher>& cx);

// Any thread: rasterises the request (straight alpha, exactly width x height) with the loop's
// kept renderer (its band threads and buffers), one frame at a time.
[[nodiscard]] sys::RgbaImage render_in_background(skinview::FrameRenderer& renderer, FrameRequest request);

// Stores the finished picture, already made a render image on the worker (straight alpha, a
// frame of the loop's image sequence, so the main thread only swaps images and the window
// writes it into the texture of the one before), as the preview image, releasing the one it
// replaces; writes
// the VEXMOR_FPS report when one is due, asks for a repaint and sets the flag once the window
// has presented the new frame.
void show_preview_frame(Launcher& launcher, ui::Window& window, ui::SharedImage image, const PresentedFlag& presented,
    ui::Clock::time_point now, ui::Context<Launcher>& cx);

// How long to wait after a frame that began at `start` so that frames are `target` apart;
// nothing when the frame already took longer.
[[nodiscard]] ui::Clock::duration pacing_wait(ui::Clock::time_point start, ui::Clock::time_point now, bool fast);

// Nametag upkeep: loads the font sheet once the game files exist, and draws the nametag again
// when the name, the window's scale or the font's availability changed.
void update_nametag(Launcher& launcher, ui::Window& window, const std::string& name, ui::Context<Launcher>& cx);
// The font-sheet step alone: tried once per run, and only once the client jar exists. The
// tick that finds the jar starts the load as a job; a task stores its sheet once the job is
// done, so the first tick after that draws the nametag with it.
void load_font_sheet_once(Launcher& launcher, ui::Context<Launcher>& cx);

} // namespace vexmor::launcher
