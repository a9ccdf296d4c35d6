// The home view's news column rendered offscreen from real Launcher states: the empty column,
// posts with their titles, dates, paragraphs, bullet lists and link ids numbered through the
// whole column, and a long feed of which only the part near the visible window is built while
// every post keeps the place, the ids and the scroll extent it has when all are built.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "launcher/launcher.hpp"
#include "support/home_view_shown.hpp"
#include "support/long_word.hpp"
#include "ui/layout.hpp"
#include "ui/text.hpp"

using namespace vexmor;
using launcher::Launcher;
using test::contains;
using test::find_text;
using test::Shown;
using test::signed_in;
using test::texts;
using ui::Rect;

namespace {

// A feed of posts of different lengths, each ending in a two-word link "post {i}" to
// https://x.org/{i}; the column is many screens high.
std::vector<news::NewsPost> long_feed(int count)
{
    std::vector<news::NewsPost> posts;
    for (int i = 0; i < count; ++i) {
        std::string body;
        for (int p = 0; p < 2 + i % 4; ++p) {
            for (int w = 0; w < 25 + 7 * (i % 5); ++w)
                body += fmt::format("word{} ", w);
            body += "\n\n";
        }
        if (i % 3 == 0)
            body += "- one bullet\n- and another one that is long enough to wrap around the end of its line for sure\n\n";
        body += fmt::format("Read [post {}](https://x.org/{}) for the details.", i, i);
        posts.push_back({ fmt::format("2025-{:02}-01", i % 12 + 1), fmt::format("Post {}", i), body });
    }
    return posts;
}

Launcher feed(int count)
{
    auto l = signed_in();
    l.news.posts = long_feed(count);
    return l;
}

// Each post's top, relative to the column's top.
std::vector<float> post_tops(Shown& shown)
{
    std::vector<float> tops;
    const auto& column = shown.news_column();
    for (const auto& post : column.child_elements())
        tops.push_back(post.layout().bounds.y - column.layout().bounds.y);
    return tops;
}

// Which posts were built with their content.
std::vector<bool> built(Shown& shown)
{
    std::vector<bool> out;
    for (const auto& post : shown.news_column().child_elements())
        out.push_back(!post.child_elements().empty());
    return out;
}

std::size_t count_built(Shown& shown)
{
    auto flags = built(shown);
    return std::size_t(std::count(flags.begin(), flags.end(), true));
}

} // namespace

TEST(HomeViewNotes, WithoutPostsTheColumnSaysNothingIsPosted)
{
    Shown shown(signed_in());
    const auto* notes = shown.window().find("notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_NE(notes->style().overflow_y, ui::Overflow::Scroll);
    const auto* title = find_text(*notes, "Vexmor");
    const auto* line = find_text(*notes, "Nothing posted yet.");
    ASSERT_TRUE(title && line);
    EXPECT_EQ(title->style().text.size, 22.0f);
    EXPECT_EQ(title->style().text.weight, 700);
    EXPECT_EQ(line->style().text.color, widgets::color(0x9A9086));
    EXPECT_EQ(line->layout().bounds.y - title->layout().bounds.bottom(), 6.0f);
    // Centred on both axes of the notes' 578 x 439.
    auto t = title->layout().bounds;
    auto l = line->layout().bounds;
    EXPECT_NEAR(t.x + t.width / 2, 7 + 289, 1);
    EXPECT_NEAR(l.x + l.width / 2, 7 + 289, 1);
    EXPECT_NEAR((t.y + l.bottom()) / 2, 35 + 219.5, 1);
}

TEST(HomeViewNotes, PostsShowTitlesDatesBlocksAndNumberLinksAcrossPosts)
{
    auto l = signed_in();
    l.news.posts = {
        { "2025-11-09", "Launcher 0.1.1", "Faster start, see [the notes](https://x.org/notes).\n\n- one\n- two https://x.org/two" },
        { "soon", "Next", "Read [more here](https://x.org/more)" },
    };
    Shown shown(std::move(l));
    const auto* notes = shown.window().find("notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->style().overflow_y, ui::Overflow::Scroll);
    const auto& column = notes->child_elements().at(0);
    EXPECT_EQ(column.layout().bounds.x, 7.0f);
    EXPECT_EQ(column.layout().bounds.width, 882 - 332.0f);
    ASSERT_EQ(column.child_elements().size(), 2u);
    const auto& first = column.child_elements()[0];
    const auto& second = column.child_elements()[1];
    EXPECT_EQ(first.layout().bounds.x, 7 + 14.0f);
    EXPECT_EQ(first.layout().bounds.y, 35 + 14.0f);
    EXPECT_EQ(first.layout().bounds.width, 882 - 360.0f);
    EXPECT_EQ(second.layout().bounds.y - first.layout().bounds.bottom(), 18.0f);

    auto shown_texts = texts(column);
    for (const char* text : { "Launcher 0.1.1", "9 Nov 2025", "Next", "soon", "•", "one", "two" })
        EXPECT_TRUE(contains(shown_texts, text)) << text;
    const auto* date = find_text(first, "9 Nov 2025");
    const auto* title = find_text(first, "Launcher 0.1.1");
    ASSERT_TRUE(date && title);
    EXPECT_EQ(date->style().text.color, widgets::color(0xC9BFB3));
    EXPECT_EQ(date->layout().text_size, 12.0f);
    EXPECT_EQ(title->layout().text_size, 17.0f);
    EXPECT_EQ(title->layout().weight, 700);
    EXPECT_EQ(date->layout().bounds.x - title->layout().bounds.right(), 10.0f);
    EXPECT_EQ(find_text(first, "Faster")->layout().text_size, 13.0f);

    // Header, paragraph and list, 5 px apart; the list's rows are indented by 12 px.
    ASSERT_EQ(first.child_elements().size(), 3u);
    const auto& paragraph = first.child_elements()[1];
    const auto& list = first.child_elements()[2];
    EXPECT_EQ(paragraph.layout().bounds.y - first.child_elements()[0].layout().bounds.bottom(), 5.0f);
    EXPECT_EQ(list.layout().bounds.y - paragraph.layout().bounds.bottom(), 5.0f);
    ASSERT_EQ(list.child_elements().size(), 2u);
    const auto& bullet = list.child_elements()[0].child_elements().at(0);
    EXPECT_EQ(bullet.text(), "•");
    EXPECT_EQ(bullet.layout().bounds.x, 7 + 14 + 12.0f);
    const auto& item = list.child_elements()[0].child_elements().at(1);
    EXPECT_EQ(item.layout().bounds.x, bullet.layout().bounds.right() + 5);
    EXPECT_LE(item.layout().bounds.right(), 7 + 14 + 882 - 360.0f);

    // Link words are numbered through the whole column: 2 + 1 in the first post, then 2.
    EXPECT_EQ(shown.window().find(ui::ElementId("news-link", 3))->text(), "https://x.org/two");
    EXPECT_EQ(shown.window().find(ui::ElementId("news-link", 4))->text(), "more");
    EXPECT_EQ(shown.window().find(ui::ElementId("news-link", 6)), nullptr);
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 5)));
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 2)));
    EXPECT_EQ(shown.screen.app().opened_urls(), (std::vector<std::string> { "https://x.org/more", "https://x.org/notes" }));
    // Rebuilding starts the count again: the ids stay the same frame after frame.
    shown.change([](Launcher&) { });
    EXPECT_EQ(shown.window().find(ui::ElementId("news-link", 4))->text(), "more");
}

TEST(HomeViewNotes, ALongBareAddressBreaksOverTheColumnsLines)
{
    // An address wider than the column is one word: it breaks between characters and goes on
    // over the next lines, all of it inside the column, and the words after it follow below.
    const std::string address = "https://x.org/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/end";
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        { "in a paragraph", "See " + address + " for the details." },
        { "in a bullet", "- See " + address + " for the details." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = signed_in();
        l.news.posts = { { "2025-11-09", "Launcher 0.1.1", c.body } };
        Shown shown(std::move(l));
        const auto& column = shown.news_column();
        const auto& post = column.child_elements().at(0);
        float left = post.layout().bounds.x;
        float right = post.layout().bounds.right();
        const auto* link = find_text(post, address);
        ASSERT_NE(link, nullptr);
        auto lines = test::lines_shown(*link);
        ASSERT_GE(lines.size(), 3u);
        std::string joined;
        for (const auto& line : lines)
            joined += line;
        EXPECT_EQ(joined, address) << "every character shows, in order";
        EXPECT_GE(link->layout().bounds.x, left);
        EXPECT_LE(link->layout().bounds.right(), right);
        EXPECT_EQ(link->layout().bounds.height, float(lines.size()) * ui::default_line_height(13));
        const auto* after = find_text(post, "for");
        ASSERT_NE(after, nullptr);
        EXPECT_GE(after->layout().bounds.y, link->layout().bounds.bottom()) << "the next word follows below the address";
        // The address's last line is drawn in the link's blue.
        EXPECT_TRUE(test::any_pixel_of(shown.window(),
            { link->layout().bounds.x, link->layout().bounds.bottom() - 16, link->layout().bounds.width, 16 },
            [](ui::Color p) { return p.b > 0xA0 && p.b > p.r + 0x30; }));
        // The post is measured as tall as it is laid out, so a post after it keeps its place.
        ASSERT_EQ(shown.state().news.column.posts.size(), 1u);
        EXPECT_EQ(shown.state().news.column.posts[0].height, post.layout().bounds.height);
    }
}

TEST(HomeViewNotes, AWordOfTensOfThousandsOfLettersBreaksAtTheColumnOnceAndThenCostsNoFrameAnything)
{
    // One word without a space, in the title or the body: it breaks at the column's width over
    // as many lines as it takes, every letter kept; its first frame shapes it in proportion to
    // its length and draws only the lines that show, and the frames after it shape nothing.
    struct Case {
        const char* name;
        std::size_t letters;
        bool in_title;
    };
    const Case cases[] = {
        { "40,000 letters in the title", 40'000, true },
        { "100,000 letters in the title", 100'000, true },
        { "40,000 letters in the body", 40'000, false },
        { "100,000 letters in the body", 100'000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string word = test::long_word(c.letters);
        auto l = signed_in();
        if (c.in_title)
            l.news.posts = { { "2025-11-09", word, "The title is one word." } };
        else
            l.news.posts = { { "2025-11-09", "A long word", "Before the word, " + word + " and after it." } };
        Shown shown(std::move(l));
        const ui::TextWork first = shown.screen.app().text_system().work();

        const auto& post = shown.news_column().child_elements().at(0);
        const auto* text = find_text(post, word);
        ASSERT_NE(text, nullptr);
        EXPECT_GE(text->layout().bounds.x, post.layout().bounds.x);
        EXPECT_LE(text->layout().bounds.right(), post.layout().bounds.right());
        std::string joined;
        for (const auto& line : text->layout().text->lines) {
            ASSERT_LE(line.width, text->layout().bounds.width);
            joined += text->text().substr(line.start, line.length);
        }
        EXPECT_EQ(joined, word) << "every letter shows, in order";
        EXPECT_GT(text->layout().text->lines.size(), c.letters / 100);
        EXPECT_EQ(shown.state().news.column.posts.at(0).height, post.layout().bounds.height) << "measured as laid out";

        EXPECT_LE(first.measured_bytes, 16 * c.letters);
        EXPECT_LE(first.drawn_bytes, 10'000u) << "the window shows about 25 lines of it";
        for (int frame = 0; frame < 3; ++frame) {
            shown.change([](Launcher&) { });
            EXPECT_EQ(shown.screen.app().text_system().work().measured_bytes, first.measured_bytes) << "frame " << frame;
            EXPECT_EQ(shown.screen.app().text_system().work().drawn_bytes, first.drawn_bytes) << "frame " << frame;
        }
    }
}

TEST(HomeViewNotes, ALongTitleWrapsBeforeTheDateInsteadOfPushingItOut)
{
    struct Case {
        const char* name;
        std::string title;
        bool wraps;
    };
    std::string many_words;
    for (int i = 0; i < 20; ++i)
        many_words += fmt::format("Headline{} ", i);
    const Case cases[] = {
        { "short title", "Launcher 0.1.1", false },
        { "title of many words", many_words, true },
        { "title of one long word", std::string(120, 'W'), true },
    };
    float date_width = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = signed_in();
        l.news.posts = { { "2025-11-09", c.title, "Body text." } };
        Shown shown(std::move(l));
        const auto& post = shown.news_column().child_elements().at(0);
        const auto* title = find_text(post, c.title);
        const auto* date = find_text(post, "9 Nov 2025");
        ASSERT_TRUE(title && date);
        float content_right = post.layout().bounds.right();
        EXPECT_EQ(date->layout().bounds.x - title->layout().bounds.right(), 10.0f) << "the gap";
        EXPECT_LE(date->layout().bounds.right(), content_right) << "the date stays inside the column's padding";
        if (date_width == 0)
            date_width = date->layout().bounds.width;
        EXPECT_EQ(date->layout().bounds.width, date_width) << "the date keeps its room";
        EXPECT_EQ(title->layout().text->lines.size() > 1, c.wraps);
        for (const auto& line : title->layout().text->lines)
            EXPECT_LE(line.width, title->layout().bounds.width);
        // The row is as high as the wrapped title, and the body follows it 5 px below.
        const auto& header = post.child_elements().at(0);
        EXPECT_EQ(header.layout().bounds.height, title->layout().bounds.height);
        EXPECT_EQ(post.child_elements().at(1).layout().bounds.y - header.layout().bounds.bottom(), 5.0f);
    }
}

TEST(HomeViewNotes, APostWithOnlyBlankLinesShowsItsHeaderAlone)
{
    auto l = signed_in();
    l.news.posts = { { "2025-01-05", "Quiet", "\n\n  \n\n" } };
    Shown shown(std::move(l));
    const auto& post = shown.window().find("notes")->child_elements().at(0).child_elements().at(0);
    ASSERT_EQ(post.child_elements().size(), 1u);
    EXPECT_EQ(texts(post), (std::vector<std::string> { "Quiet", "5 Jan 2025" }));
}

TEST(HomeViewNotesLongFeed, OnlyPostsNearTheVisiblePartAreBuiltAndEveryPostKeepsItsPlace)
{
    Shown shown(feed(40));
    float height = shown.news_column().layout().bounds.height;
    Shown tall(feed(40), { 882, height + 200 });
    ASSERT_EQ(count_built(tall), 40u);
    EXPECT_EQ(tall.news_column().layout().bounds.height, height);
    EXPECT_EQ(post_tops(shown), post_tops(tall));
    auto flags = built(shown);
    EXPECT_TRUE(flags.front());
    EXPECT_FALSE(flags.back());
    EXPECT_LT(count_built(shown), 12u);

    // The link words of post i are numbered 2i + 1 and 2i + 2 wherever the column is scrolled.
    EXPECT_EQ(tall.window().find(ui::ElementId("news-link", 80))->text(), "39");
    EXPECT_EQ(shown.window().find(ui::ElementId("news-link", 80)), nullptr) << "not built at the top";
    shown.window().send_scroll({ 300, 200 }, 1e6f);
    shown.screen.settle();
    EXPECT_TRUE(built(shown).back());
    EXPECT_FALSE(built(shown).front());
    EXPECT_EQ(post_tops(shown), post_tops(tall));
    EXPECT_EQ(shown.window().find(ui::ElementId("news-link", 79))->text(), "post");
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 80)));
    EXPECT_EQ(shown.screen.app().opened_urls(), (std::vector<std::string> { "https://x.org/39" }));

    // Scrolled to the end, the last post's bottom meets the notes' bottom less the padding.
    auto notes = shown.bounds("notes").value();
    EXPECT_EQ(shown.news_column().child_elements().back().layout().bounds.bottom(), notes.bottom() - 14);
}

TEST(HomeViewNotesLongFeed, AChangedFeedIsMeasuredAgain)
{
    Shown shown(feed(6));
    shown.change([](Launcher& l) {
        l.news.posts[0].body += "\n\nA whole new paragraph that makes the first post longer than it was, and pushes the rest down.";
        l.news.posts.pop_back();
    });
    auto expected = long_feed(6);
    expected[0].body += "\n\nA whole new paragraph that makes the first post longer than it was, and pushes the rest down.";
    expected.pop_back();
    auto fresh_launcher = signed_in();
    fresh_launcher.news.posts = expected;
    Shown fresh(std::move(fresh_launcher), { 882, 536 });
    EXPECT_EQ(post_tops(shown), post_tops(fresh));
    EXPECT_EQ(shown.news_column().layout().bounds.height, fresh.news_column().layout().bounds.height);
}

TEST(HomeViewNotesLongFeed, PostsAreMeasuredAtTheWindowsScaleAndWidth)
{
    Shown shown(feed(12), { 882, 536 }, 2);
    float height = shown.news_column().layout().bounds.height;
    Shown tall(feed(12), { 882, height + 200 }, 2);
    ASSERT_EQ(count_built(tall), 12u);
    EXPECT_EQ(post_tops(shown), post_tops(tall));

    shown.window().resize({ 700, 536 });
    shown.screen.settle();
    float narrow_height = shown.news_column().layout().bounds.height;
    EXPECT_GT(narrow_height, height) << "a narrower column wraps into more lines";
    Shown narrow(feed(12), { 700, narrow_height + 200 }, 2);
    EXPECT_EQ(post_tops(shown), post_tops(narrow));
}

TEST(HomeViewNotesLongFeed, AfterWidthChangesTheColumnIsLaidOutAsOneBuiltFromScratch)
{
    // Posts that exercise every way a post's lines break: long and short paragraphs, bullets
    // that wrap, a link without words, a title that wraps before its date, a title of one
    // long word, blanks at a title's ends, a date kept as written that is long enough to wrap.
    auto posts = long_feed(14);
    posts[1].title = "A title long enough to wrap before its date in every one of the widths this test takes";
    posts[2].title = std::string(90, 'M');
    posts[3].title = "  Blank ends  ";
    posts[4].date = "sometime in the spring of the year after next, or later still if the builds are late";
    posts[5].body += "\n\n- [](https://x.org/nothing)\n- " + std::string(200, 'w') + "\n\nA [](https://x.org/none) link";
    auto with = [&] {
        auto l = signed_in();
        l.news.posts = posts;
        return l;
    };
    struct Case {
        const char* name;
        float scale;
        std::vector<float> widths; // the window's widths, in order; the first is the start
    };
    const Case cases[] = {
        { "narrower then wider", 1, { 882, 700, 1000, 882 } },
        { "a live resize, pixel by pixel", 1, { 882, 881, 880, 879, 878, 877, 876 } },
        { "fractions of a pixel at scale 2", 2, { 882, 731.5f, 640 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(with(), { c.widths.front(), 536 }, c.scale);
        for (std::size_t i = 1; i < c.widths.size(); ++i) {
            float width = c.widths[i];
            SCOPED_TRACE(width);
            shown.window().resize({ width, 536 });
            shown.screen.settle();
            float height = shown.news_column().layout().bounds.height;
            Shown fresh(with(), { width, height + 200 }, c.scale);
            ASSERT_EQ(count_built(fresh), posts.size()) << "every post built and laid out";
            EXPECT_EQ(height, fresh.news_column().layout().bounds.height);
            EXPECT_EQ(post_tops(shown), post_tops(fresh));
            // The posts that are built are laid out alike, word for word.
            const auto& built_posts = shown.news_column().child_elements();
            const auto& fresh_posts = fresh.news_column().child_elements();
            for (std::size_t p = 0; p < built_posts.size(); ++p) {
                if (built_posts[p].child_elements().empty())
                    continue;
                std::vector<ui::Rect> seen;
                std::vector<ui::Rect> expected;
                float dy = built_posts[p].layout().bounds.y - fresh_posts[p].layout().bounds.y;
                std::function<void(const ui::Element&, std::vector<ui::Rect>&, float)> rects = [&](const ui::Element& e, std::vector<ui::Rect>& out, float shift) {
                    auto r = e.layout().bounds;
                    out.push_back({ r.x, r.y - shift, r.width, r.height });
                    for (const auto& child : e.child_elements())
                        rects(child, out, shift);
                };
                rects(built_posts[p], seen, dy);
                rects(fresh_posts[p], expected, 0);
                EXPECT_EQ(seen, expected) << "post " << p;
            }
        }
    }
}

namespace {

float title_width(Shown& shown, std::string_view text)
{
    return shown.screen.app().text_system().measure(text, { ui::DEFAULT_FONT_FAMILY, 17, 700 }, 1);
}

float date_width(Shown& shown, std::string_view text)
{
    return shown.screen.app().text_system().measure(text, { ui::DEFAULT_FONT_FAMILY, 12, 400 }, 1);
}

// The lines a text element was laid out in.
std::vector<std::string> lines_of(const ui::Element& text)
{
    std::vector<std::string> lines;
    for (const auto& line : text.layout().text->lines)
        lines.push_back(text.text().substr(line.start, line.length));
    return lines;
}

} // namespace

TEST(HomeViewNotesHeader, ATitleWordBreaksOnlyWhenWiderThanTheColumnAndTheDateGoesUnderIt)
{
    // At 420 px the posts are 60 px wide (420 - 304 - 28 - 28): a date of about that width
    // leaves its title no room beside it. At 882 px they are 522 px wide and keep one row.
    const std::string long_word = "Configuration";
    struct Case {
        const char* name;
        float window;
        std::string title;
        std::vector<std::string> lines; // the title's lines; empty: one line, the whole title
        bool date_below;
    };
    const Case cases[] = {
        { "one short word, narrow", 420, "Hello", {}, true },
        { "two short words, narrow: a line each", 420, "Hello world", { "Hello", "world" }, true },
        { "a word wider than the column, narrow: broken at the column", 420, long_word, {}, true },
        { "one short word, wide", 882, "Hello", {}, false },
        { "two short words, wide", 882, "Hello world", {}, false },
        { "a long word, wide", 882, long_word, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = signed_in();
        l.news.posts = { { "2025-11-09", c.title, "Body text." } };
        Shown shown(std::move(l), { c.window, 536 });
        const float post_width = c.window - 360;
        const auto& post = shown.news_column().child_elements().at(0);
        ASSERT_EQ(post.layout().bounds, (Rect { 21, 49, post_width, post.layout().bounds.height }));
        const auto* title = find_text(post, c.title);
        const auto* date = find_text(post, "9 Nov 2025");
        ASSERT_TRUE(title && date);
        const auto& header = post.child_elements().at(0);
        auto lines = lines_of(*title);
        if (c.title == long_word && c.window == 420) {
            ASSERT_GT(title_width(shown, long_word), post_width) << "the case needs a word wider than the column";
            EXPECT_GT(lines.size(), 1u);
            std::string joined;
            for (const auto& line : lines) {
                joined += line;
                EXPECT_LE(title_width(shown, line), post_width) << line;
            }
            EXPECT_EQ(joined, long_word);
            // Each line but the last is as long as the column allows: one more letter would not fit.
            for (std::size_t i = 0; i + 1 < lines.size(); ++i)
                EXPECT_GT(title_width(shown, lines[i] + lines[i + 1].substr(0, 1)), post_width) << lines[i];
        } else {
            EXPECT_EQ(lines, c.lines.empty() ? std::vector<std::string> { c.title } : c.lines);
        }
        // The title is as wide as its widest line and 21 px high per line.
        float title_height = 21 * float(lines.size());
        float title_w = 0;
        for (const auto& line : lines)
            title_w = std::max(title_w, title_width(shown, line));
        EXPECT_EQ(title->layout().bounds, (Rect { 21, 49, title_w, title_height }));
        float date_w = date_width(shown, "9 Nov 2025");
        if (c.date_below) {
            // The date under the title, at the column's left edge; at 420 px it is wider than
            // the column itself and wraps at its space.
            auto date_lines = lines_of(*date);
            EXPECT_EQ(date_lines, (std::vector<std::string> { "9 Nov", "2025" }));
            float date_height = 15 * float(date_lines.size());
            EXPECT_EQ(date->layout().bounds, (Rect { 21, 49 + title_height, date_width(shown, "9 Nov"), date_height }));
            EXPECT_EQ(header.layout().bounds, (Rect { 21, 49, post_width, title_height + date_height }));
        } else {
            // The single row: the date 10 px after the title, centred on its 21 px line.
            EXPECT_EQ(date->layout().bounds, (Rect { 21 + title_w + 10, 49 + 3, date_w, 15 }));
            EXPECT_EQ(header.layout().bounds, (Rect { 21, 49, post_width, 21 }));
        }
        // The body follows the header 5 px below.
        EXPECT_EQ(post.child_elements().at(1).layout().bounds.y, header.layout().bounds.bottom() + 5);
    }
}

TEST(HomeViewNotesHeader, ResizedToANarrowWindowTheColumnIsLaidOutAsOneBuiltThere)
{
    auto with = [] {
        auto l = signed_in();
        l.news.posts = long_feed(6);
        l.news.posts[0].title = "Hello";
        l.news.posts[1].title = "Configuration of the launcher";
        l.news.posts[2].date = "sometime in the spring";
        return l;
    };
    Shown shown(with(), { 882, 536 });
    for (float width : { 420.0f, 882.0f, 421.0f, 600.0f }) {
        SCOPED_TRACE(width);
        shown.window().resize({ width, 536 });
        shown.screen.settle();
        float height = shown.news_column().layout().bounds.height;
        Shown fresh(with(), { width, height + 200 });
        EXPECT_EQ(height, fresh.news_column().layout().bounds.height);
        EXPECT_EQ(post_tops(shown), post_tops(fresh));
        ASSERT_TRUE(built(shown).front());
        for (std::size_t p = 0; p < 3; ++p) {
            if (!built(shown)[p])
                continue; // below what can show at this width
            const auto& header = shown.news_column().child_elements().at(p).child_elements().at(0);
            const auto& expected = fresh.news_column().child_elements().at(p).child_elements().at(0);
            EXPECT_EQ(header.layout().bounds, expected.layout().bounds) << "post " << p;
            EXPECT_EQ(header.child_elements().at(1).layout().bounds, expected.child_elements().at(1).layout().bounds) << "post " << p << "'s date";
        }
    }
}
