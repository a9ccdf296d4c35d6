/*
 * Checks the text helpers: hex decoding and lowercase hex encoding, UTF-8 converted to code points
 * and back with U+FFFD for ill-formed bytes, excerpts cut to a byte limit at character boundaries,
 * and Unicode white space found and trimmed.
 */
#include <gtest/gtest.h>

#include "sys/text.hpp"

using namespace vexmor;

TEST(Hex, DecodesPairsAndLowersBytes)
{
    EXPECT_EQ(sys::decode_hex("00aB0f"), std::string("\x00\xab\x0f", 3));
    // An odd-length input and a non-hex digit both give an empty result, not a partial decode.
    EXPECT_FALSE(sys::decode_hex("0"));
    EXPECT_FALSE(sys::decode_hex("0x"));
    // Encoding always writes lowercase, so the bytes decoded from "00aB0f" come back as "00ab0f".
    EXPECT_EQ(sys::lower_hex(std::string("\x00\xab\x0f", 3)), "00ab0f");
    EXPECT_TRUE(sys::is_hex("09afAF"));
    EXPECT_FALSE(sys::is_hex("0g"));
    EXPECT_TRUE(sys::is_lower_hex("09af"));
    EXPECT_FALSE(sys::is_lower_hex("09aF"));
}

TEST(Utf8, CodePointsRoundTripAndIllFormedBytesBecomeReplacements)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u32string points = sys::to_code_points(text);
    EXPECT_EQ(points, std::u32string(U"a\u00E9\u20AC\U0001F600"));
    std::string back;
    for (char32_t c : points)
        sys::append_utf8(back, c);
    EXPECT_EQ(back, text);
    // A byte that cannot start a sequence becomes one U+FFFD, and decoding resumes at the next
    // byte.
    EXPECT_EQ(sys::to_code_points("a\xFF" "b"), std::u32string(U"a\uFFFDb"));
}

TEST(Excerpt, CutsLongTextBetweenWholeCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        { "short text stays whole", "abc", 3, "abc" },
        { "long text is cut and marked", "abcdef", 4, "abcd\u2026" },
        { "a cut inside a character backs up to its start", "ab\u00E9", 3, "ab\u2026" },
        { "a cut after a character keeps it", "ab\u00E9z", 4, "ab\u00E9\u2026" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::excerpt(c.text, c.limit), c.expected) << c.name;
}

TEST(WhiteSpace, UnicodeWhiteSpaceIsFoundAndTrimmed)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t length; // of the white space at the start
    };
    const Case cases[] = {
        { "space", " x", 1 },
        { "tab to carriage return", "\t\n\v\f\r", 1 },
        { "next line U+0085", "\xC2\x85", 2 },
        { "no-break space U+00A0", "\xC2\xA0", 2 },
        { "ogham space U+1680", "\xE1\x9A\x80", 3 },
        { "en quad U+2000", "\xE2\x80\x80", 3 },
        { "hair space U+200A", "\xE2\x80\x8A", 3 },
        { "line separator U+2028", "\xE2\x80\xA8", 3 },
        { "narrow no-break space U+202F", "\xE2\x80\xAF", 3 },
        { "medium mathematical space U+205F", "\xE2\x81\x9F", 3 },
        { "ideographic space U+3000", "\xE3\x80\x80", 3 },
        { "zero width space U+200B is not white space", "\xE2\x80\x8B", 0 },
        { "e acute", "\xC3\xA9", 0 },
        { "cut short", "\xE2\x80", 0 },
        { "empty", "", 0 },
    };
    // The result is the byte length of the one white-space character at the offset. That is why
    // "\t\n\v\f\r" gives 1, and why a truncated sequence or an empty string gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(sys::white_space_at(c.text, 0), c.length) << c.name;
    // Both ends are trimmed of Unicode and ASCII white space, while the inner ASCII space is kept.
    EXPECT_EQ(sys::trim_white_space("\xE2\x80\x8A x y\xE2\x81\x9F\r\n"), "x y");
    EXPECT_EQ(sys::trim_white_space("\xC2\xA0\xE3\x80\x80"), "");
    EXPECT_EQ(sys::trim_white_space("caf\xC3\xA9"), "caf\xC3\xA9");
}
