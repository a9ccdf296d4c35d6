// What the windows lay out and draw of a player's name: names a service gives whole, longer
// ones cut between whole characters with an ellipsis.

#include <gtest/gtest.h>

#include <string>

#include "headless/player_name.hpp"

using namespace vexmor;

TEST(PlayerName, NamesOfUpTo32CharactersAreWholeLongerOnesCutBetweenCharacters)
{
    const std::string x31(31, 'x');
    std::string faces;
    for (int i = 0; i < 16; ++i)
        faces += "\U0001F600";
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        { "empty", "", "" },
        { "a service's name", "Notch", "Notch" },
        { "16 characters, the longest a service gives", "Sixteen_Letters1", "Sixteen_Letters1" },
        { "16 four-byte characters", faces, faces },
        { "32 characters", std::string(32, 'x'), std::string(32, 'x') },
        { "33 characters", std::string(33, 'x'), x31 + "\u2026" },
        { "300,000 characters", std::string(300'000, 'x'), x31 + "\u2026" },
        { "the cut falls after a two-byte character", std::string(30, 'x') + "\u00E9\u20AC\u20AC", std::string(30, 'x') + "\u00E9\u2026" },
        { "the cut falls before a three-byte character", x31 + "\u20AC\u20AC", x31 + "\u2026" },
        { "stray continuation bytes are characters of at most four bytes", std::string(200, '\x80'), std::string(124, '\x80') + "\u2026" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(player_name::shown(c.text), c.shown) << c.name;
    EXPECT_EQ(player_name::shown(std::string(40, 'x'), player_name::GAME_FONT_ELLIPSIS), x31 + "...");
}
