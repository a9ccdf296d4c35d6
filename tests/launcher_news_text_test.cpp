// News posts as the home view shows them: the text of a paragraph split into plain runs and
// links, the words of each, dates, body blocks, and the word rows rendered offscreen with
// their link ids, colours and clicks reaching the open-URL service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/news_column.hpp"
#include "launcher/news_text.hpp"
#include "support/element_checks.hpp"
#include "ui/offscreen.hpp"
#include "windowed/widgets.hpp"

using namespace vexmor;
using launcher::NewsBlock;
using news::NewsSegment;

namespace vexmor::news {
// Lets gtest print segments when an EXPECT_EQ on segment vectors fails; it sits in the segment's
// namespace so that argument-dependent lookup finds it.
static std::ostream& operator<<(std::ostream& out, const NewsSegment& s)
{
    if (s.kind == NewsSegment::Kind::Link)
        return out << "link[" << s.text << "](" << s.address << ")";
    return out << "text\"" << s.text << "\"";
}
} // namespace vexmor::news

namespace vexmor::launcher {
// Same for blocks: each item is printed in quotes and followed by a space.
static std::ostream& operator<<(std::ostream& out, const NewsBlock& b)
{
    out << (b.kind == NewsBlock::Kind::Bullets ? "bullets{" : "paragraph{");
    for (const auto& item : b.items)
        out << "\"" << item << "\" ";
    return out << "}";
}
} // namespace vexmor::launcher

namespace {

// Builders for expected segments: a plain run has an empty address, and a bare link's label is its
// own address, which is how split_news_text reports an address found in running text.
NewsSegment text(const char* t) { return { NewsSegment::Kind::Text, t, {} }; }
NewsSegment link(const char* label, const char* address) { return { NewsSegment::Kind::Link, label, address }; }
NewsSegment bare(const char* address) { return link(address, address); }

TEST(NewsText, SplitsParagraphsIntoRunsAndLinks)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<NewsSegment> segments;
    };
    const Case cases[] = {
        { "plain", "Hello there", { text("Hello there") } },
        { "labelled", "Read [the notes](https://x.org/n) now", { text("Read "), link("the notes", "https://x.org/n"), text(" now") } },
        { "other scheme stays plain", "[notes](ftp://x.org/n)", { text("[notes](ftp://x.org/n)") } },
        { "scheme is case-sensitive", "[notes](HTTPS://x.org)", { text("[notes](HTTPS://x.org)") } },
        { "bare scheme alone counts", "[a](http://)", { link("a", "http://") } },
        { "address cut at the first parenthesis", "[x](https://a.b/(c)d)", { link("x", "https://a.b/(c"), text("d)") } },
        { "bracket inside a label", "[a [b](https://x.y) c", { text("[a "), link("b", "https://x.y"), text(" c") } },
        { "bare address then full stop", "see https://x.y.", { text("see "), bare("https://x.y"), text(".") } },
        { "bare address in parentheses", "(http://z.w/a)", { text("("), bare("http://z.w/a"), text(")") } },
        { "trailing punctuation all removed", "https://x.y/?!;:,]", { bare("https://x.y/"), text("?!;:,]") } },
        { "glued to a word", "gluedhttps://x.y z", { text("glued"), bare("https://x.y"), text(" z") } },
        { "ends at unicode space", "https://x.y\xC2\xA0next", { bare("https://x.y"), text("\xC2\xA0next") } },
        { "labelled link without closing parenthesis", "[a](https://x", { text("[a]("), bare("https://x") } },
        { "empty label", "[](https://x.y)", { link("", "https://x.y") } },
        { "whitespace only", " \t ", { text(" \t ") } },
        { "empty", "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(news::split_news_text(c.text), c.segments) << c.name;
}

TEST(NewsText, WordsSplitAtUnicodeWhiteSpace)
{
    using Words = std::vector<std::string_view>;
    // Runs of spaces, tabs and newlines collapse into one break, and leading or trailing space
    // yields no empty word.
    EXPECT_EQ(news::split_words("  one \t two\n\nthree "), (Words { "one", "two", "three" }));
    // Multi-byte separators between single letters split words just as ASCII white space does.
    EXPECT_EQ(news::split_words("a\xE2\x80\x83" "b\xE3\x80\x80" "c\xC2\x85" "d"), (Words { "a", "b", "c", "d" }));
    EXPECT_EQ(news::split_words("caf\xC3\xA9 \xE2\x80\x94"), (Words { "caf\xC3\xA9", "\xE2\x80\x94" })) << "other multi-byte characters are word characters";
    // A string that holds only separators gives no words at all.
    EXPECT_EQ(news::split_words(" \xE2\x80\xA8 "), Words {});
}

TEST(NewsDates, YearMonthDayBecomesDayMonthYear)
{
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The year is kept as written when it has four characters, letters included; month and day
    // must be numbers, which may carry a leading '+' and any leading zeros, with the month from 1
    // to 12 and no day above 31, and the day is not checked against the month, so 2025-02-31 shows
    // as 31 Feb 2025. Surrounding white space is trimmed only from an accepted date; each rejected
    // input here, overflowing numbers included, comes back exactly as given.
    const Case cases[] = {
        { "2025-11-09", "9 Nov 2025" },
        { " \t2025-01-05 \n", "5 Jan 2025" },
        { "2025-13-01", "2025-13-01" },
        { "2025-00-10", "2025-00-10" },
        { "2025-1-32", "2025-1-32" },
        { "25-01-01", "25-01-01" },
        { "2025/01/05", "2025/01/05" },
        { "", "" },
        { "2025-02-31", "31 Feb 2025" },
        { "abcd-3-4", "4 Mar abcd" },
        { "2025-+3-07", "7 Mar 2025" },
        { "2025-12-0031", "31 Dec 2025" },
        { "2025-000000000000000000000012-1", "1 Dec 2025" },
        { "2025-+-1", "2025-+-1" },
        { "2025-1-+", "2025-1-+" },
        { "2025--1-1", "2025--1-1" },
        { "2025-1-1-1", "2025-1-1-1" },
        { "2025-18446744073709551616-1", "2025-18446744073709551616-1" },
        { "2025-1-4294967297", "2025-1-4294967297" },
        { " 2025-1-x ", " 2025-1-x " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::format_news_date(c.stored), c.shown) << '"' << c.stored << '"';
}

TEST(NewsBody, BlocksAreParagraphsOrBulletLists)
{
    using Blocks = std::vector<NewsBlock>;
    // para wraps one text and bullets several items, to build the expected blocks.
    auto para = [](std::string text) { return NewsBlock { NewsBlock::Kind::Paragraph, { std::move(text) } }; };
    auto bullets = [](std::vector<std::string> items) { return NewsBlock { NewsBlock::Kind::Bullets, std::move(items) }; };
    struct Case {
        const char* name;
        const char* body;
        Blocks blocks;
    };
    // Blank lines, one or more, split blocks; a block is a bullet list only when each of its lines
    // starts with "- " and has text after it, else its trimmed lines are joined by single spaces.
    // A line holding only a carriage return does not end a block, so one\r\n\r\ntwo stays one
    // paragraph with two spaces between its words.
    const Case cases[] = {
        { "two bullets", "- faster\n-  safer ", { bullets({ "faster", "safer" }) } },
        { "only the first is a bullet", "- faster\nsafer", { para("- faster safer") } },
        { "a bare hyphen is no bullet", "- a\n-", { para("- a -") } },
        { "three empty lines", "one\n\n\n\ntwo", { para("one"), para("two") } },
        { "lines joined by single spaces", "  one \n  two\nthree", { para("one two three") } },
        { "only blank lines", "\n\n \n\n\t\n", {} },
        { "carriage returns inside a block", "- a\r\n- b\r\n", { bullets({ "a", "b" }) } },
        { "two CRLFs do not separate", "one\r\n\r\ntwo", { para("one  two") } },
        { "paragraph then list", "Changes:\n\n- one\n- two", { para("Changes:"), bullets({ "one", "two" }) } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::split_news_body(c.body), c.blocks) << c.name;
}

// One row of news text rendered offscreen, its counter starting at 0 on every frame.
struct ShownText {
    ui::Offscreen screen { { 400, 200 } };
    // Holds the counter's value after the latest frame, which is the number of link ids the row
    // used.
    std::uint64_t counted = 0;

    explicit ShownText(std::string text)
    {
        // The view is built again on each frame with a counter starting at 0, so a link keeps the
        // same id across redraws; the text is captured by value.
        screen.show([this, text](ui::Window&, ui::App&) {
            std::uint64_t counter = 0;
            // render_news_text numbers link words from counter and advances it: three link words
            // take ids 1 to 3 and leave the counter at 3.
            auto row = news::render_news_text(text, counter);
            counted = counter;
            // The row sits in a 300-pixel-wide box at (10, 10) inside a full-size root that sets
            // the text size and colour that plain words inherit.
            return ui::div().size_full().text_size(13).text_color(widgets::color(0xEEE8DE)).child(
                ui::div().at(10, 10).w(300).child(std::move(row)));
        });
    }
    // The root's first child is the positioned box, and the box's first child is the row.
    const ui::Element& row() { return screen.window().last_tree()->child_elements().at(0).child_elements().at(0); }
    // Each child of the row is one word element, and its text is the word.
    std::vector<std::string> words()
    {
        std::vector<std::string> out;
        for (const auto& word : row().child_elements())
            out.push_back(word.text());
        return out;
    }
};

TEST(NewsTextRow, LinkWordsAreNumberedBlueUnderlinedAndOpenTheirAddress)
{
    ShownText shown("Read [the notes](https://x.org/n), or https://y.org/a. [](https://empty.org) end");
    // The two label words become two words, the comma and full stop after the links become words
    // of their own, and the empty-label link adds none.
    EXPECT_EQ(shown.words(), (std::vector<std::string> { "Read", "the", "notes", ",", "or", "https://y.org/a", ".", "end" }));
    EXPECT_EQ(shown.counted, 3u) << "an empty label takes no number";
    // Ids run in order over link words: 1 and 2 for "the" and "notes", 3 for the bare address.
    for (std::uint64_t n = 1; n <= 3; ++n) {
        const auto* word = shown.screen.window().find(ui::ElementId("news-link", n));
        ASSERT_NE(word, nullptr) << n;
        EXPECT_EQ(word->style().text.color, widgets::color(0x8CC2FF));
        EXPECT_EQ(word->style().text.underline, true);
        EXPECT_EQ(word->style().cursor, ui::Cursor::PointingHand);
        ASSERT_TRUE(word->interactivity() && word->interactivity()->hover);
        EXPECT_EQ(word->interactivity()->hover->text_color, widgets::color(0xC2DEFE));
    }
    // There is no fourth id, since the empty label took none.
    EXPECT_EQ(shown.screen.window().find(ui::ElementId("news-link", 4)), nullptr);
    const auto& plain = shown.row().child_elements().at(0);
    EXPECT_FALSE(plain.style().text.color.has_value()) << "plain words take the surrounding style";
    EXPECT_TRUE(plain.element_id().empty());

    // Clicking 2, 1, then 3 opens x.org twice, once for each of its label's words, and then y.org,
    // so each word opens its own link's address.
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 2)));
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 1)));
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 3)));
    EXPECT_TRUE(shown.screen.click("no-such-word") == false);
    EXPECT_EQ(shown.screen.app().opened_urls(),
        (std::vector<std::string> { "https://x.org/n", "https://x.org/n", "https://y.org/a" }));
}

TEST(NewsTextRow, WordsSitThreeAndAHalfPixelsApartAndWrap)
{
    std::string long_text;
    // Forty different words, far wider together than the 300-pixel box.
    for (int i = 0; i < 40; ++i)
        long_text += fmt::format("word{} ", i);
    ShownText shown(long_text);
    const auto& words = shown.row().child_elements();
    ASSERT_EQ(words.size(), 40u);
    const auto& first = words[0].layout().bounds;
    const auto& second = words[1].layout().bounds;
    // The first word starts at the box's left edge, x = 10.
    EXPECT_EQ(first.x, 10.0f);
    EXPECT_FLOAT_EQ(second.x, first.right() + 3.5f);
    EXPECT_EQ(second.y, first.y);
    // Lines follow each other with no extra space; the row stays inside its 300 pixels.
    float line_height = first.height;
    float bottom = 0;
    for (const auto& word : words) {
        // 310 is the box's left edge, 10, plus its width of 300, with a small margin for float
        // rounding.
        EXPECT_LE(word.layout().bounds.right(), 310.01f);
        bottom = std::max(bottom, word.layout().bounds.bottom());
    }
    EXPECT_GT(bottom, 10 + 2 * line_height - 0.01f) << "forty words need more than one line";
    // The bottom lies a whole number of line heights below the top, so lines stack with no gap:
    // three lines of height h would end at 10 + 3h.
    EXPECT_FLOAT_EQ(std::fmod(bottom - 10, line_height), 0.0f);
    // The row's own height is exactly the height of its wrapped words.
    EXPECT_EQ(shown.row().layout().bounds.height, bottom - 10);
}

TEST(NewsTextRow, WhitespaceOnlyGivesAnEmptyRow)
{
    ShownText shown(" \n\t ");
    EXPECT_TRUE(shown.row().child_elements().empty());
    // A row with no words takes no height at all.
    EXPECT_EQ(shown.row().layout().bounds.height, 0.0f);
}

TEST(NewsTextRow, ALinkLabelOfTwoWordsOpensOneAddressFromBoth)
{
    ShownText shown("[two words](https://a.b/c)");
    // A two-word label gives two link words, with ids 1 and 2, both opening the same address.
    EXPECT_EQ(shown.words(), (std::vector<std::string> { "two", "words" }));
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 1)));
    EXPECT_TRUE(shown.screen.click(ui::ElementId("news-link", 2)));
    EXPECT_EQ(shown.screen.app().opened_urls(), (std::vector<std::string> { "https://a.b/c", "https://a.b/c" }));
    // The link colour is drawn: some pixel of the first word is light blue.
    auto box = shown.screen.bounds(ui::ElementId("news-link", 1)).value();
    // A pixel counts as light blue when blue is above 200, red is below 160 and blue exceeds red
    // by more than 60.
    EXPECT_TRUE(test::any_pixel(shown.screen, box, [](ui::Color c) { return c.b > 200 && c.r < 160 && c.b > c.r + 60; }));
}

} // namespace
