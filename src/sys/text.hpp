#pragma once
// Small text helpers. Thread-safe (pure functions).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexmor::sys {

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// The code points of the bytes, every ill-formed sequence read as U+FFFD.
[[nodiscard]] std::u32string to_code_points(std::string_view bytes);
// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);
// At most `limit` bytes of the text, cut only between whole UTF-8 sequences, with "…" after a
// cut: for putting text that another party controls into a message of ours.
[[nodiscard]] std::string excerpt(std::string_view text, std::size_t limit);
// ASCII white space removed at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);
// Byte length of the Unicode White_Space character that starts at `pos` (1 to 3 bytes), or 0
// when the text there is anything else (or `pos` is at the end).
[[nodiscard]] std::size_t white_space_at(std::string_view text, std::size_t pos);
// Unicode White_Space removed at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// ASCII letters lowered.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Two lower-case hexadecimal digits per byte, in order.
[[nodiscard]] std::string lower_hex(std::string_view bytes);
// The bytes of an even number of hexadecimal digits (either case), or nothing.
[[nodiscard]] std::optional<std::string> decode_hex(std::string_view text);
// True when every character is a hexadecimal digit; `is_lower_hex` accepts only 0-9 and a-f.
[[nodiscard]] bool is_hex(std::string_view text);
[[nodiscard]] bool is_lower_hex(std::string_view text);

} // namespace vexmor::sys
