// What Confirm does: the download on a worker thread, its progress in the status line, and the
// hand-over to the new build through the self-update swap.

#include <fmt/format.h>

#include "sys/files.hpp"
#include "ui/app.hpp"
#include "windowed/update.hpp"

namespace vexmor::update {

void confirm_clicked(Update& update, const ui::ClickEvent&, ui::Window&, ui::Context<Update>& cx)
{
    if (update.busy)
        return;
    update.busy = true;
    cx.notify();
    auto progress = std::make_shared<jobs::DownloadProgress>();
    auto slot = jobs::spawn_job([entry = update.info, progress] { return download_update_job(entry, *progress); });
    cx.app().spawn(poll_update_download(cx.app(), cx.weak_entity(), std::move(slot), std::move(progress), update.info.size));
}

Result<fs::path> download_update_job(const release::ReleaseEntry& entry, jobs::DownloadProgress& progress)
{
    return release::download_launcher_update(entry, progress);
}

ui::Task<void> poll_update_download(ui::App& app, ui::WeakEntity<Update> update,
    jobs::JobSlotHandle<Result<fs::path>> slot, std::shared_ptr<jobs::DownloadProgress> progress, std::uint64_t size)
{
    for (;;) {
        auto result = jobs::take_job_result(*slot);
        if (!result) {
            auto percent = download_percent(progress->bytes.load(), size);
            update.update(app, [&](Update& u, ui::Context<Update>& cx) { show_update_progress(u, percent, cx); });
            co_await app.timer(UPDATE_POLL_MS);
            continue;
        }
        std::string failure;
        if (result->ok()) {
            // Copying and flushing the new build takes a while: the window keeps drawing
            // meanwhile, still busy. A named local: g++ 12 mishandles init-captures made inside
            // a co_await expression.
            auto swap = [path = result->release_value()] { return release::replace_launcher(path, sys::process_arguments()); };
            auto swapped = co_await app.background(std::move(swap));
            if (swapped.ok()) {
                // The new launcher is running; this one ends, whether or not its window is open.
                app.quit();
                co_return;
            }
            failure = swapped.error_text();
        } else {
            failure = result->error_text();
        }
        update.update(app, [&](Update& u, ui::Context<Update>& cx) { apply_update_result(u, failure, cx); });
        co_return;
    }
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
