#include "windowed/update_download.hpp"

#include <fmt/format.h>

#include "sys/download.hpp"
#include "sys/files.hpp"
#include "ui/app.hpp"

namespace vexmor::update {

void confirm_clicked(Update& update, const ui::ClickEvent&, ui::Window&, ui::Context<Update>& cx)
{
    if (update.busy)
        return;
    update.busy = true;
    cx.notify();
    auto progress = std::make_shared<sys::DownloadProgress>();
    // Filled by the job before its result, emptied by the swap: the poll task reads it only
    // after the result has come.
    auto hold = std::make_shared<release::UpdateHold>();
    auto job = cx.app().start_job([entry = update.info, progress, hold](std::stop_token stop) {
        return download_update_job(entry, *progress, *hold, std::move(stop));
    });
    cx.app().spawn(poll_update_download(cx.app(), cx.weak_entity(), std::move(job), std::move(progress), std::move(hold),
        update.info.size));
}

Result<fs::path> download_update_job(const release::ReleaseEntry& entry, sys::DownloadProgress& progress,
    release::UpdateHold& hold, std::stop_token stop)
{
    hold = TRY(release::hold_update());
    return release::download_launcher_update(entry, progress, nullptr, std::move(stop));
}

ui::Task<void> poll_update_download(ui::App& app, ui::WeakEntity<Update> update, ui::Job<Result<fs::path>> job,
    std::shared_ptr<sys::DownloadProgress> progress, std::shared_ptr<release::UpdateHold> hold, std::uint64_t size)
{
    auto show_progress = [&] {
        auto percent = sys::download_percent(progress->bytes.load(), size);
        update.update(app, [&](Update& u, ui::Context<Update>& cx) { show_update_progress(u, percent, cx); });
    };
    auto result = co_await job.every(UPDATE_POLL_PERIOD, show_progress);
    std::string failure;
    if (result.ok()) {
        // Copying and flushing the new build takes a while: the window keeps drawing meanwhile,
        // still busy.
        auto swap = [path = result.release_value(), arguments = sys::process_arguments(), hold]() mutable {
            return release::replace_launcher(path, arguments, std::move(*hold));
        };
        auto swap_job = app.start_job(std::move(swap));
        auto swapped = co_await swap_job;
        if (swapped.ok()) {
            // The new launcher is running; this one ends, whether or not its window is open.
            app.quit();
            co_return;
        }
        failure = swapped.error_text();
    } else {
        failure = result.error_text();
    }
    update.update(app, [&](Update& u, ui::Context<Update>& cx) { apply_update_result(u, failure, cx); });
}

void show_update_progress(Update& update, std::uint64_t percent, ui::Context<Update>& cx)
{
    update.status = fmt::format("Downloading... {}%", percent);
    cx.notify();
}

void apply_update_result(Update& update, const std::string& error, ui::Context<Update>& cx)
{
    update.status = error;
    update.busy = false;
    cx.notify();
}

} // namespace vexmor::update
