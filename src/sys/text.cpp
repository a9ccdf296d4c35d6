#include "sys/text.hpp"

namespace vexmor::sys {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is ill-formed.
size_t sequence_length(std::string_view bytes)
{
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
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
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
    auto byte = [&](std::size_t i) { return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0; };
    unsigned char lead = byte(0);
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
    std::size_t end = start;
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

std::string_view trim(std::string_view text)
{
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(SPACE);
    return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace vexmor::sys
