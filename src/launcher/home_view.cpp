/*
 * Builds the home view's element tree from the Launcher each time render_home is called. The tree
 * is one bordered panel holding either the log pane or the notes column beside the player panel,
 * with the two tab elements added after it. Every position is absolute, worked out from the
 * content size, so the notes column ends at width - 304, exactly where the player panel begins.
 * Handlers made with cx.listener change only the Launcher's tab and preview drag fields, and only
 * select_tab asks for a repaint. player_panel also writes preview.size during the build.
 */
#include "launcher/home_view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "headless/player_name.hpp"
#include "launcher/news_column.hpp"
#include "ui/app.hpp"
#include "ui/window.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::launcher {

namespace {

using widgets::color;

// render_home makes the view's outer element this much shorter than the content height, leaving
// that strip below it free.
constexpr float BAR_HEIGHT = 59;
constexpr float PLAYER_WIDTH = 290;
constexpr float PLAYER_INNER_WIDTH = PLAYER_WIDTH - 1; // inside the left border
// The preview is drawn at x 24.5, so 24.5 + 240 + 24.5 = 289 fills PLAYER_INNER_WIDTH with equal
// margins.
constexpr float PREVIEW_WIDTH = 240;
// Also used as the nametag height in the layout while there is no nametag image.
constexpr float NAMETAG_FALLBACK_HEIGHT = 24;
// Used both as each row's height and as the list's line height, so every log line takes exactly
// one row.
constexpr float LOG_ROW_HEIGHT = 17;

// A selected tab sits at y 4 with height 30 and an unselected one at y 6 with height 28, so both
// reach y 34, where render_home places the panel.
ui::Element tab_element(const char* label, Tab tab, float x, float width, bool selected, LauncherContext& cx)
{
    auto element = ui::div()
                       .id(label)
                       .at(x, selected ? 4 : 6)
                       .size(width, selected ? 30 : 28)
                       .border(ui::Edges { 1, 1, 0, 1 })
                       .border_color(color(palette::SUNKEN))
                       .centered()
                       .text_size(12)
                       .whitespace_nowrap()
                       .child(label);
    // The selected tab gets the panel's background and no click handler, so clicking it does
    // nothing.
    if (selected)
        return std::move(element).bg(color(palette::PANEL)).text_color(color(palette::TEXT));
    return widgets::tab_hover_style(std::move(element)
            .bg(widgets::vertical_gradient(color(palette::TAB_TOP), color(palette::DIVIDER)))
            .text_color(color(palette::TEXT_TAB))
            .cursor(ui::Cursor::PointingHand)
            .on_click(cx.listener([tab](Launcher& launcher, const ui::ClickEvent&, ui::Window&, LauncherContext& cx) {
                select_tab(launcher, tab, cx);
            })));
}

ui::Element log_pane(const Launcher& launcher, float width, float height)
{
    const auto& lines = launcher.log_tab.lines;
    // Shows only the newest LOG_ROWS_SHOWN lines: with 3500 lines the list starts at index 500,
    // with 20 lines at 0; the comparison keeps the unsigned subtraction from wrapping.
    std::size_t first = lines.size() > LOG_ROWS_SHOWN ? lines.size() - LOG_ROWS_SHOWN : 0;
    std::vector<ui::Element> rows;
    rows.reserve(lines.size() - first);
    for (std::size_t i = first; i < lines.size(); ++i) {
        auto row = ui::text(lines[i]).h(LOG_ROW_HEIGHT);
        // A plain substring test, so game output that reports its own errors stands out too.
        if (lines[i].find("[error]") != std::string::npos)
            row.text_color(color(palette::TEXT_ERROR));
        rows.push_back(std::move(row));
    }
    return ui::div()
        .id("log")
        .at(0, 0)
        .size(width, height)
        .overflow_y_scroll()
        .track_scroll(launcher.log_tab.scroll)
        .child(ui::div()
                .flex_col()
                .padding(6)
                .font_family("Menlo")
                .text_size(12)
                .line_height(LOG_ROW_HEIGHT)
                .whitespace_nowrap()
                .text_color(color(palette::TEXT))
                .children(std::move(rows)));
}

ui::Element notes(Launcher& launcher, float width, float height, float scale, LauncherContext& cx)
{
    auto element = ui::div().id("notes").at(0, 0).size(width - 304, height);
    // With no posts, a centered placeholder replaces the column and nothing scrolls.
    if (launcher.news.posts.empty())
        return std::move(element)
            .flex_col()
            .items_center()
            .justify_center()
            .gap_y(6)
            .child(ui::text("Vexmor").text_size(22).font_weight(700).text_color(color(palette::TEXT)))
            .child(ui::text("Nothing posted yet.").text_size(13).text_color(color(palette::TEXT_MUTED)));
    // Every link word of the column gets its own id, counted from 1 on each build.
    std::uint64_t link_counter = 0;
    auto posts = render_news_posts(launcher.news.posts, width - 332, height, launcher.news.column, cx.app().text_system(), scale, link_counter);
    return std::move(element).overflow_y_scroll().track_scroll(launcher.news.column.scroll).child(std::move(posts));
}

// The player's name (its shown part) the UI font's way, on the nametag's translucent strip,
// until the game-font image exists.
ui::Element nametag_fallback(const std::string& name, float top)
{
    return ui::div()
        .at(0, top)
        .size(PLAYER_INNER_WIDTH, NAMETAG_FALLBACK_HEIGHT)
        .flex_row()
        .justify_center()
        .child(ui::div()
                .h(NAMETAG_FALLBACK_HEIGHT)
                .flex_row()
                .items_center()
                .pl(8)
                .pr(8)
                .bg(color(palette::NAMETAG_PLATE).with_alpha(64))
                .text_color(color(palette::BRIGHT))
                .text_size(15)
                .whitespace_nowrap()
                .child(name));
}

ui::Element player_panel(Launcher& launcher, float x, float height, LauncherContext& cx)
{
    // Rounded to whole pixels; for a panel 500 high the preview is 330 high.
    float preview_height = std::round(0.66f * height);
    // Written during the build, so the stored size always matches the panel as last laid out.
    launcher.preview.size = ui::Size { PREVIEW_WIDTH, preview_height };
    float tag_height = launcher.nametag.image ? launcher.nametag.size.height : NAMETAG_FALLBACK_HEIGHT;

    auto panel = ui::div()
                     .id("player")
                     .at(x, 0)
                     .size(PLAYER_WIDTH, height)
                     .bg(color(palette::PLAYER_PANEL))
                     .border_l(1)
                     .border_color(color(palette::DIVIDER))
                     // A nametag wider than the panel (a long name, or many bytes of
                     // multi-byte text in the game font) is cut at the panel's edges instead of
                     // being drawn over the news column.
                     .overflow_hidden()
                     .cursor(ui::Cursor::OpenHand)
                     .on_mouse_down(ui::MouseButton::Left,
                         cx.listener([](Launcher& launcher, const ui::MouseEvent& event, ui::Window&, LauncherContext&) {
                             begin_preview_drag(launcher, event);
                         }))
                     .on_mouse_move(cx.listener([](Launcher& launcher, const ui::MouseEvent& event, ui::Window&, LauncherContext&) {
                         preview_drag_move(launcher, event);
                     }));
    // Shared by release over the panel and release outside it, so a drag that leaves the panel
    // still ends.
    auto end_drag = [](Launcher& launcher, const ui::MouseEvent& event, ui::Window&, LauncherContext&) {
        end_preview_drag(launcher, event);
    };
    panel.on_mouse_up(ui::MouseButton::Left, cx.listener(end_drag));
    panel.on_mouse_up_out(ui::MouseButton::Left, cx.listener(end_drag));

    // Without both a preview image and a selected account, only a centered message is shown.
    if (launcher.preview.image && launcher.sign_in.selected) {
        // Centers the stack of nametag, 8-pixel gap and preview, with a top margin of at least 8:
        // height 500 gives 330 + 24 + 8 = 362 and top 69.
        float top = std::max(8.0f, (height - (tag_height + 8 + preview_height)) * 0.5f);
        if (launcher.nametag.image) {
            float tag_width = launcher.nametag.size.width;
            // Centered horizontally inside the left border, using the image's own width.
            panel.child(ui::img(launcher.nametag.image).at((PLAYER_INNER_WIDTH - tag_width) * 0.5f, top).size(tag_width, tag_height));
        } else {
            panel.child(nametag_fallback(player_name::shown(launcher.sign_in.selected->name), top));
        }
        panel.child(ui::img(launcher.preview.image).at(24.5f, top + tag_height + 8).size(PREVIEW_WIDTH, preview_height));
    } else {
        // Signed in but without a preview image, the panel shows the skin status instead.
        auto message = launcher.sign_in.selected ? launcher.preview.skin_status : std::string("Log in to see your player");
        panel.child(widgets::label(std::move(message), 0, height * 0.5f - 10, PLAYER_WIDTH, 20)
                .justify_center()
                .text_color(color(palette::TEXT_MUTED)));
    }
    return panel;
}

} // namespace

ui::Element render_home(Launcher& launcher, float width, float height, ui::Window& window, LauncherContext& cx)
{
    // The panel is width - 12 by height - 95 with a 1-pixel border on every side, leaving width -
    // 14 by height - 97 inside.
    float inner_width = width - 14;
    float inner_height = height - 97;
    auto panel = ui::div()
                     .at(6, 34)
                     .size(width - 12, height - 95)
                     .bg(color(palette::PANEL))
                     .border(1)
                     .border_color(color(palette::SUNKEN))
                     .overflow_hidden();
    if (launcher.tab == Tab::Log) {
        panel.child(log_pane(launcher, inner_width, inner_height));
    } else {
        // The player panel starts at width - 304 and is 290 wide, so it ends at width - 14, the
        // inner width's right edge.
        panel.child(ui::div()
                .at(0, 0)
                .size(inner_width, inner_height)
                .child(notes(launcher, width, inner_height, window.scale_factor(), cx))
                .child(player_panel(launcher, width - 304, inner_height, cx)));
    }
    // The tabs come after the panel, so they are drawn over it; both end on its top edge.
    return ui::div()
        .at(0, 0)
        .size(width, height - BAR_HEIGHT)
        .child(std::move(panel))
        .child(tab_element("Home", Tab::Home, 6, 80, launcher.tab == Tab::Home, cx))
        .child(tab_element("Vexmor Log", Tab::Log, 92, 104, launcher.tab == Tab::Log, cx));
}

// Only the field changes here; the next build picks the tab up.
void select_tab(Launcher& launcher, Tab tab, LauncherContext& cx)
{
    launcher.tab = tab;
    cx.notify();
}

// Setting drag_last_x is what lets preview_drag_move start counting.
void begin_preview_drag(Launcher& launcher, const ui::MouseEvent& event)
{
    launcher.preview.drag_last_x = event.position.x;
}

void preview_drag_move(Launcher& launcher, const ui::MouseEvent& event)
{
    // Without a drag in progress, pointer moves are ignored.
    if (!launcher.preview.drag_last_x)
        return;
    // Adds the distance since the last seen x: last 100 and now 112 add 12; moving back to 95 then
    // subtracts 17.
    launcher.preview.drag_dx += event.position.x - *launcher.preview.drag_last_x;
    launcher.preview.drag_last_x = event.position.x;
}

void end_preview_drag(Launcher& launcher, const ui::MouseEvent&)
{
    // Clearing drag_last_x stops later moves from counting, while drag_dx keeps what has been
    // added so far.
    launcher.preview.drag_last_x.reset();
}

} // namespace vexmor::launcher
