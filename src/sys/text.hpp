#pragma once
// Small text helpers. Thread-safe (pure functions).

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmor::sys {

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// ASCII white space removed at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);
// Byte length of the Unicode White_Space character that starts at `pos` (1 to 3 bytes), or 0
// when the text there is anything else (or `pos` is at the end).
[[nodiscard]] std::size_t white_space_at(std::string_view text, std::size_t pos);
// Unicode White_Space removed at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// ASCII letters lowered.
[[nodiscard]] std::string ascii_lower(std::string_view text);

} // namespace vexmor::sys
