#include "launcher/root_view.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "headless/player_name.hpp"
#include "headless/settings.hpp"
#include "launcher/account_actions.hpp"
#include "launcher/card_layout.hpp"
#include "launcher/home_view.hpp"
#include "launcher/play.hpp"
#include "launcher/sign_in.hpp"
#include "ui/app.hpp"
#include "ui/window.hpp"
#include "windowed/scene.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::launcher {

std::atomic<std::uint64_t> RENDER_COUNT { 0 };
std::atomic<std::uint64_t> RENDER_MICROS { 0 };

namespace {

using widgets::color;

constexpr float BAR_HEIGHT = 59;
// Between the bar's controls.
constexpr float BAR_GAP = 4;

// A click listener for a handler of the main window (account_actions.hpp, play.hpp, sign_in.hpp).
template <typename Handler>
ui::ClickHandler on_click(LauncherContext& cx, Handler handler)
{
    return cx.listener([handler](Launcher& launcher, const ui::ClickEvent& event, ui::Window& window, LauncherContext& cx) {
        handler(launcher, event, window, cx);
    });
}

// Every name on the card and in the bar is its shown part: a name of megabytes would cost its
// whole length in text layout on every frame.
std::string account_name(const Launcher& launcher)
{
    return launcher.sign_in.selected ? player_name::shown(launcher.sign_in.selected->name) : std::string("Steve");
}

ui::Element centred_label(std::string text, float x, float y, float w, float h)
{
    return widgets::label(std::move(text), x, y, w, h).justify_center();
}

void add_existing_rows(ui::Element& card, const Launcher& launcher, LauncherContext& cx)
{
    auto name = account_name(launcher);
    card.child(widgets::label(fmt::format("You're already logged in as {}.", name), 20, 134, 300, 14));
    card.child(widgets::static_label("You may use this account and skip authentication.", 20, 148, 340, 14));
    card.child(widgets::static_label("Existing User:", 20, 167, 240, 14).font_weight(600));
    card.child(widgets::select_box({ .id = "existing-user", .text = name, .place = { 20, 182, 218, 22 } })
            .on_click(on_click(cx, toggle_account_picker)));
    card.child(widgets::button({ .id = "existing-play", .label = "Play", .place = { 244, 181, 52, 24 }, .bold = true,
                   .colors = palette::PRIMARY_COLORS, .hover = palette::PRIMARY_HOVER_COLORS })
            .on_click(on_click(cx, existing_play_clicked)));
    card.child(widgets::button({ .id = "existing-out", .label = "Log Out", .place = { 302, 181, 58, 24 } })
            .on_click(on_click(cx, log_out_clicked)));
    card.child(widgets::static_label("Alternatively, log in with a new account below:", 20, 209, 340, 14));
}

void add_failure_rows(ui::Element& card, const Launcher& launcher)
{
    auto lines = failure_lines(launcher.sign_in.error);
    for (std::size_t i = 0; i < lines.size(); ++i)
        card.child(centred_label(std::move(lines[i]), 20, 139 + 14 * static_cast<float>(i), 340, 14)
                .font_weight(600)
                .text_color(color(palette::TEXT)));
}

ui::Element account_picker(const Launcher& launcher, LauncherContext& cx)
{
    auto n = static_cast<float>(launcher.sign_in.accounts.size());
    auto picker = ui::div()
                      .at(20, 204)
                      .size(218, PICKER_ROW_HEIGHT * n + 2)
                      .border(1)
                      .border_color(color(palette::FIELD_BORDER))
                      .bg(color(palette::SUNKEN));
    for (std::size_t i = 0; i < launcher.sign_in.accounts.size(); ++i) {
        const auto& account = launcher.sign_in.accounts[i];
        bool chosen = launcher.sign_in.selected && launcher.sign_in.selected->uuid == account.uuid;
        auto row = ui::div()
                       .id(fmt::format("account-{}", i))
                       .at(0, PICKER_ROW_HEIGHT * static_cast<float>(i))
                       .size(216, PICKER_ROW_HEIGHT)
                       .flex_row()
                       .items_center()
                       .pl(3)
                       .whitespace_nowrap()
                       .overflow_hidden()
                       .text_size(12)
                       .cursor(ui::Cursor::PointingHand)
                       .text_color(color(chosen ? palette::ACCENT : palette::TEXT))
                       .child(player_name::shown(account.name))
                       .on_click(cx.listener([uuid = account.uuid](Launcher& launcher, const ui::ClickEvent&,
                                                 ui::Window& window, LauncherContext& cx) {
                           account_row_clicked(launcher, uuid, window, cx);
                       }));
        picker.child(widgets::row_hover_style(std::move(row)));
    }
    return picker;
}

} // namespace

ui::Element render_card_layer(const Launcher& launcher, float width, float height, LauncherContext& cx)
{
    auto state = launcher.sign_in.state;
    bool picker_open = state == LoginState::Existing && launcher.sign_in.account_menu_open;
    float h = card_height(state, picker_open, launcher.sign_in.accounts.size());
    auto place = card_place(width, height, h);

    auto card = widgets::card(place.x, place.y, CARD_WIDTH, h);
    auto logo = ui::div().at(158, 20).size(64, 64).overflow_hidden();
    if (launcher.sign_in.icon)
        logo.child(ui::img(launcher.sign_in.icon).at(0, 0).size(64, 64));
    card.child(std::move(logo));
    card.child(centred_label("Vexmor Launcher", 0, 88, 380, 26).text_size(20).font_weight(600).text_color(color(palette::TEXT)));
    card.child(centred_label("Sign in to play Vexmor", 0, 112, 380, 16).text_color(color(palette::TEXT_SUBTITLE)));

    if (state == LoginState::Existing)
        add_existing_rows(card, launcher, cx);
    else if (state == LoginState::Failed)
        add_failure_rows(card, launcher);

    bool existing = state == LoginState::Existing;
    card.child(widgets::button({ .id = "microsoft",
                   .label = "Microsoft Login",
                   .place = { 20, microsoft_button_top(state), 340, 26 },
                   .enabled = state != LoginState::Busy,
                   .text_size = 12,
                   .bold = true,
                   .colors = existing ? palette::SECONDARY_COLORS : palette::PRIMARY_COLORS,
                   .hover = existing ? palette::SECONDARY_HOVER_COLORS : palette::PRIMARY_HOVER_COLORS })
            .on_click(on_click(cx, microsoft_login_clicked)));

    if (state == LoginState::Busy) {
        // A sign-in has no measurable progress: the bar only says that something runs.
        card.child(widgets::progress_bar({ 20, 166, 340, 12 }, 120));
    }
    if (picker_open)
        card.child(account_picker(launcher, cx));

    return ui::div().at(0, 0).size(width, height).child(std::move(card));
}

ui::Element render_bottom_bar(const Launcher& launcher, float width, float height, LauncherContext& cx)
{
    float w3 = std::floor((width - 8) / 3);
    // The container covers exactly the bar; its children's tops are relative to the bar's top,
    // so the buttons at window y = height - 55 sit 4 pixels down.
    const float top = 4;
    auto container = ui::div().at(0, height - BAR_HEIGHT).size(width, BAR_HEIGHT);
    container.child(ui::div()
            .at(0, 0)
            .size(width, BAR_HEIGHT)
            .bg(color(palette::PANEL).with_alpha(240))
            .border_t(1)
            .border_color(color(palette::RULE)));

    container.child(widgets::button({ .id = "play",
                        .label = launcher.play.button_label,
                        .place = { w3 + 4, top, w3, 51 },
                        .enabled = primary_button_enabled(launcher),
                        .text_size = 13,
                        .bold = true,
                        .colors = palette::PRIMARY_COLORS,
                        .hover = palette::PRIMARY_HOVER_COLORS })
            .on_click(on_click(cx, run_primary_action)));
    container.child(widgets::icon_button("discord", "icons/discord.svg", 4, top, 51, 51)
            .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_community_link(app); }));

    auto welcome = launcher.sign_in.selected ? fmt::format("Welcome, {}!", account_name(launcher))
                                             : std::string("Welcome, guest! Please log in.");
    auto line = [](std::string text) {
        return ui::div().h(14).line_height(14).whitespace_nowrap().text_ellipsis().child(std::move(text));
    };
    container.child(ui::div()
            .absolute()
            .top(top)
            .right(width - (3 * w3 + 4))
            // No wider than the room right of the primary button: a longer line is cut there.
            .max_w(w3 - BAR_GAP)
            .h(51)
            .flex_col()
            .items_center()
            .text_size(12)
            .text_color(color(palette::TEXT))
            .child(line(std::move(welcome)))
            .child(line(launcher.play.status))
            .child(ui::div().size(89, 23).child(
                widgets::button({ .id = "switch-user", .label = "Switch User", .place = { 0, 0, 89, 23 } })
                    .on_click(on_click(cx, switch_user_clicked)))));
    return container;
}

ui::Element render_launcher(Launcher& launcher, ui::Window& window, LauncherContext& cx)
{
    auto start = std::chrono::steady_clock::now();
    auto size = window.content_size();
    float width = size.width;
    float height = size.height;

    auto root = ui::div()
                    .relative()
                    .w_full()
                    .h_full()
                    .overflow_hidden()
                    .bg(color(palette::WINDOW))
                    .font_family("Helvetica Neue")
                    .text_size(12)
                    .text_color(color(palette::TEXT));
    root.child(scene::background(width, height));
    if (launcher.sign_in.state == LoginState::SignedIn) {
        root.child(render_home(launcher, width, height, window, cx));
        root.child(render_bottom_bar(launcher, width, height, cx));
    } else {
        root.child(render_card_layer(launcher, width, height, cx));
    }

    auto elapsed = std::chrono::steady_clock::now() - start;
    auto micros = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    RENDER_COUNT.fetch_add(1, std::memory_order_relaxed);
    RENDER_MICROS.fetch_add(static_cast<std::uint64_t>(micros), std::memory_order_relaxed);
    return root;
}

void open_community_link(ui::App& app)
{
    app.open_url(settings::current().community_link);
}

} // namespace vexmor::launcher
