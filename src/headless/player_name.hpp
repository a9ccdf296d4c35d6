#pragma once
// A player's name as the windows show it. The game services' names are at most 16
// characters, but a profile answer may carry a name of megabytes, and laying out or drawing
// such a name costs its whole length: in text shaping on every frame, and in the nametag's
// picture, which is as wide as the name. What is laid out and drawn of a name is therefore
// bounded: a name of at most SHOWN_CHARACTERS characters (code points) is shown as it is, and
// a longer one as its first SHOWN_CHARACTERS - 1 characters followed by an ellipsis. The
// stored name is never changed. Thread-safe (pure functions).

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmor::player_name {

inline constexpr std::size_t SHOWN_CHARACTERS = 32;
inline constexpr std::string_view ELLIPSIS = "\u2026";
// The game font's sheet has no "…": the nametag ends a cut name in three full stops.
inline constexpr std::string_view GAME_FONT_ELLIPSIS = "...";

// The name whole when it has at most SHOWN_CHARACTERS characters, else the prefix of whole
// UTF-8 sequences that holds SHOWN_CHARACTERS - 1 of them, then `ellipsis`. A character is a
// byte and the continuation bytes after it, at most four bytes in all: stray continuation
// bytes count as characters of their own, and a cut never falls inside a well-formed
// sequence. Reads at most about 4 x SHOWN_CHARACTERS bytes of the name.
[[nodiscard]] std::string shown(std::string_view name, std::string_view ellipsis = ELLIPSIS);

} // namespace vexmor::player_name
