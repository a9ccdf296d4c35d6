/*
 * Validates, repairs, decodes and encodes UTF-8, trims ASCII or Unicode white space, cuts text
 * short on a sequence boundary, and converts between bytes and hexadecimal text. The UTF-8
 * functions share one rule, sequence_length, so validation, repair and decoding accept exactly the
 * same sequences. The hexadecimal functions share hex_digit in the same way. Each function is pure
 * and keeps no state between calls.
 */
#include "sys/text.hpp"

namespace vexmor::sys {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is ill-formed.
size_t sequence_length(std::string_view bytes)
{
    // Callers pass a non-empty view, so byte(0) is in range; later bytes are read only after the
    // size check.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Raising the second byte's floor to 0xA0 after 0xE0 rejects overlong forms, and capping
        // it at 0x9F after 0xED rejects UTF-16 surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise 0xF0 needs at least 0x90 (no overlong form), and 0xF4 allows at most 0x8F, so
        // nothing past U+10FFFF gets through.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is ill-formed: a lone 0xE2 returns 0.
    if (bytes.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// The value of a hexadecimal digit, or -1.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        size_t length = sequence_length(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t length = sequence_length(bytes);
        // One replacement per rejected byte: the truncated E2 82 becomes two U+FFFD, since 0x82
        // alone is not a lead.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::size_t white_space_at(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return 0;
    // Past the end the lambda yields 0, which matches no pattern below, so a multi-byte character
    // truncated at the end counts as no white space.
    auto byte = [&](std::size_t i) { return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0; };
    unsigned char lead = byte(0);
    // Covers space plus tab, line feed, vertical tab, form feed and carriage return.
    if (lead == ' ' || (lead >= '\t' && lead <= '\r'))
        return 1;
    if (lead == 0xC2)
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0; // U+0085, U+00A0
    if (lead == 0xE1)
        return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0; // U+1680
    if (lead == 0xE2 && byte(1) == 0x80) {
        unsigned char last = byte(2);
        // U+2000 to U+200A, U+2028, U+2029, U+202F
        return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
    }
    if (lead == 0xE2)
        return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0; // U+205F
    if (lead == 0xE3)
        return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0; // U+3000
    return 0;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (std::size_t n = white_space_at(text, start))
        start += n;
    // Starting end at start makes all-white-space input give an empty view.
    std::size_t end = start;
    // Non-space bytes advance one at a time; continuation bytes never equal a lead tested in
    // white_space_at, so no match starts mid-character.
    for (std::size_t pos = start; pos < text.size();) {
        if (std::size_t n = white_space_at(text, pos)) {
            pos += n;
        } else {
            ++pos;
            end = pos;
        }
    }
    return text.substr(start, end - start);
}

std::u32string to_code_points(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t length = sequence_length(bytes);
        if (length == 0) {
            out += U'\uFFFD';
            bytes.remove_prefix(1);
            continue;
        }
        auto lead = static_cast<unsigned char>(bytes[0]);
        // The lead's payload bits are shifted up by six for each continuation byte: C3 A9 gives 3,
        // then (3 << 6) | 0x29 = U+00E9.
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
        out += c;
        bytes.remove_prefix(length);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string excerpt(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // If the byte at the limit continues a sequence, the partial sequence is dropped: with limit 5
    // and "abcd" followed by C3 A9, end backs up to 4.
    size_t end = limit;
    // Back up over continuation bytes to the start of the sequence the limit falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

std::string_view trim(std::string_view text)
{
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    auto first = text.find_first_not_of(SPACE);
    // Empty or all-space input gives an empty view.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(SPACE);
    return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    // Bytes of 0x80 and above are left alone, so UTF-8 text passes through with only its ASCII
    // letters lowered.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lower_hex(std::string_view bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // The high nibble comes first: byte 0x7F gives "7f".
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
    return out;
}

std::optional<std::string> decode_hex(std::string_view text)
{
    // An odd count cannot pair into bytes and is refused before anything is decoded.
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Example: "7F" gives 7 * 16 + 15 = 127.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

bool is_hex(std::string_view text)
{
    // An empty string passes, as it does for is_lower_hex.
    for (char c : text)
        if (hex_digit(c) < 0)
            return false;
    return true;
}

bool is_lower_hex(std::string_view text)
{
    for (char c : text)
        if (hex_digit(c) < 0 || (c >= 'A' && c <= 'F'))
            return false;
    return true;
}

} // namespace vexmor::sys
