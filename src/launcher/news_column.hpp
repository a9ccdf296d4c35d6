#pragma once
// The home view's news column: one element per post, a header row (title and date) over the
// body's blocks, each block a paragraph or a bullet list of news text. Dates written
// year-month-day are shown as "9 Nov 2025"; anything else exactly as stored. Building the
// column is main thread only; the date and body helpers are pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "news.hpp"
#include "ui/element.hpp"

namespace vexmor::launcher {

// "{day} {month abbreviation} {year as written}" for a date of the form YYYY-M-D (the year any
// 4 bytes, month 1 to 12, day 1 to 31, not checked against the month), after trimming; the
// stored text, untrimmed, for anything else.
[[nodiscard]] std::string format_news_date(std::string_view date);

// One block of a post's body: a paragraph (one item, its lines joined by single spaces) or a
// bullet list (one item per line, without the leading "- ").
struct NewsBlock {
    enum class Kind : std::uint8_t { Paragraph, Bullets };
    Kind kind = Kind::Paragraph;
    std::vector<std::string> items;
    friend bool operator==(const NewsBlock&, const NewsBlock&) = default;
};

// The blocks of a body, split at empty lines; blank blocks are skipped.
[[nodiscard]] std::vector<NewsBlock> split_news_body(std::string_view body);

// The column of posts, `width` wide, in list order. Link words are numbered from
// `link_counter` on across all posts.
[[nodiscard]] ui::Element render_news_posts(const std::vector<news::NewsPost>& posts, float width, std::uint64_t& link_counter);

} // namespace vexmor::launcher
