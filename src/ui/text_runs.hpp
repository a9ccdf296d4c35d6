#pragma once
// The character-level rules the text layer splits a line by: UTF-8 decoding with byte
// offsets, each character's writing direction and script, and the visual order of the runs of
// a line (a reduced form of the Unicode bidirectional algorithm: strong left-to-right and
// right-to-left letters, numbers, neutrals between them, no explicit embeddings). Thread-safe
// (pure functions). Also where a line may break without a space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::ui {

struct DecodedChar {
    char32_t code_point = 0;
    std::uint32_t length = 1; // bytes; an ill-formed byte reads as U+FFFD of length 1
};
[[nodiscard]] DecodedChar decode_utf8_at(std::string_view text, std::size_t pos);

enum class BidiClass : std::uint8_t {
    Left,    // a strong left-to-right letter (Latin, Han, kana, ...)
    Right,   // a strong right-to-left letter (Arabic, Hebrew, Syriac, Thaana, N'Ko)
    Number,  // a digit: left to right inside, placed by the letters around it
    Neutral, // spaces, punctuation, symbols, emoji: they take the direction around them
    Mark,    // combining marks, joiners and variation selectors: they go with the character before
};
[[nodiscard]] BidiClass bidi_class_of(char32_t code_point);

// The ISO 15924 tag of the script HarfBuzz should shape the character with ("Arab", "Hani",
// ...), or "Zyyy" (common) for characters that belong to no one script.
[[nodiscard]] const char* script_of(char32_t code_point);

// Whether a line may break between these two characters, neither a space: where one of them
// is written without spaces between words (Han, kana, Hangul, CJK punctuation and full-width
// forms), except before closing punctuation and small kana and after opening punctuation, which
// stay with the character they belong to. Elsewhere lines break at spaces only.
[[nodiscard]] bool breaks_between(char32_t before, char32_t after);
// Whether a text holds any character that breaks_between lets a line break beside.
[[nodiscard]] bool has_breaks_without_spaces(std::string_view text);

// The bytes of the line separator at `pos`, 0 when there is none: a line feed, a carriage
// return (with the line feed after it, when there is one), a vertical tab, a form feed, U+0085,
// U+2028 or U+2029.
[[nodiscard]] std::size_t line_separator_at(std::string_view text, std::size_t pos);
// Whether a text holds a line separator.
[[nodiscard]] bool has_line_separator(std::string_view text);
// The text with each line separator a space: what a text drawn on one line shows.
[[nodiscard]] std::string on_one_line(std::string_view text);

// The end (a byte offset) of the character cluster that starts at `pos`, the smallest piece a
// word may be broken into: a character with the marks, joiners, variation selectors and skin
// tones that follow it, a character joined to the next one by U+200D, and a pair of
// regional indicators (one flag). A reduced form of Unicode's extended grapheme clusters.
[[nodiscard]] std::size_t cluster_end(std::string_view text, std::size_t pos);

// The embedding level of every character of a line (0, 1 or 2; odd levels run right to
// left): the base direction is the line's first strong letter's, left to right when it has
// none.
[[nodiscard]] std::vector<std::uint8_t> embedding_levels(const std::vector<char32_t>& line);

// The order in which runs with these levels (in logical order) are drawn from left to right:
// every maximal sequence at a level or higher is reversed, from the highest level down to the
// lowest odd one.
[[nodiscard]] std::vector<std::size_t> visual_order(const std::vector<std::uint8_t>& run_levels);

} // namespace vexmor::ui
