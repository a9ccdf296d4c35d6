#include <gtest/gtest.h>

#include "sys/text.hpp"

using namespace vexmor;

TEST(Hex, DecodesPairsAndLowersBytes)
{
    EXPECT_EQ(sys::decode_hex("00aB0f"), std::string("\x00\xab\x0f", 3));
    EXPECT_FALSE(sys::decode_hex("0"));
    EXPECT_FALSE(sys::decode_hex("0x"));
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
