#include "launcher/news_column.hpp"

#include <array>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "launcher/news_text.hpp"
#include "sys/text.hpp"
#include "ui/layout.hpp"
#include "widgets.hpp"

namespace vexmor::launcher {

namespace {

using widgets::color;

constexpr float COLUMN_PADDING = 14;
constexpr float POST_GAP = 18;
constexpr float NEWS_TEXT_SIZE = 13;

constexpr std::array<const char*, 12> MONTHS { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
    "Dec" };

// An unsigned decimal number: an optional "+", then one or more digits, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> split_at(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

bool is_bullet_line(std::string_view line)
{
    return line.size() >= 2 && line.starts_with("- ");
}

ui::Element block_element(const NewsBlock& block, std::uint64_t& link_counter)
{
    if (block.kind == NewsBlock::Kind::Paragraph)
        return news::render_news_text(block.items.front(), link_counter);
    auto list = ui::div().flex_col();
    for (const auto& item : block.items)
        list.child(ui::div().flex_row().gap_x(5).pl(12).child("•").child(
            news::render_news_text(item, link_counter).flex_grow()));
    return list;
}

ui::Element post_element(const news::NewsPost& post, std::uint64_t& link_counter)
{
    auto element = ui::div().flex_col().gap_y(5);
    element.child(ui::div()
            .flex_row()
            .items_center()
            .gap_x(10)
            // The title wraps in what the date and the gap leave it, so a long one never
            // pushes the date out of the column.
            .child(ui::text(post.title).text_size(17).font_weight(700).flex_shrink().break_long_words())
            .child(ui::text(format_news_date(post.date)).text_size(12).text_color(color(0xC9BFB3))));
    for (const auto& block : split_news_body(post.body))
        element.child(block_element(block, link_counter));
    return element;
}

bool same_post(const news::NewsPost& a, const news::NewsPost& b)
{
    return a.date == b.date && a.title == b.title && a.body == b.body;
}

// Lays out every post that is new or changed since the last frame, alone, at the width and
// scale the column shows it with, for its height and its number of link words.
void measure_posts(const std::vector<news::NewsPost>& posts, float post_width, NewsColumnCache& cache, ui::TextSystem& text, float scale)
{
    if (cache.width != post_width || cache.scale != scale) {
        cache.posts.clear();
        cache.width = post_width;
        cache.scale = scale;
    }
    std::size_t kept = 0;
    while (kept < cache.posts.size() && kept < posts.size() && same_post(cache.posts[kept].post, posts[kept]))
        ++kept;
    cache.posts.resize(kept);
    std::unordered_map<std::string, float> no_scrolling;
    ui::LayoutContext context { text, scale, no_scrolling };
    for (std::size_t i = kept; i < posts.size(); ++i) {
        std::uint64_t links = 0;
        auto root = ui::div().w(post_width).flex_col().text_size(NEWS_TEXT_SIZE).child(post_element(posts[i], links));
        ui::layout_tree(root, { post_width, 1e7f }, context);
        cache.posts.push_back({ posts[i], root.child_elements().front().layout().bounds.height, links });
    }
}

} // namespace

std::string format_news_date(std::string_view date)
{
    auto parts = split_at(sys::trim_white_space(date), "-");
    if (parts.size() == 3 && parts[0].size() == 4) {
        auto month = parse_unsigned(parts[1], std::numeric_limits<std::uint64_t>::max());
        auto day = parse_unsigned(parts[2], std::numeric_limits<std::uint32_t>::max());
        if (month && *month >= 1 && *month <= 12 && day && *day >= 1 && *day <= 31)
            return fmt::format("{} {} {}", *day, MONTHS[*month - 1], parts[0]);
    }
    return std::string(date);
}

std::vector<NewsBlock> split_news_body(std::string_view body)
{
    std::vector<NewsBlock> blocks;
    for (auto part : split_at(body, "\n\n")) {
        auto trimmed = sys::trim_white_space(part);
        if (trimmed.empty())
            continue;
        std::vector<std::string_view> lines;
        for (auto line : split_at(trimmed, "\n")) {
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            lines.push_back(sys::trim_white_space(line));
        }
        bool bullets = true;
        for (auto line : lines)
            bullets = bullets && is_bullet_line(line);
        NewsBlock block;
        if (bullets) {
            block.kind = NewsBlock::Kind::Bullets;
            for (auto line : lines)
                block.items.emplace_back(sys::trim_white_space(line.substr(2)));
        } else {
            block.items.push_back(fmt::format("{}", fmt::join(lines, " ")));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

ui::Element render_news_posts(const std::vector<news::NewsPost>& posts, float width, float visible_height,
    NewsColumnCache& cache, ui::TextSystem& text, float scale, std::uint64_t& link_counter)
{
    float post_width = width - 2 * COLUMN_PADDING;
    measure_posts(posts, post_width, cache, text, scale);

    // Posts up to one screen above or below the visible part are built too, so that a post
    // whose measured height is a rounding step off its laid-out one never shows as an empty box.
    float top = cache.scroll.offset() - COLUMN_PADDING;
    float from = top - visible_height;
    float to = top + 2 * visible_height;

    auto column = ui::div()
                      .flex_col()
                      .w(width)
                      .padding(COLUMN_PADDING)
                      .gap_y(POST_GAP)
                      .text_size(NEWS_TEXT_SIZE)
                      .text_color(color(0xEEE8DE));
    float y = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        const auto& measured = cache.posts[i];
        if (y < to && y + measured.height > from) {
            column.child(post_element(posts[i], link_counter));
        } else {
            column.child(ui::div().h(measured.height));
            link_counter += measured.links;
        }
        y += measured.height + POST_GAP;
    }
    return column;
}

} // namespace vexmor::launcher
