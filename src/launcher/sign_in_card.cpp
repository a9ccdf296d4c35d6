// The card's rows follow the login state; the heights and tops that depend on it come from
// card_layout, so that the card and its tests agree on one geometry.

#include "launcher/sign_in_card.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "headless/player_name.hpp"
#include "launcher/account_actions.hpp"
#include "launcher/card_layout.hpp"
#include "launcher/sign_in.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::launcher {

namespace {

using widgets::color;

// Every name on the card and in the bar is its shown part: a name of megabytes would cost its
// whole length in text layout on every frame.
std::string account_name(const Launcher& launcher)
{
    // Without a selected account, the placeholder name is shown.
    return launcher.sign_in.selected ? player_name::shown(launcher.sign_in.selected->name) : std::string("Steve");
}

// Centres the text horizontally within its box; used for the title, the subtitle and the failure
// lines.
ui::Element centred_label(std::string text, float x, float y, float w, float h)
{
    return widgets::label(std::move(text), x, y, w, h).justify_center();
}

// Rows in card coordinates from y 134 down to 223; the select box spans 182 to 204, where an open
// picker starts.
void add_existing_rows(ui::Element& card, const Launcher& launcher, LauncherContext& cx)
{
    auto name = account_name(launcher);
    card.child(widgets::label(fmt::format("You're already logged in as {}.", name), 20, 134, 300, 14));
    card.child(widgets::static_label("You may use this account and skip authentication.", 20, 148, 340, 14));
    card.child(widgets::static_label("Existing User:", 20, 167, 240, 14).font_weight(600));
    card.child(widgets::select_box({ .id = "existing-user", .text = name, .place = { 20, 182, 218, 22 } })
            .on_click(cx.listener(toggle_account_picker)));
    card.child(widgets::button({ .id = "existing-play", .label = "Play", .place = { 244, 181, 52, 24 }, .bold = true,
                   .colors = palette::PRIMARY_COLORS, .hover = palette::PRIMARY_HOVER_COLORS })
            .on_click(cx.listener(existing_play_clicked)));
    card.child(widgets::button({ .id = "existing-out", .label = "Log Out", .place = { 302, 181, 58, 24 } })
            .on_click(cx.listener(log_out_clicked)));
    card.child(widgets::static_label("Alternatively, log in with a new account below:", 20, 209, 340, 14));
}

void add_failure_rows(ui::Element& card, const Launcher& launcher)
{
    // Each line sits 14 pixels below the last, starting at 139: the third line (i = 2) sits at
    // 167.
    auto lines = failure_lines(launcher.sign_in.error);
    for (std::size_t i = 0; i < lines.size(); ++i)
        card.child(centred_label(std::move(lines[i]), 20, 139 + 14 * static_cast<float>(i), 340, 14)
                .font_weight(600)
                .text_color(color(palette::TEXT)));
}

ui::Element account_picker(const Launcher& launcher, LauncherContext& cx)
{
    // The height is one row per account plus 2 for the 1-pixel border above and below; the rows
    // are 216 wide for the same reason. With no accounts the picker is just the 2-pixel border.
    auto n = static_cast<float>(launcher.sign_in.accounts.size());
    auto picker = ui::div()
                      .at(20, 204)
                      .size(218, PICKER_ROW_HEIGHT * n + 2)
                      .border(1)
                      .border_color(color(palette::FIELD_BORDER))
                      .bg(color(palette::SUNKEN));
    for (std::size_t i = 0; i < launcher.sign_in.accounts.size(); ++i) {
        const auto& account = launcher.sign_in.accounts[i];
        // The highlighted row is matched by uuid, so two accounts with the same name still mark
        // only the selected one; with none selected, no row is highlighted.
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
                           // The row captures its account's uuid, not its index, and passes it on
                           // to account_row_clicked.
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
    // The picker only counts in Existing; an account_menu_open left set in another state neither
    // draws it nor adds height.
    bool picker_open = state == LoginState::Existing && launcher.sign_in.account_menu_open;
    // The height depends on the state, the open picker and the account count; card_place then
    // places a card of that height in the content area.
    float h = card_height(state, picker_open, launcher.sign_in.accounts.size());
    auto place = card_place(width, height, h);

    auto card = widgets::card(place.x, place.y, CARD_WIDTH, h);
    auto logo = ui::div().at(158, 20).size(64, 64).overflow_hidden();
    // Without an icon, the logo box stays empty but keeps its 64-pixel space.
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
    // Its top comes from microsoft_button_top, which moves it below the Existing or Failed rows,
    // and it is disabled while Busy. In Existing it takes the secondary colours, leaving Play as
    // the card's one primary-coloured button.
    card.child(widgets::button({ .id = "microsoft",
                   .label = "Microsoft Login",
                   .place = { 20, microsoft_button_top(state), 340, 26 },
                   .enabled = state != LoginState::Busy,
                   .text_size = 12,
                   .bold = true,
                   .colors = existing ? palette::SECONDARY_COLORS : palette::PRIMARY_COLORS,
                   .hover = existing ? palette::SECONDARY_HOVER_COLORS : palette::PRIMARY_HOVER_COLORS })
            .on_click(cx.listener(microsoft_login_clicked)));

    if (state == LoginState::Busy) {
        // A sign-in has no measurable progress: the bar only says that something runs.
        card.child(widgets::progress_bar({ 20, 166, 340, 12 }, 120));
    }
    // Added after every other child, so the open list comes last among the card's children.
    if (picker_open)
        card.child(account_picker(launcher, cx));

    // The layer spans the whole content area; the card sits inside it at its computed place.
    return ui::div().at(0, 0).size(width, height).child(std::move(card));
}

} // namespace vexmor::launcher
