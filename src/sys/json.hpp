#pragma once
// JSON over nlohmann::ordered_json: objects keep the order in which keys were inserted, which
// request bodies and saved files rely on. Thread-safe (pure functions).

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/result.hpp"

namespace vexmor::sys {

using Json = nlohmann::ordered_json;

namespace json {

// How deep arrays and objects may nest in a document that is read. Copying, writing and
// comparing a value recurse once a level, so a document of a few hundred kilobytes nested a
// hundred thousand deep would overflow the stack of whatever touched it; every document the
// launcher reads nests fewer than ten levels.
inline constexpr std::size_t NESTING_LIMIT = 512;

// Parses a document; the failure reads "{} at line {} column {}" (the reader's description,
// then where it stopped). A document nested deeper than NESTING_LIMIT fails with "nested
// deeper than 512 levels at line {} column {}", where the level too many opens.
[[nodiscard]] Result<Json> parse(std::string_view text);

// Reads a document as far as it is valid JSON and keeps what was complete by then: the
// containers still open at the damage are closed where it starts, and a scalar only counts
// when it arrived whole (an object's key whose value was cut is missing). A file cut short (a
// crash mid-write on a file system that lost the data, or a careless hand edit) still yields
// every record written before the cut. Null when not even the first value began, and for a
// document nested deeper than NESTING_LIMIT: that is no damage, and nothing of it is kept.
// Never throws.
[[nodiscard]] Json salvage(std::string_view text);

// Compact and two-space-indented forms; invalid UTF-8 in strings is replaced, never thrown.
[[nodiscard]] std::string compact(const Json& value);
[[nodiscard]] std::string indented(const Json& value);

// A compact form for messages, safe for any value another party sent: containers deeper than
// EXCERPT_DEPTH levels read "[…]" or "{…}", strings are cut on whole characters, and the
// whole text stops with "…" once it passes `limit` bytes. Never recurses deeper than that.
inline constexpr std::size_t EXCERPT_DEPTH = 8;
[[nodiscard]] std::string excerpt(const Json& value, std::size_t limit = 300);

// Lookups that read a missing key, or a lookup on a non-object, as JSON null.
[[nodiscard]] const Json& member(const Json& value, std::string_view key);
// The member's string, or the empty text when it is missing or not a string.
[[nodiscard]] std::string string_or_empty(const Json& value, std::string_view key);
// The member as an unsigned integer, or 0 when it is missing, negative, fractional or not a number.
[[nodiscard]] std::uint64_t unsigned_or_zero(const Json& value, std::string_view key);

} // namespace json
} // namespace vexmor::sys
