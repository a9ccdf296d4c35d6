#include "launcher/preview.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "headless/mc/files.hpp"
#include "headless/nametag.hpp"
#include "headless/player_name.hpp"
#include "sys/files.hpp"
#include "ui/app.hpp"
#include "ui/job.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::launcher {

namespace {

float seconds_between(ui::Clock::time_point from, ui::Clock::time_point to)
{
    if (to < from)
        return 0;
    return std::chrono::duration<float>(to - from).count();
}

void report_frame_rate(Launcher& launcher, ui::Clock::time_point now)
{
    ++launcher.preview.frame_count;
    float elapsed = seconds_between(launcher.preview.fps_window_start, now);
    if (elapsed < FPS_REPORT_SECONDS)
        return;
    auto renders = static_cast<float>(std::exchange(launcher.preview.render_count, 0));
    auto micros = static_cast<float>(std::exchange(launcher.preview.render_micros, 0));
    launcher.log("skin",
        fmt::format("{:.0f} figures a second, the window rebuilt {:.0f} times a second, {:.2f} ms each",
            static_cast<float>(launcher.preview.frame_count) / elapsed, renders / elapsed, micros / 1000 / std::max(renders, 1.0f)));
    launcher.preview.frame_count = 0;
    launcher.preview.fps_window_start = now;
}

using FontSheetJob = ui::Job<Result<std::optional<nametag::FontSheet>>>;

// Stores the loaded sheet as soon as its worker is done; the frame tick after that draws the
// nametag with it. Once the Launcher is gone the sheet goes with the job.
ui::Task<void> take_font_sheet(ui::App& app, ui::WeakEntity<Launcher> weak, FontSheetJob job)
{
    auto loaded = co_await job;
    weak.update(app, [&](Launcher& launcher, ui::Context<Launcher>&) {
        launcher.nametag.font_loading = false;
        // A load that failed unexpectedly counts as a sheet that could not be read.
        if (loaded.ok())
            launcher.nametag.font_sheet = loaded.release_value();
    });
}

} // namespace

FrameReply prepare_preview_frame(Launcher& launcher, ui::Window& window, ui::Clock::time_point now,
    ui::Context<Launcher>& cx)
{
    float dt = std::min(seconds_between(launcher.preview.anim_clock, now), MAX_TIME_STEP);
    launcher.preview.anim_clock = now;
    float dx = std::exchange(launcher.preview.drag_dx, 0.0f);
    bool dragging = launcher.preview.drag_last_x.has_value();
    // A NaN distance compares unequal too, and counts as movement.
    if (dragging || dx != 0)
        launcher.preview.fast_frames_until = now + FAST_MODE_LENGTH;

    float scale = window.scale_factor();
    std::uint32_t width = nametag::nearest_count(launcher.preview.size.width * scale);
    std::uint32_t height = nametag::nearest_count(launcher.preview.size.height * scale);

    FrameReply reply = FrameWait {};
    // A window nobody can see (minimised, hidden, or wholly covered by other windows) gets no
    // frames; the clock above still runs, so the figure takes up where it was when any part of
    // the window shows again.
    if (launcher.sign_in.state != LoginState::SignedIn || launcher.tab != Tab::Home || !window.is_visible())
        return reply;
    if (launcher.sign_in.selected)
        update_nametag(launcher, window, launcher.sign_in.selected->name, cx);
    if (launcher.preview.skin_view && width >= 16 && height >= 16) {
        skinview::step_turntable(launcher.preview.skin_view->turntable, dragging, dt, dx);
        reply = FrameRequest { *launcher.preview.skin_view, width, height, now < launcher.preview.fast_frames_until };
    }
    return reply;
}

sys::RgbaImage render_in_background(skinview::FrameRenderer& renderer, FrameRequest request)
{
    auto image = renderer.render(request.model, request.width, request.height);
    // The model copy goes here, on the worker, not on the main thread.
    request = FrameRequest {};
    return image;
}

void show_preview_frame(Launcher& launcher, ui::Window& window, ui::SharedImage image, const PresentedFlag& presented,
    ui::Clock::time_point now, ui::Context<Launcher>& cx)
{
    auto previous = std::exchange(launcher.preview.image, std::move(image));
    if (previous)
        window.drop_image(*previous);
    if (std::getenv("VEXMOR_FPS"))
        report_frame_rate(launcher, now);
    cx.notify();
    window.on_next_frame([presented](ui::Window&, ui::App&) { presented->set(); });
}

ui::Clock::duration pacing_wait(ui::Clock::time_point start, ui::Clock::time_point now, bool fast)
{
    ui::Clock::duration target = fast ? FAST_FRAME_INTERVAL : FRAME_INTERVAL;
    auto elapsed = now - start;
    return elapsed < target ? target - elapsed : ui::Clock::duration::zero();
}

ui::Task<void> run_preview_loop(ui::App& app, ui::WeakEntity<Launcher> weak, ui::WindowHandle handle)
{
    // Each step upgrades the weak handle for its own update only: a strong handle held across
    // an await would keep a closed window's Launcher alive.
    auto in_update = [&](auto&& step) {
        auto entity = weak.upgrade();
        if (!entity)
            return false;
        return app.update_window(handle, [&](ui::Window& window, ui::App& app) {
            entity->update(app, [&](Launcher& launcher, ui::Context<Launcher>& cx) { step(launcher, window, cx); });
        });
    };

    // The frames go to the window as the rasteriser wrote them, into one texture that each
    // newer frame overwrites.
    const ui::SharedImageSequence frames = ui::ImageSequence::create();
    // Frame after frame is drawn on the same threads into the same buffers, made with the
    // first frame: a window that never shows the figure starts none of them. Each frame's job
    // holds a share of the renderer, so that the renderer outlives every job that draws with
    // it, whether this task or the worker goes first.
    std::shared_ptr<skinview::FrameRenderer> renderer;
    std::unique_ptr<ui::JobWorker> worker;
    for (;;) {
        auto start = ui::Clock::now();
        FrameReply reply = FrameWait {};
        std::shared_ptr<ui::Signal> shown;
        if (!in_update([&](Launcher& launcher, ui::Window& window, ui::Context<Launcher>& cx) {
                reply = prepare_preview_frame(launcher, window, ui::Clock::now(), cx);
                if (std::holds_alternative<FrameWait>(reply))
                    shown = window.shown_again();
            }))
            co_return;
        if (auto* wait = std::get_if<FrameWait>(&reply)) {
            // A window that comes back into sight has the figure go on at once, not at the next look.
            co_await shown->wait(app.foreground_executor(), wait->duration);
            continue;
        }

        auto request = std::get<FrameRequest>(std::move(reply));
        bool fast = request.fast;
        if (!worker) {
            renderer = std::make_shared<skinview::FrameRenderer>();
            worker = std::make_unique<ui::JobWorker>();
        }
        auto render = app.start_job_on(*worker, [request = std::move(request), frames, renderer]() mutable {
            auto picture = render_in_background(*renderer, std::move(request));
            return ui::RenderImage::create_straight(picture.width, picture.height, std::move(picture.pixels), frames);
        });
        auto rendered = co_await render;
        if (!rendered.ok()) {
            // A render that failed would fail again on the next frame: the figure stays as it was.
            in_update([&](Launcher& launcher, ui::Window&, ui::Context<Launcher>&) {
                launcher.log("skin", fmt::format("The preview stopped: {}", rendered.error_text()));
            });
            co_return;
        }
        auto image = rendered.release_value();

        auto presented = std::make_shared<ui::Signal>();
        if (!in_update([&](Launcher& launcher, ui::Window& window, ui::Context<Launcher>& cx) {
                show_preview_frame(launcher, window, std::move(image), presented, ui::Clock::now(), cx);
            }))
            co_return;

        // The window draws later in this same turn of the run loop; its next-frame callback
        // sets the flag, which resumes this task at the turn after.
        co_await presented->wait(app.foreground_executor(), PRESENT_WAIT);
        if (auto wait = pacing_wait(start, ui::Clock::now(), fast); wait > ui::Clock::duration::zero())
            co_await app.timer(wait);
    }
}

void load_font_sheet_once(Launcher& launcher, ui::Context<Launcher>& cx)
{
    if (launcher.nametag.font_loading || launcher.nametag.font_sheet || launcher.nametag.font_checked)
        return;
    if (!sys::is_regular_file(mc::client_jar_path()))
        return;
    // Opening the jar, inflating and decoding the sheet would hold up a frame: a job does it.
    // Checked from now on, so that a build finishing meanwhile (which clears the mark) has a
    // sheet that failed to load tried again.
    launcher.nametag.font_checked = true;
    launcher.nametag.font_loading = true;
    auto& app = cx.app();
    auto job = app.start_job([] { return nametag::load_font_sheet(); });
    app.spawn(take_font_sheet(app, cx.weak_entity(), std::move(job)));
}

void update_nametag(Launcher& launcher, ui::Window& window, const std::string& name, ui::Context<Launcher>& cx)
{
    load_font_sheet_once(launcher, cx);
    float scale_factor = window.scale_factor();
    // Keyed by what the image shows: a name of megabytes is neither copied on every tick nor
    // drawn again for a change past its shown part.
    nametag::NametagKey key { player_name::shown(name, player_name::GAME_FONT_ELLIPSIS), nametag::nametag_scale(scale_factor),
        launcher.nametag.font_sheet.has_value() };
    if (launcher.nametag.key == key)
        return;
    if (auto previous = std::exchange(launcher.nametag.image, nullptr))
        window.drop_image(*previous);
    launcher.nametag.size = {};
    if (launcher.nametag.font_sheet) {
        auto picture = nametag::render_nametag(key.text, *launcher.nametag.font_sheet, key.scale);
        launcher.nametag.size = { static_cast<float>(picture.width) / scale_factor,
            static_cast<float>(picture.height) / scale_factor };
        launcher.nametag.image = widgets::to_render_image(std::move(picture));
    }
    launcher.nametag.key = std::move(key);
}

} // namespace vexmor::launcher
