#pragma once
// The skin job: the selected player's skin loaded as a job while the player panel
// says "Loading your skin...", then turned into the preview model or summed up as "No skin to
// show". Everything but the load itself runs on the main thread.

#include <stop_token>
#include <string>
#include <string_view>

#include "headless/skins.hpp"
#include "launcher/launcher.hpp"
#include "ui/job.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

using SkinJob = ui::Job<Result<skins::PlayerSkin>>;

// The worker's body, ended early by the job's stop. Blocking.
[[nodiscard]] Result<skins::PlayerSkin> load_skin_job(std::string profile_id, std::stop_token stop = {});

// Looks at the job at once and then every 100 ms until the result is there; applies it when
// the Launcher still exists, else drops it. `profile_id` is the player the job loads.
ui::Task<void> poll_skin_load(ui::App& app, ui::WeakEntity<Launcher> weak, SkinJob job, std::string profile_id);

// Logs the outcome and stores the model, or the failure's status text; asks for a repaint.
// A result fetched for another player than the last load started (the player was switched
// while it ran) is dropped without a word: it would show the wrong figure.
void apply_skin_result(
    Launcher& launcher, std::string_view profile_id, Result<skins::PlayerSkin> result, ui::Context<Launcher>& cx);

// Releases an image from every window that shows this entity (a texture per window).
void release_image(ui::App& app, std::uint64_t entity_id, const ui::SharedImage& image);

} // namespace vexmor::launcher
