/*
 * Builds the window's content each frame from the Launcher state alone. render_launcher picks the
 * home view and bottom bar when signed in, or else the card layer, and adds its own build time to
 * the preview counters. render_bottom_bar places everything in absolute pixels from the content
 * size, splitting the width into three columns: the community icon at the left, the primary button
 * in the middle and the welcome text with Switch User at the right.
 */
#include "launcher/root_view.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "headless/player_name.hpp"
#include "headless/settings.hpp"
#include "launcher/account_actions.hpp"
#include "launcher/home_view.hpp"
#include "launcher/play.hpp"
#include "launcher/sign_in_card.hpp"
#include "ui/app.hpp"
#include "ui/window.hpp"
#include "windowed/scene.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::launcher {

namespace {

using widgets::color;

constexpr float BAR_HEIGHT = 59;
// Between the bar's controls.
constexpr float BAR_GAP = 4;

} // namespace

ui::Element render_bottom_bar(const Launcher& launcher, float width, float height, LauncherContext& cx)
{
    // Three columns after 8 pixels of margin, rounded down: a width of 1000 gives w3 = 330, so the
    // play button spans x 334 to 664.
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
            .on_click(cx.listener(run_primary_action)));
    container.child(widgets::icon_button("discord", "icons/discord.svg", 4, top, 51, 51)
            .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_community_link(app); }));

    // The shown part of the name, as on the card.
    auto welcome = launcher.sign_in.selected ? fmt::format("Welcome, {}!", player_name::shown(launcher.sign_in.selected->name))
                                             : std::string("Welcome, guest! Please log in.");
    // Fixed 14-pixel rows that never wrap, so a long name or status ends in an ellipsis instead of
    // growing the bar.
    auto line = [](std::string text) {
        return ui::div().h(14).line_height(14).whitespace_nowrap().text_ellipsis().child(std::move(text));
    };
    // With width 1000 the right inset is 1000 - 994 = 6, and max_w 326 keeps the column's left
    // edge at 668 or beyond, 4 pixels clear of the play button.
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
                    .on_click(cx.listener(switch_user_clicked)))));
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
    // Every state but SignedIn, Busy and Failed included, shows the card and no bar.
    if (launcher.sign_in.state == LoginState::SignedIn) {
        root.child(render_home(launcher, width, height, window, cx));
        root.child(render_bottom_bar(launcher, width, height, cx));
    } else {
        root.child(render_card_layer(launcher, width, height, cx));
    }

    auto elapsed = std::chrono::steady_clock::now() - start;
    // A negative count is clamped to zero before the unsigned cast, which would otherwise wrap it
    // to a huge value.
    auto micros = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    ++launcher.preview.render_count;
    launcher.preview.render_micros += static_cast<std::uint64_t>(micros);
    return root;
}

void open_community_link(ui::App& app)
{
    // The link is read from the current settings at each click.
    app.open_url(settings::current().community_link);
}

} // namespace vexmor::launcher
