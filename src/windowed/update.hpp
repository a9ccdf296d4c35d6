#pragma once
// The launcher-update window: offers a newer published launcher (version, date, file name, size
// and notes) with one button, Confirm, which downloads the build on a worker thread and hands
// over to the self-update swap, after which the application quits. A failure is shown in the
// status line and Confirm can be pressed again. The Update entity is main thread only; the
// download job shares only its result slot and the DownloadProgress counter with the window.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "sys/download.hpp"
#include "sys/result.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

namespace vexmor::ui {
class App;
} // namespace vexmor::ui

namespace vexmor::update {

namespace fs = std::filesystem;

inline constexpr float UPDATE_WIDTH = 312;
inline constexpr float UPDATE_HEIGHT = 197;
// How often the poll task looks at the download.
inline constexpr auto UPDATE_POLL_PERIOD = std::chrono::milliseconds(150);

struct Update {
    release::ReleaseEntry info;  // the offered build
    std::string status = "Ready"; // "Downloading... {}%" or an error text later
    bool busy = false;           // a download or swap runs; Confirm is disabled

    ui::Element render(ui::Window& window, ui::Context<Update>& cx);
};

// 312 x 197 centred, "Vexmor Launcher Update", neither resizable nor minimizable.
[[nodiscard]] ui::WindowOptions update_window_options();

// Opens the update window offering `entry`, returning the window and its entity; when the
// window cannot be opened nothing is shown and the failure says why.
struct UpdateWindow {
    ui::WindowHandle window;
    ui::WeakEntity<Update> update;
};
[[nodiscard]] Result<UpdateWindow> open_update(ui::App& app, release::ReleaseEntry entry);

// ---- the values the window shows ----

// One text at its place: a row centred vertically, never wrapping, line height the place's
// height, #EEE8DE, weight 700 when bold.
struct TextLabelOptions {
    std::string text {};
    ui::Rect place {};
    float text_size = 12;
    bool bold = false;
};
[[nodiscard]] ui::Element text_label(TextLabelOptions options);
// "YYYY-MM-DD" (UTC) of a Unix time; 0 gives 1970-01-01.
[[nodiscard]] std::string release_date_text(std::uint64_t published);
// The part of the file after its last '/', without any "-<platform key>".
[[nodiscard]] std::string shown_file_name(std::string_view file);

// ---- download and hand-over ----

void confirm_clicked(Update& update, const ui::ClickEvent& event, ui::Window& window, ui::Context<Update>& cx);
// Worker thread: takes the update's hold into `hold`, then the verified download into the
// updates folder, ended early by the job's stop.
[[nodiscard]] Result<fs::path> download_update_job(const release::ReleaseEntry& entry, sys::DownloadProgress& progress,
    release::UpdateHold& hold, std::stop_token stop);
// Main thread: shows the progress until the job's result arrives, then swaps on a worker (the
// window stays busy and keeps drawing; the hold goes to the swap) and quits, or shows the
// failure. Goes on when the window has been closed meanwhile.
ui::Task<void> poll_update_download(ui::App& app, ui::WeakEntity<Update> update, ui::Job<Result<fs::path>> job,
    std::shared_ptr<sys::DownloadProgress> progress, std::shared_ptr<release::UpdateHold> hold, std::uint64_t size);
void show_update_progress(Update& update, std::uint64_t percent, ui::Context<Update>& cx);
void apply_update_result(Update& update, const std::string& error, ui::Context<Update>& cx);

} // namespace vexmor::update
