// The update window and the values it shows.

#include "sys/download.hpp"
#include "windowed/update.hpp"

#include <fmt/format.h>

#include "headless/constants.hpp"
#include "ui/app.hpp"
#include "windowed/palette.hpp"
#include "windowed/update_download.hpp"
#include "windowed/widgets.hpp"

namespace vexmor::update {

namespace {

using widgets::color;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 as a proleptic Gregorian date (the era arithmetic works in 400-year
// cycles, so no calendar table is needed and any day count of a 64-bit time fits).
CivilDate civil_from_days(std::int64_t days)
{
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
    std::uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::uint64_t shifted_month = (5 * day_of_year + 2) / 153; // March = 0
    auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day };
}

// A label and its value on one row of the facts table.
void add_row(ui::Element& panel, const char* label, std::string value, float y)
{
    panel.child(text_label({ .text = label, .place = { 5, y, 110, 16 }, .bold = true }));
    panel.child(text_label({ .text = std::move(value), .place = { 115, y, 191, 16 } }));
}

// The notes inside their box, 295 x 40 at (3, 0). Notes of one line are a label of the box's
// height, shortened with "…" when longer than the box. Notes of several lines are wrapped
// into as many of three lines as they need, the third shortened when they need more, and
// centred on the box as the label is: nothing of them is drawn over the rows around the box.
ui::Element notes_text(std::string notes)
{
    constexpr float BOX_WIDTH = 295;
    constexpr float BOX_HEIGHT = 40;
    constexpr std::uint32_t LINES = 3;
    if (notes.find('\n') == std::string::npos)
        return widgets::label(std::move(notes), 3, 0, BOX_WIDTH, BOX_HEIGHT);
    return ui::div()
        .at(3, 0)
        .size(BOX_WIDTH, BOX_HEIGHT)
        .flex_col()
        .justify_center()
        .overflow_hidden()
        .text_size(12)
        .line_height(BOX_HEIGHT / LINES)
        .max_lines(LINES)
        .text_color(color(palette::TEXT))
        .child(std::move(notes));
}

} // namespace

ui::WindowOptions update_window_options()
{
    ui::WindowOptions options;
    options.title = "Vexmor Launcher Update";
    options.size = { UPDATE_WIDTH, UPDATE_HEIGHT };
    options.resizable = false;
    options.minimizable = false;
    options.app_id = "vexmor-launcher";
    options.background = color(palette::WINDOW);
    return options;
}

Result<UpdateWindow> open_update(ui::App& app, release::ReleaseEntry entry)
{
    auto opened = TRY(widgets::open_entity_window<Update>(app, update_window_options(), [&] { return Update { std::move(entry) }; }));
    return UpdateWindow { opened.window, opened.entity };
}

ui::Element text_label(TextLabelOptions options)
{
    const auto& [x, y, w, h] = options.place;
    auto label = ui::div()
                     .at(x, y)
                     .size(w, h)
                     .flex_row()
                     .items_center()
                     .whitespace_nowrap()
                     .text_ellipsis()
                     .font_family("Helvetica Neue")
                     .text_size(options.text_size)
                     .line_height(h)
                     .text_color(color(palette::TEXT));
    if (options.bold)
        label.font_weight(700);
    return std::move(label).child(std::move(options.text));
}

std::string release_date_text(std::uint64_t published)
{
    auto date = civil_from_days(static_cast<std::int64_t>(published / 86400));
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string shown_file_name(std::string_view file)
{
    auto slash = file.rfind('/');
    std::string name(slash == std::string_view::npos ? file : file.substr(slash + 1));
    std::string platform = fmt::format("-{}", PLATFORM_KEY);
    for (auto at = name.find(platform); at != std::string::npos; at = name.find(platform, at))
        name.erase(at, platform.size());
    return name;
}

ui::Element Update::render(ui::Window&, ui::Context<Update>& cx)
{
    auto root = ui::div().relative().w_full().h_full().font_family("Helvetica Neue").text_color(color(palette::TEXT));
    auto panel = ui::div().at(0, 0).size(UPDATE_WIDTH, UPDATE_HEIGHT).bg(color(palette::WINDOW));
    panel.child(
        text_label({ .text = "Launcher update available", .place = { 5, 5, 300, 32 }, .text_size = 20, .bold = true }));
    add_row(panel, "Update Version", fmt::format("{} -> {}", LAUNCHER_VERSION, info.version), 47);
    add_row(panel, "Released", release_date_text(info.published), 63);
    add_row(panel, "File name", shown_file_name(info.file), 79);
    add_row(panel, "Size", fmt::format("{} MB", sys::megabytes_text(info.size)), 95);
    panel.child(ui::div().at(5, 117).size(301, 42).border(1).border_color(color(palette::RULE)).child(
        notes_text(info.notes.empty() ? std::string("No release notes.") : info.notes)));
    panel.child(widgets::label(status, 5, 169, 220, 23));
    panel.child(widgets::button({ .id = "confirm",
                    .label = "Confirm",
                    .place = { 233, 169, 69, 23 },
                    .enabled = !busy,
                    .bold = true,
                    .colors = palette::PRIMARY_COLORS,
                    .hover = palette::PRIMARY_HOVER_COLORS })
            .on_click(cx.listener(confirm_clicked)));
    root.child(std::move(panel));
    return root;
}

} // namespace vexmor::update
