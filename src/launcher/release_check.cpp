/*
 * Folds one release check into the Launcher. start_release_check starts check_releases_job on a
 * worker and spawns poll_release_check, which waits for it and, only while the Launcher lives,
 * hands the result to apply_release_check on the main thread. The result carries the news and the
 * manifest as separate Results, so either can fail alone. apply_release_check handles the news
 * first. It then either marks the check Failed or applies both manifest entries and marks it
 * Answered, and in both cases it refreshes the play state and asks for a repaint.
 */
#include "launcher/release_check.hpp"

#include <fmt/format.h>

#include "headless/constants.hpp"
#include "headless/release/files.hpp"
#include "launcher/play.hpp"
#include "ui/app.hpp"
#include "windowed/update.hpp"

namespace vexmor::launcher {

namespace {

void apply_news(Launcher& launcher, Result<std::vector<news::NewsPost>> news)
{
    if (!news.ok()) {
        // The column keeps what it showed (the verified cache, or nothing).
        launcher.log("error", fmt::format("Couldn't read the update notes: {}", news.error_text()));
        return;
    }
    launcher.log("news", fmt::format("{} update note(s)", news->size()));
    // A good answer replaces the posts outright, so an empty list clears the column.
    launcher.news.posts = news.release_value();
}

void apply_launcher_entry(Launcher& launcher, const std::optional<release::ReleaseEntry>& entry, ui::App& app)
{
    // Only an entry that is_newer ranks above the running version opens the update window. No
    // entry, or an equal or older one, falls through to the up-to-date line, and the return keeps
    // that line from following an offer.
    if (entry && release::is_newer(entry->version, LAUNCHER_VERSION)) {
        launcher.log("updates", fmt::format("Launcher {} is available (this is {})", entry->version, LAUNCHER_VERSION));
        auto opened = update::open_update(app, *entry);
        if (!opened.ok())
            launcher.log("error", fmt::format("Couldn't open the update window: {}", opened.error_text()));
        return;
    }
    // The line names the running version whatever the entry said.
    launcher.log("updates", fmt::format("Launcher {} is up to date", LAUNCHER_VERSION));
}

void apply_game_entry(Launcher& launcher, const std::optional<release::ReleaseEntry>& entry)
{
    auto installed = release::installed_game_version();
    // With nothing installed, any published entry is a candidate; with a game installed, only one
    // ranked newer than it is. No entry means no candidate either way.
    bool candidate = entry && (!installed || release::is_newer(entry->version, *installed));
    // Each answered check replaces the pending release, clearing it when there is no candidate.
    launcher.play.pending_release = candidate ? entry : std::nullopt;

    if (launcher.play.pending_release) {
        auto installed_part = installed ? fmt::format(" (installed: {})", *installed) : std::string();
        launcher.log("updates", fmt::format("Vexmor {} is available{}", launcher.play.pending_release->version, installed_part));
    } else if (installed) {
        launcher.log("updates", fmt::format("Vexmor {} is up to date", *installed));
    } else {
        launcher.log("updates", "No game release has been published yet");
    }
}

} // namespace

// The stop token is copied into the manifest fetch and moved into the news fetch, so one stop ends
// both, and the news is asked for even when the manifest failed.
ReleaseCheckResult check_releases_job(std::stop_token stop)
{
    // The news comes from the manifest's server: on the connection the check already has.
    release::ServerConnections connections;
    auto manifest = release::fetch_manifest(&connections, stop);
    auto news = news::fetch_news(&connections, std::move(stop));
    return ReleaseCheckResult { std::move(news), std::move(manifest) };
}

ui::Task<void> poll_release_check(ui::App& app, ReleaseCheckJob job, ui::WeakEntity<Launcher> launcher)
{
    auto checked = co_await job.every(RELEASE_CHECK_POLL_PERIOD);
    // A check that failed as a whole failed for the manifest and the news alike.
    auto result = checked.ok() ? checked.release_value() : ReleaseCheckResult { checked.error(), checked.error() };
    launcher.update(app, [&](Launcher& l, ui::Context<Launcher>& cx) { apply_release_check(l, std::move(result), cx); });
}

void apply_release_check(Launcher& launcher, ReleaseCheckResult result, ui::Context<Launcher>& cx)
{
    apply_news(launcher, std::move(result.news));

    if (!result.manifest.ok()) {
        // The pending release stays as it was; an installed game stays playable or buildable.
        launcher.log("error", fmt::format("Couldn't check for updates: {}", result.manifest.error_text()));
        launcher.play.release_check = ReleaseCheck::Failed;
    } else {
        launcher.log("updates", "Release server answered; the signature is good");
        apply_launcher_entry(launcher, result.manifest->launcher, cx.app());
        apply_game_entry(launcher, result.manifest->game);
        launcher.play.release_check = ReleaseCheck::Answered;
    }

    refresh_play_state(launcher);
    cx.notify();
}

void start_release_check(ui::App& app, ui::WeakEntity<Launcher> launcher)
{
    auto job = app.start_job(&check_releases_job);
    app.spawn(poll_release_check(app, std::move(job), std::move(launcher)));
}

} // namespace vexmor::launcher
