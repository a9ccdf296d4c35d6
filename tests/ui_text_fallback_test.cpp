// Text in scripts and symbols that the family's own font lacks: every character drawn in an
// installed font that has it, right-to-left runs in their order, and lines measured as they
// are drawn; the bidirectional levels and run order the runs follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "ui/app.hpp"
#include "ui/offscreen.hpp"
#include "ui/text_libraries.hpp"
#include "ui/text_runs.hpp"

namespace vexmor::ui {
namespace {

constexpr float TEXT_SIZE = 16;
const FontSpec SPEC { "Helvetica Neue", TEXT_SIZE, 400 };

std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        DecodedChar c = decode_utf8_at(text, i);
        out.push_back(c.code_point);
        i += c.length;
    }
    return out;
}

// The pixels of one line of text drawn white on black at the top left of a 400 x 40 window.
std::vector<Color> drawn(Offscreen& screen, const std::string& text)
{
    screen.show([&](Window&, App&) {
        return div().size_full().font_family(SPEC.family).text_size(TEXT_SIZE).text_color(WHITE).child(
            div().at(4, 4).size(392, 32).whitespace_nowrap().line_height(32).child(text));
    });
    std::vector<Color> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            pixels.push_back(screen.window().pixel(x, y));
    return pixels;
}

int lit(const std::vector<Color>& pixels)
{
    return int(std::count_if(pixels.begin(), pixels.end(), [](Color c) { return c.r > 100; }));
}

// A code point no font has: what a box (the font's missing glyph) looks like.
std::string boxes(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += "\u0378";
    return out;
}

struct ScriptCase {
    const char* name;
    std::string first;
    std::string second; // as many characters as `first`, other ones
};

TEST(UiTextFallback, EveryScriptDrawsItsOwnGlyphsAndNoBoxes)
{
    const ScriptCase cases[] = {
        { "Arabic", "سلام عليكم", "تحديث جديد" },
        { "Chinese", "游戏更新已发布", "新闻标题很重要" },
        { "Japanese", "ゲームを更新しました", "ニュースをよみます。" },
        { "symbols", "✓ ✔ ★ ☆ ♥", "✗ ✘ ☀ ☂ ♣" },
        { "emoji", "🙂🎮🚀", "😀🔥🎉" },
        { "mixed", "Vexmor 1.2 ✓ 更新 سلام", "Update 3.4 ✗ 新闻 جديد" },
    };
    Offscreen screen({ 400, 40 }, 1, BLACK);
    TextSystem& text = screen.app().text_system();
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(code_points(c.first).size(), code_points(c.second).size());
        for (const std::string& line : { c.first, c.second }) {
            std::vector<TextRun> runs = text.runs(line, SPEC, 1);
            ASSERT_FALSE(runs.empty());
            for (const TextRun& run : runs) {
                for (char32_t cp : code_points(std::string_view(line).substr(run.start, run.length))) {
                    if (bidi_class_of(cp) != BidiClass::Mark) {
                        EXPECT_TRUE(ui::text_libraries().TTF_GlyphIsProvided32(run.font, cp)) << "U+" << std::hex << std::uint32_t(cp) << " has no glyph in its run's font";
                    }
                }
            }
        }
        std::vector<Color> first = drawn(screen, c.first);
        std::vector<Color> second = drawn(screen, c.second);
        std::vector<Color> missing = drawn(screen, boxes(code_points(c.first).size()));
        EXPECT_GT(lit(first), 30);
        EXPECT_GT(lit(second), 30);
        EXPECT_NE(first, second) << "two texts draw the same pixels";
        EXPECT_NE(first, missing) << "the text is drawn as boxes";
        EXPECT_NE(second, missing) << "the text is drawn as boxes";
    }
}

TEST(UiTextFallback, TextTheFontCoversIsOneRunInIt)
{
    Offscreen screen({ 40, 40 });
    TextSystem& text = screen.app().text_system();
    TTF_Font* own = text.font(SPEC, 1);
    for (std::string line : { "Sign in to play Vexmor", "Café déjà vu, naïve Größe" }) {
        std::vector<TextRun> runs = text.runs(line, SPEC, 1);
        ASSERT_EQ(runs.size(), 1u) << line;
        EXPECT_EQ(runs[0].font, own);
        EXPECT_EQ(runs[0].length, line.size());
        EXPECT_FALSE(runs[0].right_to_left);
    }
}

TEST(UiTextFallback, RightToLeftRunsAreShapedJoinedAndPlacedInTheirOrder)
{
    Offscreen screen({ 40, 40 });
    TextSystem& text = screen.app().text_system();
    // Joined, a word is narrower than its letters kept apart by zero-width non-joiners.
    std::string word = "سلام";
    std::string apart = "س\u200Cل\u200Cا\u200Cم";
    EXPECT_LT(text.measure(word, SPEC, 1), text.measure(apart, SPEC, 1) - 2);
    // Read from the right: in "اب" the alef, the one tall letter, is drawn right of the beh.
    LineImage pair = text.render_line("اب", SPEC, 1);
    ASSERT_TRUE(pair.surface);
    int tall_left = pair.surface->w;
    int tall_right = -1;
    const int ascent_rows = (ui::text_libraries().TTF_FontAscent(text.font(SPEC, 1)) - pair.top) / 2;
    for (int y = 0; y < ascent_rows; ++y)
        for (int x = 0; x < pair.surface->w; ++x)
            if (static_cast<const std::uint32_t*>(pair.surface->pixels)[y * pair.surface->pitch / 4 + x] >> 24 > 128) {
                tall_left = std::min(tall_left, x);
                tall_right = std::max(tall_right, x);
            }
    ASSERT_GE(tall_right, 0);
    EXPECT_GT(tall_left, pair.surface->w / 2) << "the alef is drawn on the left";

    struct OrderCase {
        std::string line;
        std::vector<std::string> drawn; // the runs from left to right, spaces trimmed
        std::vector<bool> right_to_left;
    };
    const OrderCase cases[] = {
        { "Vexmor سلام", { "Vexmor", "سلام" }, { false, true } },
        { "سلام Vexmor", { "Vexmor", "سلام" }, { false, true } },
        { "سلام 123", { "123", "سلام" }, { false, true } },
        { "سلام عليكم", { "سلام عليكم" }, { true } },
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<TextRun> runs = text.runs(c.line, SPEC, 1);
        std::vector<std::string> pieces;
        std::vector<bool> directions;
        for (const TextRun& run : runs) {
            std::string piece = c.line.substr(run.start, run.length);
            while (!piece.empty() && piece.back() == ' ')
                piece.pop_back();
            while (!piece.empty() && piece.front() == ' ')
                piece.erase(0, 1);
            if (piece.empty())
                continue;
            pieces.push_back(piece);
            directions.push_back(run.right_to_left);
            if (run.right_to_left) {
                EXPECT_STREQ(run.script, "Arab");
            }
        }
        EXPECT_EQ(pieces, c.drawn);
        EXPECT_EQ(directions, c.right_to_left);
    }
}

TEST(UiTextFallback, MixedLatinAndCjkWrapsAtTheWidthsMeasureGivesAndDrawsThem)
{
    Offscreen screen({ 240, 200 }, 1, BLACK);
    TextSystem& text = screen.app().text_system();
    const std::string news = "Vexmor 更新 已经 发布 of the new 游戏版本 today, ニュース を 読んで ✓ 🎮 please";
    constexpr float WIDTH = 160;
    auto shape = text.shape(news, SPEC, 1, WIDTH, WhiteSpace::Normal);
    ASSERT_GT(shape->lines.size(), 2u);
    for (const TextLine& line : shape->lines) {
        std::string_view piece = std::string_view(shape->text).substr(line.start, line.length);
        SCOPED_TRACE(std::string(piece));
        EXPECT_FLOAT_EQ(line.width, text.measure(piece, SPEC, 1));
        EXPECT_LE(line.width, WIDTH);
        // What is drawn is as wide as what is measured.
        LineImage image = text.render_line(piece, SPEC, 1);
        ASSERT_TRUE(image.surface);
        EXPECT_EQ(image.surface->w, int(line.width));
    }
    // Each line's next word would not have fitted on it.
    for (std::size_t i = 0; i + 1 < shape->lines.size(); ++i) {
        const TextLine& line = shape->lines[i];
        const TextLine& next = shape->lines[i + 1];
        std::string_view rest = std::string_view(shape->text).substr(next.start);
        std::size_t word = std::min(rest.find(' '), rest.size());
        std::string_view with_next = std::string_view(shape->text).substr(line.start, next.start - line.start + word);
        EXPECT_GT(text.measure(with_next, SPEC, 1), WIDTH) << with_next;
    }

    // Drawn, every line's ink stays within its measured width, and reaches near its end.
    screen.show([&](Window&, App&) {
        return div().size_full().font_family(SPEC.family).text_size(TEXT_SIZE).text_color(WHITE).child(
            div().at(0, 0).w(WIDTH).line_height(24).child(news));
    });
    for (std::size_t i = 0; i < shape->lines.size(); ++i) {
        int right = -1;
        for (int y = int(i) * 24; y < int(i + 1) * 24; ++y)
            for (int x = 0; x < 240; ++x)
                if (screen.window().pixel(x, y).r > 60)
                    right = std::max(right, x);
        EXPECT_LE(right, int(shape->lines[i].width) + 1) << "line " << i;
        EXPECT_GE(right, int(shape->lines[i].width) - 4) << "line " << i;
    }
}

// Chinese and Japanese put no spaces between words: a paragraph of them wraps between its
// characters, never leaving a closing mark at the start of a line or an opening one at the end.
TEST(UiTextFallback, TextWithoutSpacesInChineseOrJapaneseWrapsBetweenItsCharacters)
{
    Offscreen screen({ 40, 40 });
    TextSystem& text = screen.app().text_system();
    struct Case {
        const char* name;
        std::string paragraph;
    };
    const Case cases[] = {
        { "Chinese", "新版本已经发布，请更新游戏。服务器将在今晚维护两个小时，维护期间无法登录。感谢大家的耐心等待！" },
        { "Japanese", "新しいバージョンが公開されました。「今すぐ更新」を押してください。サーバーは今夜メンテナンスを行います。" },
        { "Korean without spaces", "새버전이출시되었습니다업데이트해주세요서버는오늘밤점검합니다" },
    };
    constexpr float WIDTH = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = text.shape(c.paragraph, SPEC, 1, WIDTH, WhiteSpace::Normal);
        ASSERT_GT(shape->lines.size(), 2u);
        std::string joined;
        for (const TextLine& line : shape->lines) {
            std::string_view piece = std::string_view(shape->text).substr(line.start, line.length);
            SCOPED_TRACE(std::string(piece));
            EXPECT_LE(line.width, WIDTH);
            ASSERT_FALSE(piece.empty());
            const std::vector<char32_t> characters = code_points(piece);
            for (char32_t closing : { U'，', U'。', U'！', U'」', U'ー' })
                EXPECT_NE(characters.front(), closing);
            EXPECT_NE(characters.back(), U'「');
            joined += piece;
        }
        EXPECT_EQ(joined, c.paragraph);
        // Each line is full: the next word (a character, with any mark that stays with it)
        // would not have fitted on it.
        for (std::size_t i = 0; i + 1 < shape->lines.size(); ++i) {
            const TextLine& line = shape->lines[i];
            const std::vector<char32_t> rest = code_points(std::string_view(shape->text).substr(shape->lines[i + 1].start));
            std::size_t word = 1;
            while (word < rest.size() && !breaks_between(rest[word - 1], rest[word]))
                ++word;
            std::string next_bytes;
            for (std::size_t at = shape->lines[i + 1].start; code_points(next_bytes).size() < word;)
                next_bytes += shape->text.substr(at + next_bytes.size(), decode_utf8_at(shape->text, at + next_bytes.size()).length);
            std::string with_next = std::string(std::string_view(shape->text).substr(line.start, line.length)) + next_bytes;
            EXPECT_GT(text.measure(with_next, SPEC, 1), WIDTH) << with_next;
        }
    }
}

TEST(UiTextFallback, ALongFallbackLineIsDrawnUpToItsClipOnly)
{
    Offscreen screen({ 40, 40 });
    TextSystem& text = screen.app().text_system();
    std::string line;
    for (int i = 0; i < 2000; ++i)
        line += "更新 ";
    std::string_view visible = text.visible_prefix(line, SPEC, 1, 200);
    EXPECT_GT(text.measure(visible, SPEC, 1), 200);
    EXPECT_LT(text.measure(visible, SPEC, 1), 240);
    EXPECT_EQ(line.compare(0, visible.size(), visible), 0);
}

TEST(UiTextFallback, AWordWiderThanItsLineBreaksBetweenCharacterClustersOnly)
{
    // Each word is far wider than the 80 px box: it goes over several lines, and no line
    // starts with a mark, a joiner's partner, a skin tone or the second half of a flag.
    struct Case {
        const char* name;
        std::string unit; // one cluster, repeated into the word
    };
    const Case cases[] = {
        { "letters with combining accents", "e\u0301" },
        { "two marks on a letter", "a\u0308\u0323" },
        { "flags", "\U0001F1EB\U0001F1F7" },
        { "a family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467" },
        { "a waving hand with a skin tone", "\U0001F44B\U0001F3FD" },
        { "a heart with its variation selector", "\u2764\uFE0F" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string word;
        for (int i = 0; i < 40; ++i)
            word += c.unit;
        Offscreen screen({ 200, 400 });
        screen.show([&](Window&, App&) {
            return div().size_full().font_family(SPEC.family).text_size(TEXT_SIZE).text_color(WHITE).child(
                div().id("box").at(0, 0).w(80).child(word));
        });
        const Element& text = screen.window().find("box")->child_elements().at(0);
        const TextShape& shape = *text.layout().text;
        ASSERT_GT(shape.lines.size(), 1u);
        std::string joined;
        for (const auto& line : shape.lines) {
            std::string shown = shape.text.substr(line.start, line.length);
            EXPECT_EQ(shown.size() % c.unit.size(), 0u) << "a line holds whole clusters: " << shown;
            EXPECT_TRUE(shown.starts_with(c.unit)) << shown;
            EXPECT_LE(line.width, 80.0f + 0.01f);
            joined += shown;
        }
        EXPECT_EQ(joined, word);
    }
}

TEST(UiTextRuns, LevelsAndVisualOrder)
{
    struct Case {
        std::string text;
        std::vector<std::uint8_t> levels;
    };
    const Case cases[] = {
        { "ab c", { 0, 0, 0, 0 } },
        { "a سل", { 0, 0, 1, 1 } },
        { "سل a", { 1, 1, 1, 2 } },
        { "سل 12", { 1, 1, 1, 2, 2 } },
        { "a 12", { 0, 0, 0, 0 } },
        { "سل، سل", { 1, 1, 1, 1, 1, 1 } },
        { "a ✓ b", { 0, 0, 0, 0, 0 } },
        { "e\u0301", { 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(embedding_levels(code_points(c.text)), c.levels) << c.text;

    EXPECT_EQ(visual_order({ 0, 1, 1, 0 }), (std::vector<std::size_t> { 0, 2, 1, 3 }));
    EXPECT_EQ(visual_order({ 1, 2, 1 }), (std::vector<std::size_t> { 2, 1, 0 }));
    EXPECT_EQ(visual_order({ 1, 2, 2, 1 }), (std::vector<std::size_t> { 3, 1, 2, 0 }));
    EXPECT_EQ(visual_order({ 0, 0 }), (std::vector<std::size_t> { 0, 1 }));

    struct Break {
        char32_t before;
        char32_t after;
        bool breaks;
    };
    const Break breaks[] = {
        { U'a', U'b', false },   // Latin breaks at spaces only
        { U'新', U'版', true },  // between two Han characters
        { U'a', U'新', true },   // and beside one
        { U'新', U'a', true },
        { U'の', U'カ', true },  // kana
        { U'새', U'버', true },  // Hangul
        { U'新', U'。', false }, // a full stop stays with what it ends
        { U'新', U'、', false },
        { U'新', U'」', false },
        { U'カ', U'ー', false }, // the prolonged sound mark and small kana too
        { U'キ', U'ャ', false },
        { U'「', U'新', false }, // an opening bracket stays with what it opens
        { U'。', U'新', true },
    };
    for (const Break& b : breaks)
        EXPECT_EQ(breaks_between(b.before, b.after), b.breaks) << std::uint32_t(b.before) << " " << std::uint32_t(b.after);
    EXPECT_FALSE(has_breaks_without_spaces("plain text, é and ✓"));
    EXPECT_TRUE(has_breaks_without_spaces("news: 新版本"));

    EXPECT_EQ(decode_utf8_at("\xE2\x9C\x93", 0).code_point, U'\u2713');
    EXPECT_EQ(decode_utf8_at("\xF0\x9F\x8E\xAE", 0).code_point, U'\U0001F3AE');
    EXPECT_EQ(decode_utf8_at("\xC0\x80", 0).code_point, U'\uFFFD'); // overlong
    EXPECT_EQ(decode_utf8_at("\xE2\x9C", 0).code_point, U'\uFFFD'); // cut short
}

} // namespace
} // namespace vexmor::ui
