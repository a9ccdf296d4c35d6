#pragma once
// Small text helpers. Thread-safe (pure functions).

#include <string>
#include <string_view>

namespace vexmor::sys {

// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);
// ASCII white space removed at both ends.
[[nodiscard]] std::string_view trim(std::string_view text);
// ASCII letters lowered.
[[nodiscard]] std::string ascii_lower(std::string_view text);

} // namespace vexmor::sys
