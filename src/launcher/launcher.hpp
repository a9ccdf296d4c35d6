#pragma once
// The main window's entity: everything the window shows and every piece of state that the
// sign-in flow, the release check, the game download, build and launch, the game watch and the
// skin preview change, in one group per concern. Its members are all defined in launcher.cpp;
// the flows they start are in their own modules. Read and written on the main thread only;
// tasks reach it through weak handles and stop touching it once the window is gone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/auth/accounts.hpp"
#include "headless/mc/launch.hpp"
#include "headless/nametag.hpp"
#include "headless/news.hpp"
#include "headless/release/documents.hpp"
#include "headless/skinview/model.hpp"
#include "launcher/news_column.hpp"
#include "launcher/state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/image.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

// The log tab shows the newest LOG_LINES_KEPT lines; no more are kept, beyond a batch that is
// dropped at once.
inline constexpr std::size_t LOG_LINES_KEPT = 3000;
inline constexpr std::size_t LOG_LINES_TRIM_BATCH = 1000;

// The sign-in card and the accounts it offers; changed by the sign-in flow and the account
// actions.
struct SignInState {
    LoginState state = LoginState::New;
    std::vector<auth::Account> accounts; // in the order of the accounts file
    std::optional<auth::Account> selected;
    std::string error; // shown on the card in LoginState Failed
    bool account_menu_open = false;
    ui::SharedImage icon; // the application icon on the sign-in card
};

// The bottom bar and what its primary button does; changed by the release check, the game
// download, the build and the launch.
struct PlayState {
    std::string status;       // the bottom bar's status line
    std::string button_label; // the primary button's label
    PlayAction action = PlayAction::None;
    bool busy = false;
    std::optional<release::ReleaseEntry> pending_release; // a published build to download
    ReleaseCheck release_check = ReleaseCheck::Pending; // set once, when the check's answer is applied
};

// A started game as the game watch follows it.
struct GameState {
    std::optional<mc::GameProcess> process; // not yet reported as ended
    mc::GameOutputHandle output = std::make_shared<mc::GameOutput>();
    std::optional<std::int32_t> exit; // seen by the game watch, reported once its output ended
    mc::GameWatch watch; // what the game watch has seen of the game so far
};

// The player panel's figure and the timing of its frames; changed by the skin load and the
// preview loop.
struct PreviewState {
    std::string skin_status; // the player panel's message while no figure is shown
    std::optional<std::string> skin_owner; // profile id whose skin was last requested
    std::optional<skinview::SkinModel> skin_view; // the preview figure
    std::optional<float> drag_last_x; // pointer x while the preview is dragged
    float drag_dx = 0;
    ui::Clock::time_point fast_frames_until;
    ui::Clock::time_point anim_clock;
    ui::Clock::time_point fps_window_start;
    std::uint32_t frame_count = 0;
    // The window's renders and their total time since the last frame-rate report: written by
    // the root view, read and reset by the report.
    std::uint64_t render_count = 0;
    std::uint64_t render_micros = 0;
    ui::SharedImage image; // none until a preview frame is rendered
    ui::Size size;
};

// The nametag above the figure and the font sheet it is drawn with.
struct NametagState {
    std::optional<nametag::FontSheet> font_sheet; // loaded once, when the game files exist
    bool font_checked = false;
    bool font_loading = false; // the font sheet's job runs; its task stores the sheet
    std::optional<nametag::NametagKey> key; // what image was drawn for
    ui::SharedImage image;
    ui::Size size;
};

// The news column of the home tab.
struct NewsState {
    std::vector<news::NewsPost> posts;
    NewsColumnCache column; // the measured posts and the scroll position
};

// The log tab.
struct LogState {
    std::vector<std::string> lines; // the newest lines of this window, oldest first
    ui::ScrollHandle scroll;
};

struct Launcher {
    SignInState sign_in;
    PlayState play;
    GameState game;
    PreviewState preview;
    NametagState nametag;
    NewsState news;
    LogState log_tab;
    Tab tab = Tab::Home;

    // Stamps the message with the UTC time of day and its tag, writes it to the log file,
    // appends it to log_tab.lines and scrolls the log list to its end at the next layout. Does not
    // ask for a repaint: callers do, as part of applying their result.
    void log(std::string_view tag, std::string_view message);
    // The same for a line that is in the log file already: only the log tab gets it.
    void show_in_log(std::string_view tag, std::string_view message);

    // Begins a sign-in without blocking the window: a refresh of the given account's tokens,
    // or, without one, a new device-code sign-in.
    void start_sign_in(std::optional<auth::Account> account, ui::Context<Launcher>& cx);

    // Starts loading the selected account's skin in the background. Does nothing when no
    // account is selected or the skin shown already belongs to its profile; asks for no repaint.
    void start_skin_load(ui::Context<Launcher>& cx);

    // The window's root view.
    ui::Element render(ui::Window& window, ui::Context<Launcher>& cx);

private:
    // Appends a line (its shown part bounded) and keeps only what the log tab can show.
    void keep_line(std::string line);
};

// What every handler, view and task of the main window is handed beside the Launcher.
using LauncherContext = ui::Context<Launcher>;

} // namespace vexmor::launcher
