#pragma once
// The sign-in card's geometry and texts that depend on the login state: pure functions, so
// that the view and its tests agree on one definition. Thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/state.hpp"

namespace vexmor::launcher {

inline constexpr float CARD_WIDTH = 380;
inline constexpr float PICKER_ROW_HEIGHT = 22;

// The card's height for a state; the open account picker grows it with the number of accounts.
[[nodiscard]] float card_height(LoginState state, bool picker_open, std::size_t accounts);

struct CardPlace {
    float x;
    float y;
};
// The card centred in the window, rounded down.
[[nodiscard]] CardPlace card_place(float window_width, float window_height, float card_height);

// The default failure text when a sign-in failed without one.
inline constexpr std::string_view DEFAULT_FAILURE_TEXT
    = "Sorry, but we couldn't connect to our servers.\nPlease make sure that you are online.";
// The failure text split at line feeds, a carriage return before a line feed dropped; the card
// shows at most the first two lines.
[[nodiscard]] std::vector<std::string> failure_lines(std::string_view error);

// The top of the "Microsoft Login" button inside the card.
[[nodiscard]] float microsoft_button_top(LoginState state);

} // namespace vexmor::launcher
