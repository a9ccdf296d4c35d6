// Lines of text broken at a width by the text layer: a word far wider than its line is broken
// between character clusters, each line as full as the width allows and no character lost, at a
// cost in shaping that follows the word's length rather than its square.

#include <gtest/gtest.h>

#include <SDL2/SDL_surface.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/long_word.hpp"
#include "ui/layout.hpp"
#include "ui/offscreen.hpp"
#include "ui/text.hpp"
#include "ui/text_runs.hpp"

namespace vexmor::ui {
namespace {

std::string repeated(std::string_view unit, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// What lines keep of a text: all of it but the spaces they break at.
std::string without_spaces(std::string_view text)
{
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != ' '; });
    return out;
}

TEST(UiTextLines, AWordFarWiderThanItsLineIsBrokenAtTheWidthWithEveryCharacterKept)
{
    struct Case {
        const char* name;
        std::string text;
        FontSpec spec;
        float width;
    };
    const std::string word = test::long_word(100'000);
    const Case cases[] = {
        { "100,000 letters alone, bold", word, { DEFAULT_FONT_FAMILY, 17, 700 }, 522 },
        { "100,000 letters between words", "Before the word, " + word + " and after it.", { DEFAULT_FONT_FAMILY, 13, 400 }, 550 },
        { "20,000 letters with a combining accent each", repeated("e\u0301", 20'000), { DEFAULT_FONT_FAMILY, 16, 400 }, 300 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen screen({ 40, 40 });
        TextSystem& text = screen.app().text_system();
        const std::uint64_t before = text.work().measured_bytes;
        auto shape = text.shape(c.text, c.spec, 1, c.width, WhiteSpace::Normal);
        const std::uint64_t cost = text.work().measured_bytes - before;
        ASSERT_GT(shape->lines.size(), 100u);
        std::string joined;
        for (std::size_t i = 0; i < shape->lines.size(); ++i) {
            const TextLine& line = shape->lines[i];
            std::string_view shown = std::string_view(shape->text).substr(line.start, line.length);
            ASSERT_LE(line.width, c.width + 0.01f) << "line " << i << ": " << shown;
            ASSERT_EQ(line.width, text.measure(shown, c.spec, 1)) << "line " << i;
            joined += shown;
            // A line that ends inside a word holds as much of it as fits: one cluster more
            // would not.
            if (i + 1 < shape->lines.size() && shape->lines[i + 1].start == line.start + line.length) {
                std::size_t with_next = cluster_end(shape->text, line.start + line.length) - line.start;
                ASSERT_GT(text.measure(std::string_view(shape->text).substr(line.start, with_next), c.spec, 1), c.width) << "line " << i;
            }
        }
        EXPECT_EQ(without_spaces(joined), without_spaces(c.text));
        // Measured once whole, and each line a few times while its end is searched for: were
        // the rest of the word measured again for every line, this would be hundreds of times
        // the text.
        EXPECT_LE(cost, 12 * c.text.size());
    }
}


// Every width a cut one-line text can be laid out at: what the line says it measures is what
// its text measures and what is drawn, and it stays within the width. A cut can leave as many
// bytes as the line had (the three of "…" for three characters), which once kept the whole
// line's width on the cut text, so that the layout took the cut for a fit and drew it whole.
TEST(UiTextLines, ACutLineMeasuresWhatItShowsAndWhatIsDrawnAtEveryWidth)
{
    struct Case {
        const char* name;
        std::string text;
        FontSpec spec;
    };
    const Case cases[] = {
        { "the primary button's label", "Download Vexmor 1.2.0", { DEFAULT_FONT_FAMILY, 13, 700 } },
        { "a long version", "Download Vexmor 1.2.0.2026121800.4711.99999", { DEFAULT_FONT_FAMILY, 13, 700 } },
        { "the status line", "Ready to download & play Vexmor", { DEFAULT_FONT_FAMILY, 12, 400 } },
        { "multi-byte letters", "\u65e5\u672c\u8a9e\u306e\u306a\u307e\u3048 r\u00e9sum\u00e9", { DEFAULT_FONT_FAMILY, 12, 400 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (float scale : { 1.0f, 2.0f }) {
            Offscreen screen({ 40, 40 }, scale);
            TextSystem& text = screen.app().text_system();
            const float whole = text.measure(c.text, c.spec, scale);
            const float ellipsis = text.measure("\u2026", c.spec, scale);
            int cuts = 0;
            for (float width = std::ceil(ellipsis) + 1; width <= whole + 2; ++width) {
                auto shape = text.shape(c.text, c.spec, scale, width, WhiteSpace::NoWrap, TextFit { .ellipsis = true });
                ASSERT_EQ(shape->lines.size(), 1u) << width;
                const TextLine& line = shape->lines[0];
                const std::string shown = shape->text.substr(line.start, line.length);
                EXPECT_EQ(line.width, text.measure(shown, c.spec, scale)) << width << ": \"" << shown << "\"";
                EXPECT_EQ(shape->width, line.width) << width;
                EXPECT_LE(line.width, width) << width << ": \"" << shown << "\"";
                EXPECT_EQ(shown == c.text, whole <= width) << width << ": \"" << shown << "\"";
                LineImage image = text.render_line(shown, c.spec, scale);
                ASSERT_NE(image.surface, nullptr) << width;
                EXPECT_EQ(float(image.surface->w), line.width * scale) << width << ": \"" << shown << "\"";
                cuts += shown != c.text && shown.size() == c.text.size();
            }
            if (scale == 1 && std::string(c.name) != "multi-byte letters") {
                EXPECT_GT(cuts, 0) << "no width cut the text to its own length in bytes, the case the test is for";
            }
        }
    }
}

// A text drawn on one line stays on one whatever line separators it holds, each shown as a
// space (a carriage return and the line feed after it as one), measured, cut and drawn as that
// line; the text itself is what the shape is found by again. Wrapped text still breaks at a
// line feed.
TEST(UiTextLines, AOneLineTextShowsItsLineSeparatorsAsSpaces)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        { "line feed", "Alex\nSmith", "Alex Smith" },
        { "carriage return", "Alex\rSmith", "Alex Smith" },
        { "carriage return and line feed", "Alex\r\nSmith", "Alex Smith" },
        { "vertical tab and form feed", "Alex\vvan\fSmith", "Alex van Smith" },
        { "next line, U+0085", "Alex\u0085Smith", "Alex Smith" },
        { "line separator, U+2028", "Alex\u2028Smith", "Alex Smith" },
        { "paragraph separator, U+2029", "Alex\u2029Smith", "Alex Smith" },
        // A line's trailing blanks take no room, as anywhere.
        { "several, at both ends", "\n\nAlex\n\u2028Smith\r", "  Alex  Smith" },
        { "look-alikes stay", "Alex\u2027Smith\u00a0\u0084", "Alex\u2027Smith\u00a0\u0084" },
    };
    const FontSpec spec { DEFAULT_FONT_FAMILY, 12, 400 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen screen({ 40, 40 });
        TextSystem& text = screen.app().text_system();
        const float width = text.measure(c.shown, spec, 1);
        for (float room : { 1000.0f, width - 1 }) {
            auto shape = text.shape(c.text, spec, 1, room, WhiteSpace::NoWrap, TextFit { .ellipsis = true });
            ASSERT_EQ(shape->lines.size(), 1u) << room;
            const std::string shown = shape->text.substr(shape->lines[0].start, shape->lines[0].length);
            if (room > width) {
                EXPECT_EQ(shown, c.shown);
                EXPECT_EQ(shape->lines[0].width, width);
            } else {
                EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
                EXPECT_TRUE(c.shown.starts_with(shown.substr(0, shown.size() - 3))) << shown;
                EXPECT_LE(shape->lines[0].width, room) << shown;
            }
            EXPECT_EQ(text.shape(c.text, spec, 1, room, WhiteSpace::NoWrap, TextFit { .ellipsis = true }), shape)
                << "the text asked for finds its shape again";
        }
        auto plain = text.shape(c.text, spec, 1, 1000, WhiteSpace::NoWrap);
        ASSERT_EQ(plain->lines.size(), 1u);
        EXPECT_EQ(plain->text.substr(plain->lines[0].start, plain->lines[0].length), c.shown);
    }

    Offscreen screen({ 40, 40 });
    TextSystem& text = screen.app().text_system();
    for (const std::string wrapped : { "Alex\nSmith", "Alex\nvan Smith" }) {
        auto shape = text.shape(wrapped, spec, 1, 1000, WhiteSpace::Normal);
        ASSERT_EQ(shape->lines.size(), 2u) << wrapped;
        EXPECT_EQ(shape->text.substr(shape->lines[0].start, shape->lines[0].length), "Alex");
    }
}

// A wrapped text of more lines than it may have, whose giving part (a folder's path) gives way
// in its middle: the part keeps as much of its start and its end as leaves the text within its
// lines, about half of each, and what follows the part stays whole. When even the part's
// removal is not enough, the text is shortened from its end.
TEST(UiTextLines, APartThatGivesWayInItsMiddleKeepsItsStartAndItsEnd)
{
    const FontSpec spec { DEFAULT_FONT_FAMILY, 13, 400 };
    std::string path = "/home/ada";
    for (int i = 0; path.size() < 400; ++i)
        path += "/folder-" + std::to_string(i);
    path += "/vexmor";
    const std::string before = "kept ";
    const std::string after = ": it also holds notes.txt, which the launcher did not make";
    struct Case {
        const char* name;
        std::string part;
        std::string after; // what follows the part
        std::uint32_t lines;
        bool part_stays; // whether only the part gives way
    };
    const std::string longer = after + after + after;
    const Case cases[] = {
        { "a long path", path, after, 3, true },
        { "what follows the part needs more lines than there are", path, longer, 1, false },
        { "a path of multi-byte names", "/home/\u65e5\u672c\u8a9e" + repeated("/\u00e9t\u00e9", 80), after, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen screen({ 40, 40 });
        TextSystem& text = screen.app().text_system();
        const std::string whole = before + c.part + c.after;
        const std::size_t to = before.size() + c.part.size();
        TextFit fit { .max_lines = c.lines, .give_from = std::uint32_t(before.size()), .give_to = std::uint32_t(to), .give_middle = true };
        auto shape = text.shape(whole, spec, 1, 472, WhiteSpace::Normal, fit);
        ASSERT_LE(shape->lines.size(), c.lines);
        ASSERT_GT(text.shape(whole, spec, 1, 472, WhiteSpace::Normal)->lines.size(), c.lines) << "the case needs no shortening";
        const std::string& shown = shape->text;
        const std::size_t cut = shown.find("\u2026");
        ASSERT_NE(cut, std::string::npos) << shown;
        for (const auto& line : shape->lines)
            EXPECT_LE(line.width, 472.0f);
        if (!c.part_stays) {
            EXPECT_EQ(cut + 3, shown.size()) << "shortened from the end: " << shown;
            EXPECT_TRUE(whole.starts_with(shown.substr(0, cut))) << shown;
            continue;
        }
        const std::string& part = c.part;
        ASSERT_TRUE(shown.starts_with(before)) << shown;
        ASSERT_TRUE(shown.ends_with(c.after)) << shown;
        const std::string head = shown.substr(before.size(), cut - before.size());
        const std::string tail = shown.substr(cut + 3, shown.size() - cut - 3 - c.after.size());
        EXPECT_TRUE(part.starts_with(head)) << head;
        EXPECT_TRUE(part.ends_with(tail)) << tail;
        EXPECT_GT(head.size(), 10u) << shown;
        EXPECT_GT(tail.size(), 10u) << shown;
        // About half from each end, counted in characters.
        auto characters = [](const std::string& t) { return std::count_if(t.begin(), t.end(), [](char b) { return (b & 0xC0) != 0x80; }); };
        EXPECT_LE(std::abs(characters(head) - characters(tail)), 1) << shown;
        // As much as fits: two characters more, one at each side, break into one line too many.
        std::size_t head_end = head.size() + 1;
        while (head_end < part.size() && (part[head_end] & 0xC0) == 0x80)
            ++head_end;
        std::size_t tail_start = part.size() - tail.size() - 1;
        while (tail_start > 0 && (part[tail_start] & 0xC0) == 0x80)
            --tail_start;
        std::string more = before + part.substr(0, head_end) + "\u2026" + part.substr(tail_start) + c.after;
        if (characters(part) > characters(head) + characters(tail) + 2) {
            EXPECT_GT(text.shape(more, spec, 1, 472, WhiteSpace::Normal)->lines.size(), c.lines) << "room for more: " << shown;
        }
    }
}
} // namespace
} // namespace vexmor::ui
