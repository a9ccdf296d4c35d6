// Lines of text broken at a width by the text layer: a word far wider than its line is broken
// between character clusters, each line as full as the width allows and no character lost, at a
// cost in shaping that follows the word's length rather than its square.

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
} // namespace vexmor::ui
