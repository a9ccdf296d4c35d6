#include "launcher/start.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "headless/auth/accounts.hpp"
#include "headless/cli/commands.hpp"
#include "headless/mc/launch.hpp"
#include "launcher/start_mode.hpp"
#include "launcher/start_window.hpp"
#include "sys/text.hpp"
#include "sys/threads.hpp"
#include "ui/app.hpp"
#include "windowed/assets.hpp"

namespace vexmor::launcher {

namespace {

constexpr std::chrono::milliseconds BACKGROUND_EXIT_GRACE { 1000 };

// Background work still running must not meet the exit-time teardown of the libraries it is
// inside (OpenSSL, curl, the C++ statics). The windows' work was told to stop when the App went
// and ends its requests at once, and a thread that has given its result (a command's) has only
// its own exit left, so the wait mostly ends at once.
// Work that does not end within the bound (a job that takes no stop, its request running to its
// timeout) is left behind by a process that ends without that teardown, its output written out.
void end_after_background_work()
{
    if (sys::wait_for_detached_threads(BACKGROUND_EXIT_GRACE))
        return;
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

std::vector<std::string> collect_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(sys::to_valid_utf8(argv[i] ? std::string_view(argv[i]) : std::string_view()));
    return arguments;
}

int main(int argc, char** argv)
{
    auto arguments = collect_arguments(argc, argv);
    if (!cli::run_command_line(arguments))
        run_windows(arguments);
    end_after_background_work();
    return 0;
}

void run_windows(const std::vector<std::string>& arguments)
{
    {
        // Every face the windows use, looked up while SDL's video starts and the first window
        // and its renderer are made, and opened at the sizes of the sign-in card and the home
        // view. That lookup is the longest part of the way to the first frame, so the saved
        // account and the facts that choose the first window are read after it has begun.
        ui::App app(ui::Platform::Windowed,
            { { "Helvetica Neue", 400, { 11, 12, 13 } }, { "Helvetica Neue", 600, { 12, 20 } },
                { "Helvetica Neue", 700, { 11, 13, 22 } }, { "Menlo", 400, {} } });
        StartParams params;
        auto preview = preview_name(arguments);
        params.preview_name = preview.name;
        params.screen_given = preview.given;
        params.selected = auth::selected_account();
        params.mode = choose_start_mode(arguments, read_start_facts());
        app.set_asset_source(std::make_shared<assets::Assets>());
        app.run([&params](ui::App& app) { open_start_window(app, params); });
    }
    // The windows are gone, but a game started from them runs on to its own end: its output is
    // still read (and logged) until then, or it would die writing into a closed pipe.
    mc::wait_for_running_games();
}

} // namespace vexmor::launcher
