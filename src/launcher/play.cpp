/*
 * Decides what the bottom bar's primary button offers and runs it. refresh_play_state walks a
 * fixed priority chain over the selected account, the pending release, the installed version, the
 * built game files and the release check's result, writing the action, label and status together.
 * run_primary_action then dispatches on the stored action, so a refresh must come before a click
 * for the click to match what the button shows.
 */
#include "launcher/play.hpp"

#include <fmt/format.h>

#include "headless/constants.hpp"
#include "headless/mc/build.hpp"
#include "headless/release/files.hpp"
#include "launcher/game_build.hpp"
#include "launcher/game_download.hpp"
#include "launcher/game_launch.hpp"

namespace vexmor::launcher {

namespace {

void set_play_state(Launcher& launcher, PlayAction action, std::string label, std::string status)
{
    launcher.play.action = action;
    launcher.play.button_label = std::move(label);
    launcher.play.status = std::move(status);
}

} // namespace

void refresh_play_state(Launcher& launcher)
{
    // Read anew on each refresh, so an install finished since the last one is seen.
    auto installed = release::installed_game_version();
    // Branch order is the priority: signed in with a pending release and a ready install still
    // gets Download, and an install without built files gets Build.
    if (!launcher.sign_in.selected) {
        set_play_state(launcher, PlayAction::None, "Log in to play", "Log in to download & play Vexmor");
    } else if (const auto& pending = launcher.play.pending_release) {
        // A newer published build is offered even over a usable installed one.
        set_play_state(launcher, PlayAction::Download, fmt::format("Download Vexmor {}", pending->version),
            installed ? fmt::format("Vexmor {} is available", pending->version) : "Ready to download & play Vexmor");
    } else if (installed && mc::game_files_ready()) {
        set_play_state(launcher, PlayAction::Play, "Play", fmt::format("Vexmor {} is ready", *installed));
    } else if (installed) {
        set_play_state(launcher, PlayAction::Build, "Build Vexmor",
            fmt::format("Vexmor {} needs Minecraft {}'s files", *installed, MINECRAFT_VERSION));
    } else if (launcher.play.release_check == ReleaseCheck::Pending) {
        set_play_state(launcher, PlayAction::None, CHECKING_LABEL, CHECKING_STATUS);
    } else if (launcher.play.release_check == ReleaseCheck::Failed) {
        set_play_state(launcher, PlayAction::None, "Play", "Couldn't check for updates (see the Vexmor Log)");
    } else {
        set_play_state(launcher, PlayAction::None, "Play", "No game release published yet");
    }
}

bool primary_button_enabled(const Launcher& launcher)
{
    // The game process check keeps a second launch from starting while one is recorded as running.
    return launcher.play.action != PlayAction::None && !launcher.play.busy && !launcher.game.process;
}

void run_primary_action(Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx)
{
    // A click on the disabled button, or one whose preconditions went away, changes nothing.
    if (!primary_button_enabled(launcher))
        return;
    // The guard above already excludes None; listing it keeps every enumerator covered in the
    // switch.
    switch (launcher.play.action) {
    case PlayAction::Download:
        start_download(launcher, cx);
        return;
    case PlayAction::Build:
        start_build(launcher, cx);
        return;
    case PlayAction::Play:
        start_game(launcher, cx);
        return;
    case PlayAction::None:
        return;
    }
}

} // namespace vexmor::launcher
