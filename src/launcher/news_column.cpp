#include "launcher/news_column.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "launcher/news_text.hpp"
#include "sys/text.hpp"
#include "ui/layout.hpp"
#include "ui/text.hpp"
#include "ui/text_runs.hpp"
#include "windowed/palette.hpp"
#include "windowed/widgets.hpp"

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

constexpr float TITLE_SIZE = 17;
constexpr int TITLE_WEIGHT = 700;
constexpr float DATE_SIZE = 12;
constexpr float HEADER_GAP = 10;
// Beyond which a layout counts as not fitting; the text layer's own tolerance.
constexpr float FIT_SLACK = 0.01f;
constexpr float POST_CHILD_GAP = 5;
constexpr float BULLET_GAP = 5;
constexpr float BULLET_INDENT = 12;
constexpr const char* BULLET = "•";

ui::Element block_element(const NewsColumnCache::Metrics::Block& block, std::uint64_t& link_counter)
{
    if (block.kind == NewsBlock::Kind::Paragraph)
        return news::render_news_words(block.items.front().words, link_counter);
    auto list = ui::div().flex_col();
    for (const auto& item : block.items)
        list.child(ui::div().flex_row().gap_x(BULLET_GAP).pl(BULLET_INDENT).child(BULLET).child(
            news::render_news_words(item.words, link_counter).flex_grow()));
    return list;
}

// The words of a title as the text layer breaks it: at spaces and line feeds.
std::vector<std::string_view> title_words(std::string_view title)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < title.size()) {
        std::size_t end = title.find_first_of(" \n", start);
        if (end == std::string_view::npos)
            end = title.size();
        if (end > start)
            words.push_back(title.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

ui::Element post_element(const NewsColumnCache::Measured& measured, std::uint64_t& link_counter)
{
    const news::NewsPost& post = measured.post;
    const NewsColumnCache::Header header = measured.header;
    auto element = ui::div().flex_col().gap_y(POST_CHILD_GAP);
    auto title = ui::text(post.title).text_size(TITLE_SIZE).font_weight(TITLE_WEIGHT);
    auto date = ui::text(format_news_date(post.date)).text_size(DATE_SIZE).text_color(color(palette::TEXT_NEWS_DATE));
    if (header == NewsColumnCache::Header::DateBelow) {
        // The title has the column to itself, so a word breaks inside only when it is wider
        // than the column.
        element.child(ui::div().flex_col().items_start().child(std::move(title)).child(std::move(date)));
    } else {
        // The title wraps in what the date and the gap leave it, so a long one never pushes
        // the date out of the column.
        element.child(ui::div().flex_row().items_center().gap_x(HEADER_GAP).child(std::move(title).flex_shrink()).child(std::move(date)));
    }
    for (const auto& block : measured.metrics.blocks)
        element.child(block_element(block, link_counter));
    return element;
}

bool same_post(const news::NewsPost& a, const news::NewsPost& b)
{
    return a.date == b.date && a.title == b.title && a.body == b.body;
}

// Measures a post as the column's layout lays it out, from cached widths: the column's text
// is in the tree's default family, so these fonts are the ones its elements resolve.
class PostMeasure {
    struct Box {
        float width = 0;
        float height = 0;
    };
    using WideWord = std::function<Box(std::size_t, float)>;

public:
    PostMeasure(ui::TextSystem& text, float scale)
        : m_text(text)
        , m_scale(scale)
    {
    }

    // What does not depend on the width; adds the post's link words to `links`.
    NewsColumnCache::Metrics metrics(const news::NewsPost& post, std::uint64_t& links)
    {
        NewsColumnCache::Metrics m;
        m.title_width = one_line(post.title, TITLE);
        for (auto word : title_words(post.title))
            m.title_longest_word = std::max(m.title_longest_word, one_line(word, TITLE));
        m.date_width = one_line(format_news_date(post.date), DATE);
        m.bullet_width = one_line(BULLET, BODY);
        for (const auto& block : split_news_body(post.body)) {
            auto& measured = m.blocks.emplace_back();
            measured.kind = block.kind;
            for (const auto& item : block.items) {
                auto& words = measured.items.emplace_back();
                words.words = news::split_news_words(item);
                for (const auto& word : words.words) {
                    words.widths.push_back(one_line(word.text, BODY));
                    if (word.address)
                        ++links;
                }
            }
        }
        return m;
    }

    // How the post's header is laid out in a column `width` wide (the posts' own width). The
    // date stays beside the title while the title's share of the row holds its longest word.
    // Otherwise the date goes under the title, so that no word is broken that would fit the
    // column on a line of its own; a word wider than the column breaks wherever it stands,
    // and keeps the date beside it while its share is at least half the column.
    NewsColumnCache::Header header(const news::NewsPost& post, const NewsColumnCache::Metrics& m, float width)
    {
        float share = title_share(post, m, width);
        float longest = m.title_longest_word;
        if (longest <= share + FIT_SLACK)
            return NewsColumnCache::Header::Row;
        if (longest > width + FIT_SLACK && share >= width / 2)
            return NewsColumnCache::Header::Row;
        return NewsColumnCache::Header::DateBelow;
    }

    // The post's height in a column `width` wide with this header: the header over the
    // blocks, each as the layout breaks it.
    float height(const news::NewsPost& post, const NewsColumnCache::Metrics& m, float width, NewsColumnCache::Header header)
    {
        auto date = date_box(post, m, width);
        float height = 0;
        if (header == NewsColumnCache::Header::DateBelow) {
            auto title = text_box(post.title, m.title_width, TITLE, width, ui::WhiteSpace::Normal);
            height = title.height + date.height;
        } else {
            auto title = text_box(post.title, m.title_width, TITLE, title_share(post, m, width), ui::WhiteSpace::Normal);
            height = std::max(title.height, date.height);
        }
        for (const auto& block : m.blocks) {
            height += POST_CHILD_GAP;
            for (const auto& item : block.items) {
                // A word wider than its row is broken over lines by the layout.
                auto wide_word = [&](std::size_t word, float row) {
                    return text_box(item.words[word].text, item.widths[word], BODY, row, ui::WhiteSpace::Normal);
                };
                if (block.kind == NewsBlock::Kind::Paragraph)
                    height += row_height(item.widths, width, wide_word);
                else
                    height += bullet_row_height(item.widths, m.bullet_width, width, wide_word);
            }
        }
        return height;
    }

private:
    Box date_box(const news::NewsPost& post, const NewsColumnCache::Metrics& m, float width)
    {
        return text_box(format_news_date(post.date), m.date_width, DATE, width, ui::WhiteSpace::Normal);
    }

    // What the date and the gap leave the title in a single header row: the date keeps its
    // room (see post_element).
    float title_share(const news::NewsPost& post, const NewsColumnCache::Metrics& m, float width)
    {
        float fixed = HEADER_GAP;
        fixed += date_box(post, m, width).width;
        return std::max(0.0f, width - fixed);
    }

    float one_line(std::string_view text, const ui::FontSpec& font)
    {
        return m_text.shape(text, font, m_scale, 0, ui::WhiteSpace::NoWrap)->width;
    }

    // A text element measured in `room`: as wide as its widest line there, and as high as its
    // lines when broken again at that width, which is how the layout sizes a row's item. Text
    // that fits on one line needs no measuring.
    Box text_box(const std::string& text, float one_line_width, const ui::FontSpec& font, float room, ui::WhiteSpace wrap)
    {
        float line_height = ui::default_line_height(font.size);
        // Blanks at the ends count when fitting but not in the line's width: those texts go the
        // long way.
        // A line separator is a space in the one-line width, not in the wrapped text.
        bool plain = !ui::has_line_separator(text) && (text.empty() || (text.front() != ' ' && text.back() != ' '));
        if (plain && one_line_width <= room + 0.01f)
            return { one_line_width, line_height };
        float width = m_text.shape(text, font, m_scale, room, wrap)->width;
        return { width, float(m_text.shape(text, font, m_scale, width, wrap)->lines.size()) * line_height };
    }

    // A row of words that wraps at `width`; a word wider than the row is as wide and as high
    // as `wide_word` (the word's index, the row's width) says it is broken.
    static float row_height(const std::vector<float>& words, float width, const WideWord& wide_word)
    {
        if (words.empty())
            return 0;
        float line_height = ui::default_line_height(NEWS_TEXT_SIZE);
        ui::RowWrap wrap(width, news::NEWS_WORD_SPACING);
        float above = 0;
        float line = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            Box word = words[i] > width + FIT_SLACK ? wide_word(i, width) : Box { words[i], line_height };
            if (wrap.starts_line(word.width)) {
                above += line;
                line = 0;
            }
            line = std::max(line, word.height);
        }
        return above + line;
    }

    // A bullet row: the bullet, the gap, and the item's words in a row that takes the rest
    // (grown to it in whole pixels, as the layout grows an item).
    static float bullet_row_height(const std::vector<float>& words, float bullet_width, float width, const WideWord& wide_word)
    {
        float content = std::max(0.0f, width - BULLET_INDENT);
        float fixed = BULLET_GAP;
        fixed += bullet_width;
        float rest = std::max(0.0f, content - fixed);
        float row = 0;
        for (std::size_t i = 0; i < words.size(); ++i)
            row += words[i] + (i > 0 ? news::NEWS_WORD_SPACING : 0);
        row = std::min(row, rest);
        float used = 0;
        used += bullet_width;
        used += row;
        float free = content - used - BULLET_GAP;
        if (free > 0)
            row += std::floor(free);
        return std::max(ui::default_line_height(NEWS_TEXT_SIZE), row_height(words, row, wide_word));
    }

    ui::TextSystem& m_text;
    float m_scale;
    const ui::FontSpec BODY { ui::DEFAULT_FONT_FAMILY, NEWS_TEXT_SIZE, 400 };
    const ui::FontSpec TITLE { ui::DEFAULT_FONT_FAMILY, TITLE_SIZE, TITLE_WEIGHT };
    const ui::FontSpec DATE { ui::DEFAULT_FONT_FAMILY, DATE_SIZE, 400 };
};

// Measures the posts that are new or changed since the last frame (all of them at a new
// scale), and at a new width breaks every post's lines again from what it measured.
void measure_posts(const std::vector<news::NewsPost>& posts, float post_width, NewsColumnCache& cache, ui::TextSystem& text, float scale)
{
    if (cache.scale != scale) {
        cache.posts.clear();
        cache.scale = scale;
    }
    std::size_t kept = 0;
    while (kept < cache.posts.size() && kept < posts.size() && same_post(cache.posts[kept].post, posts[kept]))
        ++kept;
    cache.posts.resize(kept);
    PostMeasure measure(text, scale);
    auto lay_out = [&](NewsColumnCache::Measured& measured) {
        measured.header = measure.header(measured.post, measured.metrics, post_width);
        measured.height = measure.height(measured.post, measured.metrics, post_width, measured.header);
    };
    if (cache.width != post_width) {
        for (auto& measured : cache.posts)
            lay_out(measured);
        cache.width = post_width;
    }
    for (std::size_t i = kept; i < posts.size(); ++i) {
        auto& measured = cache.posts.emplace_back();
        measured.post = posts[i];
        measured.metrics = measure.metrics(posts[i], measured.links);
        lay_out(measured);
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
                      .text_color(color(palette::TEXT));
    float y = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        const auto& measured = cache.posts[i];
        if (y < to && y + measured.height > from) {
            column.child(post_element(measured, link_counter));
        } else {
            column.child(ui::div().h(measured.height));
            link_counter += measured.links;
        }
        y += measured.height + POST_GAP;
    }
    return column;
}

} // namespace vexmor::launcher
