/*
 * Pixel geometry and failure text of the sign-in card for each login state.
 */
#include "launcher/card_layout.hpp"

#include <algorithm>
#include <cmath>

namespace vexmor::launcher {

float card_height(LoginState state, bool picker_open, std::size_t accounts)
{
    switch (state) {
    case LoginState::Existing:
        // With the picker open, the height is 216 px plus 22 per account, never below the closed
        // 273: 5 accounts give 326, while 2 give 260, raised to 273.
        if (picker_open)
            return std::max(PICKER_ROW_HEIGHT * static_cast<float>(accounts) + 216, 273.0f);
        return 273;
    case LoginState::Busy:
        return 206;
    case LoginState::Failed:
        return 227;
    default:
        return 184;
    }
}

CardPlace card_place(float window_width, float window_height, float height)
{
    // An 800 by 600 window with a card 273 high places the card at (210, 163).
    return { std::floor((window_width - CARD_WIDTH) / 2), std::floor((window_height - height) / 2) };
}

std::vector<std::string> failure_lines(std::string_view error)
{
    if (error.empty())
        error = DEFAULT_FAILURE_TEXT;
    std::vector<std::string> lines;
    // Stops after two lines or at the last line: "a\r\nb\nc" yields "a" and "b", and "c" is
    // dropped.
    while (lines.size() < 2) {
        auto end = error.find('\n');
        auto line = error.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        error.remove_prefix(end + 1);
    }
    return lines;
}

float microsoft_button_top(LoginState state)
{
    switch (state) {
    case LoginState::Existing:
        return 223;
    case LoginState::Failed:
        return 177;
    default:
        return 134;
    }
}

} // namespace vexmor::launcher
