#pragma once
// The main window's entity: everything the window shows and every piece of state that the
// sign-in flow, the release check, the game download, build and launch, the game watch and the
// skin preview change. Read and written on the main thread only; tasks reach it through weak
// handles and stop touching it once the window is gone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth.hpp"
#include "launcher/news_column.hpp"
#include "launcher/state.hpp"
#include "mc.hpp"
#include "news.hpp"
#include "release.hpp"
#include "skinview.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/image.hpp"
#include "ui/task.hpp"

namespace vexmor::launcher {

struct Launcher {
    std::vector<auth::Account> accounts; // in the order of the accounts file
    std::string sign_in_error;           // shown on the card in LoginState Failed
    std::vector<std::string> log_lines;  // every line of this window, oldest first
    std::string status;                  // the bottom bar's status line
    std::string button_label;            // the primary button's label
    std::vector<news::NewsPost> news;
    NewsColumnCache news_column; // the news column's measured posts and scroll position
    std::string skin_status; // the player panel's message while no figure is shown
    std::optional<auth::Account> selected;
    std::optional<release::ReleaseEntry> pending_release; // a published build to download
    std::optional<std::string> skin_owner; // profile id whose skin was last requested
    std::optional<std::int32_t> game_exit; // seen by the game watch, reported once its output ended
    std::uint8_t exit_wait_ticks = 0;      // watch ticks the seen exit has waited for the output
    std::optional<float> drag_last_x;      // pointer x while the preview is dragged
    std::optional<skinview::SkinModel> skin_view; // the preview figure
    // FIXME: font_sheet and nametag_key join these once the nametag is drawn.
    std::optional<mc::GameProcess> game; // a started game not yet reported as ended
    mc::GameOutputHandle game_output = std::make_shared<mc::GameOutput>();
    ui::Clock::time_point fast_frames_until;
    ui::Clock::time_point anim_clock;
    ui::Clock::time_point fps_window_start;
    ui::SharedImage icon; // the application icon on the sign-in card
    ui::ScrollHandle log_scroll;
    ui::SharedImage preview_image; // none until a preview frame is rendered
    ui::Size preview_size;
    ui::SharedImage nametag_image;
    ui::Size nametag_size;
    float drag_dx = 0;
    std::uint32_t frame_count = 0;
    Tab tab = Tab::Home;
    bool account_menu_open = false;
    bool busy = false;
    bool font_checked = false;
    PlayAction play_action = PlayAction::None;
    LoginState login_state = LoginState::New;

    // Stamps the message with the UTC time of day and its tag, writes it to the log file,
    // appends it to log_lines and scrolls the log list to its end at the next layout. Does not
    // ask for a repaint: callers do, as part of applying their result.
    void log(std::string_view tag, std::string_view message);

    // Begins a sign-in without blocking the window: a refresh of the given account's tokens,
    // or, without one, a new device-code sign-in.
    void start_sign_in(std::optional<auth::Account> account, ui::Context<Launcher>& cx);

    // Starts loading the selected account's skin in the background. Does nothing when no
    // account is selected or the skin shown already belongs to its profile; asks for no repaint.
    void start_skin_load(ui::Context<Launcher>& cx);

    // The window's root view.
    ui::Element render(ui::Window& window, ui::Context<Launcher>& cx);
};

// Renders of the Launcher and their total time in microseconds, for the frame-rate report.
extern std::atomic<std::uint64_t> RENDER_COUNT;
extern std::atomic<std::uint64_t> RENDER_MICROS;

} // namespace vexmor::launcher
