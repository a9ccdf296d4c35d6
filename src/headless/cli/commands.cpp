/*
 * Carries out the headless commands: run_command_line picks the first command flag present in a
 * fixed order and runs its handler on the calling thread, and every handler reports through print,
 * which writes and flushes each text at once. The news, update-check, launcher self-update and
 * game-update handlers are here; build, play, install and uninstall come from game.hpp.
 * Self-update and game update fetch the release manifest through a ServerConnections object that
 * their downloads then reuse. Any failure is printed as one line and ends the handler, yet the
 * command still counts as carried out.
 */
#include "headless/cli/commands.hpp"

#include <fmt/format.h>

#include "headless/cli/game.hpp"
#include "headless/constants.hpp"
#include "headless/news.hpp"
#include "headless/release/documents.hpp"
#include "headless/release/files.hpp"
#include "sys/download.hpp"

namespace vexmor::cli {

namespace {

// On a failed fetch only the error line is printed; otherwise a count line, then one "date  title"
// line for each post.
void print_news(std::FILE* out)
{
    auto posts = news::fetch_news();
    if (!posts.ok()) {
        print(out, fmt::format("could not read the news: {}\n", posts.error_text()));
        return;
    }
    print(out, fmt::format("{} post(s)\n", posts->size()));
    for (const auto& post : posts.value())
        print(out, fmt::format("{}  {}\n", post.date, post.title));
}

void check_updates(std::FILE* out)
{
    auto manifest = release::fetch_manifest();
    if (!manifest.ok()) {
        print(out, fmt::format("could not check: {}\n", manifest.error_text()));
        return;
    }
    // A manifest with no launcher entry, or one not newer than this build, is reported as up to
    // date.
    const auto& launcher = manifest->launcher;
    if (launcher && release::is_newer(launcher->version, LAUNCHER_VERSION))
        print(out, fmt::format("launcher: {} is available (this is {})\n", launcher->version, LAUNCHER_VERSION));
    else
        print(out, fmt::format("launcher: up to date ({})\n", LAUNCHER_VERSION));

    auto installed = release::installed_game_version();
    const auto& game = manifest->game;
    // Example: published 1.4 with 1.3 installed, or with nothing installed, reports 1.4 as
    // available; an installed game with no published one still reports up to date.
    if (game && (!installed || release::is_newer(game->version, *installed))) {
        if (installed)
            print(out, fmt::format("game: {} is available (installed: {})\n", game->version, *installed));
        else
            print(out, fmt::format("game: {} is available (none installed)\n", game->version));
    } else if (installed) {
        print(out, fmt::format("game: up to date ({})\n", *installed));
    } else {
        // Reached only when nothing is installed and the manifest publishes no game.
        print(out, "game: none published\n");
    }
}

void self_update(std::FILE* out)
{
    // The manifest's server serves the new build too: one connection for all of it.
    release::ServerConnections connections;
    auto manifest = release::fetch_manifest(&connections);
    if (!manifest.ok()) {
        print(out, fmt::format("update failed: {}\n", manifest.error_text()));
        return;
    }
    const auto& launcher = manifest->launcher;
    if (!launcher || !release::is_newer(launcher->version, LAUNCHER_VERSION)) {
        print(out, fmt::format("launcher is up to date ({})\n", LAUNCHER_VERSION));
        return;
    }
    // Held until the new build is in place: a main window opened meanwhile leaves the download be.
    auto hold = release::hold_update();
    if (!hold.ok()) {
        print(out, fmt::format("update failed: {}\n", hold.error_text()));
        return;
    }
    sys::DownloadProgress progress;
    // The download reuses the connection the manifest fetch opened; the progress object is filled
    // but never printed here.
    auto downloaded = release::download_launcher_update(*launcher, progress, &connections);
    if (!downloaded.ok()) {
        print(out, fmt::format("update failed: {}\n", downloaded.error_text()));
        return;
    }
    // The new launcher shares our standard output; ours must be flushed before it writes.
    std::fflush(out);
    // The hold moves into replace_launcher here, so it is no longer released when this function
    // returns; the new launcher's argument list holds only the version flag.
    auto replaced = release::replace_launcher(downloaded.value(), { std::string(flag::VERSION) }, hold.release_value());
    if (!replaced.ok()) {
        print(out, fmt::format("update failed: {}\n", replaced.error_text()));
        return;
    }
    print(out, fmt::format("updated {} -> {}; started the new launcher\n", LAUNCHER_VERSION, launcher->version));
}

void update_game(std::FILE* out)
{
    // The manifest's server serves the game build too: one connection for all of it.
    release::ServerConnections connections;
    auto manifest = release::fetch_manifest(&connections);
    if (!manifest.ok()) {
        print(out, fmt::format("install failed: {}\n", manifest.error_text()));
        return;
    }
    auto installed = release::installed_game_version();
    const auto& game = manifest->game;
    // Nothing is downloaded when no game is published or the installed version is not older; with
    // nothing installed, any published game is downloaded.
    if (!game || (installed && !release::is_newer(game->version, *installed))) {
        print(out, "game is up to date\n");
        return;
    }
    sys::DownloadProgress progress;
    auto downloaded = release::download_game(*game, progress, &connections);
    if (!downloaded.ok()) {
        print(out, fmt::format("install failed: {}\n", downloaded.error_text()));
        return;
    }
    print(out, fmt::format("installed {}\n", downloaded->string()));
}

} // namespace

void print(std::FILE* out, std::string_view text)
{
    // Each text is flushed at once, so a reader of a pipe sees every line as it is printed; short
    // writes and flush failures go unreported.
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

bool run_command_line(const Arguments& arguments) { return run_command_line(arguments, stdout); }

bool run_command_line(const Arguments& arguments, std::FILE* out)
{
    // The first command in this order wins; every other one present is ignored.
    if (has_argument(arguments, flag::VERSION)) {
        print(out, fmt::format("Vexmor Launcher {}\n", LAUNCHER_VERSION));
    } else if (has_argument(arguments, flag::NEWS)) {
        print_news(out);
    } else if (has_argument(arguments, flag::CHECK_UPDATES)) {
        check_updates(out);
    } else if (has_argument(arguments, flag::SELF_UPDATE)) {
        self_update(out);
    } else if (has_argument(arguments, flag::BUILD)) {
        run_build(out);
    } else if (has_argument(arguments, flag::PLAY)) {
        run_play(out);
    } else if (has_argument(arguments, flag::INSTALL)) {
        run_install(arguments, out);
    } else if (has_argument(arguments, flag::UNINSTALL) && has_argument(arguments, flag::SILENT)) {
        run_uninstall(arguments, out);
    } else if (has_argument(arguments, flag::UPDATE_GAME)) {
        update_game(out);
    } else {
        // No command flag matched: the caller is left to start the windows.
        return false;
    }
    return true;
}

} // namespace vexmor::cli
