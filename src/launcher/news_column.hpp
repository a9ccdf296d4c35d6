#pragma once
// The home view's news column: one element per post, a header (the title with the date beside
// it, or under it where the column is too narrow for both) over the body's blocks, each block
// a paragraph or a bullet list of news text. Dates written
// year-month-day are shown as "9 Nov 2025"; anything else exactly as stored. Building the
// column is main thread only; the date and body helpers are pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "headless/news.hpp"
#include "launcher/news_text.hpp"
#include "ui/element.hpp"
#include "ui/text.hpp"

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

// What the column keeps between frames so that a long feed costs only what can show: each
// post's body split into words (read once, however long the body), its measurements at the
// current scale (the widths of its words, title and date, which do not depend on the column's
// width), its laid-out height at the current width and its number of link words, and the
// column's scroll position. A width change breaks every post's lines again from the widths it
// has, without measuring text or building elements; only the posts near the visible part are
// built, the others are empty boxes of their height, so the column scrolls exactly as if every
// post were built, and their link words still take their numbers, so a post's ids never
// depend on where the column is scrolled.
struct NewsColumnCache {
    // A post's header at the current width: the title and the date side by side, or the date
    // on a line of its own under the title when the title's share of the row is too narrow
    // for its longest word.
    enum class Header : std::uint8_t { Row, DateBelow };
    struct Metrics {
        float title_width = 0; // on one line
        float title_longest_word = 0; // the widest word of the title, alone on a line
        float date_width = 0;  // on one line
        float bullet_width = 0;
        // A paragraph or a bullet item: its words as they are built, and their widths.
        struct Item {
            std::vector<news::NewsWord> words;
            std::vector<float> widths;
        };
        struct Block {
            NewsBlock::Kind kind = NewsBlock::Kind::Paragraph;
            std::vector<Item> items;
        };
        std::vector<Block> blocks;
    };
    struct Measured {
        news::NewsPost post;
        Metrics metrics;
        Header header = Header::Row;
        float height = 0;
        std::uint64_t links = 0;
    };
    std::vector<Measured> posts;
    float width = -1;
    float scale = 0;
    ui::ScrollHandle scroll;
};

// The column of posts, `width` wide, in list order, for a scroll container `visible_height`
// high that tracks cache.scroll. Link words are numbered from `link_counter` on across all
// posts. Measures new or changed posts with `text` at `scale` device pixels per logical pixel.
[[nodiscard]] ui::Element render_news_posts(const std::vector<news::NewsPost>& posts, float width, float visible_height,
    NewsColumnCache& cache, ui::TextSystem& text, float scale, std::uint64_t& link_counter);

} // namespace vexmor::launcher
