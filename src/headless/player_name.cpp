#include "headless/player_name.hpp"

namespace vexmor::player_name {

namespace {

// The end of the character that starts at `at` (see shown).
std::size_t character_end(std::string_view text, std::size_t at)
{
    std::size_t end = at + 1;
    while (end < text.size() && end - at < 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

} // namespace

std::string shown(std::string_view name, std::string_view ellipsis)
{
    std::size_t end = 0;
    std::size_t kept = 0; // the end of the characters a cut name keeps
    for (std::size_t count = 0; end < name.size(); ++count) {
        if (count == SHOWN_CHARACTERS) {
            std::string cut(name.substr(0, kept));
            cut += ellipsis;
            return cut;
        }
        end = character_end(name, end);
        if (count + 1 == SHOWN_CHARACTERS - 1)
            kept = end;
    }
    return std::string(name);
}

} // namespace vexmor::player_name
