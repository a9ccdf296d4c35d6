/*
 * Table-driven checks of three launcher card helpers: the card's height for each login state,
 * where the card is placed in a window, and how a failure message is split into at most two lines.
 */
#include <gtest/gtest.h>

#include "launcher/card_layout.hpp"

using namespace vexmor;
using launcher::LoginState;

TEST(CardHeight, FollowsTheLoginState)
{
    struct Case {
        const char* name;
        LoginState state;
        bool picker_open;
        std::size_t accounts;
        float height;
    };
    // With the picker open, height stays 273 up to 2 accounts and then grows 22 per account (3
    // gives 282, 5 gives 326). Busy ignores the picker, and a value outside the enum falls back to
    // the New height.
    const Case cases[] = {
        { "new", LoginState::New, false, 0, 184 },
        { "existing", LoginState::Existing, false, 3, 273 },
        { "existing, picker open, 1 account", LoginState::Existing, true, 1, 273 },
        { "existing, picker open, 2 accounts", LoginState::Existing, true, 2, 273 },
        { "existing, picker open, 3 accounts", LoginState::Existing, true, 3, 282 },
        { "existing, picker open, 5 accounts", LoginState::Existing, true, 5, 326 },
        { "existing, picker open, no account", LoginState::Existing, true, 0, 273 },
        { "busy", LoginState::Busy, false, 0, 206 },
        { "busy ignores the picker", LoginState::Busy, true, 5, 206 },
        { "failed", LoginState::Failed, false, 0, 227 },
        { "unknown value is new", static_cast<LoginState>(7), false, 0, 184 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::card_height(c.state, c.picker_open, c.accounts), c.height) << c.name;
}

TEST(CardPlace, CentresRoundingDown)
{
    struct Case {
        float w, h, card_h, x, y;
    };
    // The expected places fit a card 380 wide. (882 - 380) / 2 = 251 and (536 - 184) / 2 = 176;
    // 883 gives 251.5, rounded down to 251; (300 - 273) / 2 = 13.5 gives 13. A card taller than
    // the window gets a negative y, so its top is off screen.
    const Case cases[] = {
        { 882, 536, 184, 251, 176 },
        { 883, 536, 273, 251, 131 },
        { 420, 300, 273, 20, 13 },
        { 420, 300, 326, 20, -13 },
    };
    for (const auto& c : cases) {
        auto place = launcher::card_place(c.w, c.h, c.card_h);
        EXPECT_EQ(place.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(place.y, c.y) << c.w << "x" << c.h;
    }
}

TEST(CardFailureLines, ShowsAtMostTwoLinesWithoutCarriageReturns)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* error;
        Lines lines;
    };
    // Only a carriage return directly before a line feed is dropped, and a lone one at the end is
    // kept. An empty error gives the fixed two-line default, and a trailing line feed still makes
    // an empty second line.
    const Case cases[] = {
        { "empty gives the default", "", { "Sorry, but we couldn't connect to our servers.", "Please make sure that you are online." } },
        { "one line", "Xbox Live says no", { "Xbox Live says no" } },
        { "three lines keep two", "a\nb\nc", { "a", "b" } },
        { "carriage return before line feed", "a\r\nb\r\nc", { "a", "b" } },
        { "carriage return at the very end stays", "a\nb\r", { "a", "b\r" } },
        { "trailing line feed gives an empty second line", "a\n", { "a", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::failure_lines(c.error), c.lines) << c.name;
}
