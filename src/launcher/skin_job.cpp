/*
 * Loads a player's skin on a worker and applies it on the main thread. poll_skin_load awaits the
 * job every 100 ms and, while the Launcher lives, hands the result and the profile id to
 * apply_skin_result, which keeps the result only if that id is still skin_owner. release_image
 * removes an image from each window whose view is the given entity.
 */
#include "launcher/skin_job.hpp"

#include <chrono>

#include <fmt/format.h>

#include "headless/skinview/model.hpp"
#include "ui/app.hpp"

namespace vexmor::launcher {

namespace {

constexpr auto SKIN_POLL_PERIOD = std::chrono::milliseconds(100);

} // namespace

Result<skins::PlayerSkin> load_skin_job(std::string profile_id, std::stop_token stop)
{
    return skins::load_skin(profile_id, std::move(stop));
}

ui::Task<void> poll_skin_load(ui::App& app, ui::WeakEntity<Launcher> weak, SkinJob job, std::string profile_id)
{
    auto result = co_await job.every(SKIN_POLL_PERIOD);
    weak.update(app, [&](Launcher& launcher, ui::Context<Launcher>& cx) {
        apply_skin_result(launcher, profile_id, std::move(result), cx);
    });
}

void apply_skin_result(
    Launcher& launcher, std::string_view profile_id, Result<skins::PlayerSkin> result, ui::Context<Launcher>& cx)
{
    if (launcher.preview.skin_owner != profile_id)
        return;
    if (result.ok()) {
        auto skin = result.release_value();
        launcher.log("skin",
            fmt::format("Loaded your {} skin{}", skin.slim ? "slim" : "classic", skin.cape ? " and cape" : ""));
        launcher.preview.skin_view = skinview::build_model(std::move(skin));
    } else {
        launcher.log("skin", fmt::format("No skin to show: {}", result.error_text()));
        launcher.preview.skin_status = "No skin to show";
    }
    cx.notify();
}

void release_image(ui::App& app, std::uint64_t entity_id, const ui::SharedImage& image)
{
    if (!image)
        return;
    // Handles that no longer resolve to a window are skipped; a null image has already returned
    // above.
    for (auto handle : app.windows()) {
        auto* window = app.window(handle);
        if (window && window->view().entity_id() == entity_id)
            window->drop_image(*image);
    }
}

} // namespace vexmor::launcher
