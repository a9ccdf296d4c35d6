// The headless commands that work on the game and the installed app: "--build", "--play",
// "--install" and "--uninstall" with "--silent".
#include "headless/cli/game.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "headless/auth/accounts.hpp"
#include "headless/cli/commands.hpp"
#include "headless/cli/flags.hpp"
#include "headless/install.hpp"
#include "headless/mc/build.hpp"
#include "headless/mc/build_job.hpp"
#include "headless/mc/launch.hpp"
#include "headless/paths.hpp"
#include "headless/release/files.hpp"
#include "sys/process.hpp"

namespace vexmor::cli {

namespace {

constexpr auto COMMAND_LINE_BUILD_POLL_PERIOD = std::chrono::milliseconds(300);

// Asset statuses change hundreds of times a second; a terminal wants about one line per tenth
// of the way, plus the first and the last.
class AssetLineThinner {
public:
    bool should_print(const mc::BuildProgress& progress)
    {
        if (progress.phase != mc::BuildPhase::Assets)
            return true;
        std::uint64_t tenth = progress.total == 0 ? 10 : progress.done * 10 / progress.total;
        if (m_last_tenth && *m_last_tenth == tenth && progress.done != progress.total)
            return false;
        m_last_tenth = tenth;
        return true;
    }

private:
    std::optional<std::uint64_t> m_last_tenth;
};

// "[game] <line>\n" for each line, as one text for one write.
std::string game_lines_text(const std::vector<std::string>& lines)
{
    constexpr std::string_view TAG = "[game] ";
    std::size_t size = 0;
    for (const auto& line : lines)
        size += TAG.size() + line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += TAG;
        text += line;
        text += '\n';
    }
    return text;
}

void print_progress(std::FILE* out, std::string_view step) { print(out, fmt::format("{}...\n", step)); }

} // namespace

void run_build(std::FILE* out)
{
    auto status = std::make_shared<mc::BuildStatus>();
    auto slot = mc::spawn_build_job(status);
    std::string previous;
    AssetLineThinner thinner;
    // The first look does not wait, so a build that fails at once is reported at once; later
    // ones wait for the build's end as long as a look's interval, printing the status between.
    auto wait = std::chrono::milliseconds(0);
    for (;;) {
        if (auto result = jobs::wait_for_job_result(*slot, wait)) {
            if (result->ok())
                print(out, fmt::format("{}\nbuilt\n", previous));
            else
                print(out, fmt::format("build failed: {}\n", result->error_text()));
            return;
        }
        mc::BuildProgress progress = mc::read_status(*status);
        std::string current = mc::build_status_text(progress);
        if (current != previous && thinner.should_print(progress))
            print(out, fmt::format("{}\n", current));
        previous = std::move(current);
        wait = COMMAND_LINE_BUILD_POLL_PERIOD;
    }
}

void run_play(std::FILE* out)
{
    auto account = auth::selected_account();
    auto version = release::installed_game_version();
    if (!account || !version) {
        print(out, "needs a saved sign-in and an installed game\n");
        return;
    }
    // The saved tokens are used as they are: this mode never refreshes them.
    auto output = std::make_shared<mc::GameOutput>();
    // Every line is printed by the reader that read it, and let go: a game that writes faster
    // than the output is taken waits at its pipe instead of piling its lines up here. Only the
    // exit is this loop's to print, once stop_game_output has ended the printing of lines.
    output->kept_lines = 0;
    output->sink = [out](const std::vector<std::string>& lines) { print(out, game_lines_text(lines)); };
    auto game = mc::launch_game(*account, paths::game_executable_path(*version), output);
    if (!game.ok()) {
        print(out, fmt::format("could not start: {}\n", game.error_text()));
        return;
    }
    // Between looks the loop waits on the game itself: for its exit, then for the end of its
    // output (a stream that has ended has printed every line of it).
    mc::GameWatch watch;
    for (;;) {
        // The lines of the output are printed by its readers; this loop only reads the end.
        auto seen = mc::look_at_game(*game, mc::game_output_ended(*output));
        watch = mc::next_game_watch(watch, seen, std::chrono::steady_clock::now());
        switch (watch.state) {
        case mc::GameWatchState::Running:
            mc::wait_for_game(game->pid, mc::GameEvent::Exit);
            continue;
        case mc::GameWatchState::Exiting:
            mc::wait_for_game(game->pid, mc::GameEvent::OutputEnd, *watch.exit_seen_at + mc::EXIT_OUTPUT_GRACE);
            continue;
        case mc::GameWatchState::Lost:
            // The game is no longer ours to wait for; waiting on would never end.
            mc::stop_game_output(*output);
            print(out, fmt::format("lost track of the game: {}\n", seen.failure));
            mc::let_go_of_game(game->pid);
            return;
        case mc::GameWatchState::Exited:
            mc::stop_game_output(*output);
            print(out, fmt::format("game exited: {}\n", sys::process::exit_status_text(*game->exit_status)));
            mc::let_go_of_game(game->pid);
            return;
        }
    }
}

void run_install(const Arguments& arguments, std::FILE* out)
{
    install::InstallOptions options;
    const std::string* dir = option_value(arguments, flag::APP_DIR);
    options.app = dir ? std::filesystem::path(*dir) : install::installed_app_path();
    options.add_start_menu = !has_argument(arguments, flag::NO_START_MENU);
    options.add_desktop_shortcut = !has_argument(arguments, flag::NO_DESKTOP);
    if (const std::string* menu = option_value(arguments, flag::MENU_DIR))
        options.menu_dir = *menu;
    if (const std::string* desktop = option_value(arguments, flag::DESKTOP_DIR))
        options.desktop_dir = *desktop;

    auto installed = install::install_app(options, [out](std::string_view step) { print_progress(out, step); });
    if (installed.ok())
        print(out, fmt::format("installed {}\n", installed->string()));
    else
        print(out, fmt::format("install failed: {}\n", installed.error_text()));
}

void run_uninstall(const Arguments& arguments, std::FILE* out)
{
    auto remove_data = has_argument(arguments, flag::REMOVE_DATA) ? install::RemoveData::Yes : install::RemoveData::No;
    auto removed = install::uninstall_app(remove_data);
    if (removed.ok()) {
        print(out, "removed\n");
        if (!removed->kept.empty())
            print(out, fmt::format("{}\n", removed->kept));
    } else
        print(out, fmt::format("uninstall failed: {}\n", removed.error_text()));
}

} // namespace vexmor::cli
