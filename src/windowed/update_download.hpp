#pragma once
// What Confirm does in the launcher-update window: the download as a job, its progress in the
// status line, and the hand-over to the new build through the self-update swap. The handler
// and the results are main thread only; the download job shares only its result slot and the
// DownloadProgress counter with the window.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "sys/download.hpp"
#include "sys/result.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"
#include "windowed/update.hpp"

namespace vexmor::update {

// How often the poll task looks at the download.
inline constexpr auto UPDATE_POLL_PERIOD = std::chrono::milliseconds(150);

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
