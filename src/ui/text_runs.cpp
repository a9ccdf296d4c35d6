#include "ui/text_runs.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <string>

namespace vexmor::ui {

DecodedChar decode_utf8_at(std::string_view text, std::size_t pos)
{
    constexpr DecodedChar INVALID { U'\uFFFD', 1 };
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
        return { lead, 1 };
    std::uint32_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || pos + length > text.size())
        return INVALID;
    char32_t code_point = lead & (0x7F >> length);
    for (std::uint32_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return INVALID;
        code_point = code_point << 6 | (byte(pos + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    constexpr char32_t SMALLEST[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code_point < SMALLEST[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        return INVALID;
    return { code_point, length };
}

namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

bool is_right_to_left_letter(char32_t c)
{
    return in(c, 0x0590, 0x08FF) // Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic, Arabic supplements
        || in(c, 0xFB1D, 0xFDFF) // Hebrew and Arabic presentation forms A
        || in(c, 0xFE70, 0xFEFF) // Arabic presentation forms B
        || in(c, 0x10800, 0x10FFF) || in(c, 0x1E800, 0x1EFFF);
}

bool is_mark(char32_t c)
{
    return in(c, 0x0300, 0x036F) || in(c, 0x0483, 0x0489) || in(c, 0x0591, 0x05BD) || in(c, 0x0610, 0x061A) || in(c, 0x064B, 0x065F)
        || c == 0x0670 || in(c, 0x06D6, 0x06DC) || in(c, 0x06DF, 0x06E4) || in(c, 0x06E7, 0x06E8) || in(c, 0x06EA, 0x06ED)
        || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) || in(c, 0x200C, 0x200D) || in(c, 0x20D0, 0x20FF) || in(c, 0x3099, 0x309A)
        || in(c, 0xFE00, 0xFE0F) || in(c, 0xFE20, 0xFE2F) || in(c, 0x1F3FB, 0x1F3FF) || in(c, 0xE0020, 0xE007F) || in(c, 0xE0100, 0xE01EF);
}

bool is_neutral(char32_t c)
{
    if (c < 0x80)
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    return in(c, 0x00A0, 0x00BF) || c == 0x00D7 || c == 0x00F7 || in(c, 0x2000, 0x2BFF) // spaces, punctuation, arrows, maths, shapes, dingbats
        || in(c, 0x3000, 0x3003) || in(c, 0x3008, 0x3020) || c == 0x30FB // CJK spaces, brackets and marks
        || in(c, 0xFE10, 0xFE6F) || in(c, 0xFF01, 0xFF0F) || in(c, 0xFF1A, 0xFF20) || c == 0xFFFD
        || in(c, 0x1F000, 0x1FBFF); // emoji, pictographs, symbols
}

} // namespace

BidiClass bidi_class_of(char32_t c)
{
    if (c >= '0' && c <= '9')
        return BidiClass::Number;
    if (is_mark(c))
        return BidiClass::Mark;
    if (is_right_to_left_letter(c)) {
        // Arabic-Indic digits read left to right too.
        if (in(c, 0x0660, 0x0669) || in(c, 0x06F0, 0x06F9))
            return BidiClass::Number;
        return BidiClass::Right;
    }
    if (is_neutral(c))
        return BidiClass::Neutral;
    return BidiClass::Left;
}

namespace {

// Characters of scripts written without spaces between words: a line may break on either side.
bool is_unspaced(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF)   // CJK radicals, symbols and punctuation, kana, Bopomofo, Han
        || (c >= 0xA000 && c <= 0xA4CF)   // Yi
        || (c >= 0xAC00 && c <= 0xD7AF)   // Hangul syllables
        || (c >= 0xF900 && c <= 0xFAFF)   // Han compatibility ideographs
        || (c >= 0xFE30 && c <= 0xFE4F)   // CJK compatibility forms
        || (c >= 0xFF00 && c <= 0xFFEF)   // full-width and half-width forms
        || (c >= 0x20000 && c <= 0x3FFFF); // Han extensions
}

// Closing punctuation, iteration marks, the prolonged sound mark and small kana: never first
// on a line.
bool stays_with_before(char32_t c)
{
    static constexpr char32_t LIST[] = { U'、', U'。', U'，', U'．', U'：', U'；', U'！', U'？', U'）', U'］', U'｝',
        U'」', U'』', U'】', U'〉', U'》', U'〕', U'〗', U'〙', U'〛', U'〞', U'・', U'ー', U'ゝ', U'ゞ', U'ヽ', U'ヾ', U'々',
        U'ぁ', U'ぃ', U'ぅ', U'ぇ', U'ぉ', U'っ', U'ゃ', U'ゅ', U'ょ', U'ゎ', U'ゕ', U'ゖ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ',
        U'ッ', U'ャ', U'ュ', U'ョ', U'ヮ', U'ヵ', U'ヶ', U'｡', U'､', U'｣', U'ｰ', U')', U']', U'}', U'.', U',', U'!', U'?',
        U':', U';' };
    return std::find(std::begin(LIST), std::end(LIST), c) != std::end(LIST);
}

// Opening punctuation: never last on a line.
bool stays_with_after(char32_t c)
{
    static constexpr char32_t LIST[] = { U'（', U'［', U'｛', U'「', U'『', U'【', U'〈', U'《', U'〔', U'〖', U'〘', U'〚',
        U'〝', U'｢', U'(', U'[', U'{' };
    return std::find(std::begin(LIST), std::end(LIST), c) != std::end(LIST);
}

} // namespace

bool breaks_between(char32_t before, char32_t after)
{
    if (!is_unspaced(before) && !is_unspaced(after))
        return false;
    return !stays_with_before(after) && !stays_with_after(before);
}

std::size_t cluster_end(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return text.size();
    constexpr char32_t JOINER = 0x200D;
    auto regional = [](char32_t c) { return in(c, 0x1F1E6, 0x1F1FF); };
    DecodedChar first = decode_utf8_at(text, pos);
    std::size_t end = pos + first.length;
    char32_t previous = first.code_point;
    bool pair_open = regional(previous);
    while (end < text.size()) {
        DecodedChar next = decode_utf8_at(text, end);
        bool joined = previous == JOINER || is_mark(next.code_point) || (pair_open && regional(next.code_point));
        if (!joined)
            break;
        pair_open = false;
        end += next.length;
        previous = next.code_point;
    }
    return end;
}

bool has_breaks_without_spaces(std::string_view text)
{
    // Every such character takes three or four bytes in UTF-8, led by 0xE2 or above. The text
    // is asked about at every layout, so ASCII, the bulk of most text, is passed over eight
    // bytes at a time.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < text.size();) {
        std::uint64_t eight = 0;
        if (i + sizeof eight <= text.size()) {
            std::memcpy(&eight, text.data() + i, sizeof eight);
            if ((eight & HIGH_BITS) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0xE2) {
            ++i;
            continue;
        }
        DecodedChar c = decode_utf8_at(text, i);
        if (is_unspaced(c.code_point))
            return true;
        i += c.length;
    }
    return false;
}

std::size_t line_separator_at(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return 0;
    auto byte = [&](std::size_t i) { return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0; };
    const unsigned char lead = byte(0);
    if (lead == '\r')
        return byte(1) == '\n' ? 2 : 1;
    if (lead == '\n' || lead == '\v' || lead == '\f')
        return 1;
    if (lead == 0xC2)
        return byte(1) == 0x85 ? 2 : 0;
    if (lead == 0xE2)
        return byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9) ? 3 : 0;
    return 0;
}

bool has_line_separator(std::string_view text)
{
    // Asked of every word of the news at every layout: eight bytes at a time are passed over
    // while none of them is below 0x0E (the separators of one byte are 0x0A to 0x0D) or above
    // 0x7F (the others lead with 0xC2 or 0xE2).
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < text.size();) {
        std::uint64_t eight = 0;
        if (i + sizeof eight <= text.size()) {
            std::memcpy(&eight, text.data() + i, sizeof eight);
            if (((((eight - ONES * 0x0E) & ~eight) | eight) & HIGH_BITS) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= '\n' && c <= '\r') || ((c == 0xC2 || c == 0xE2) && line_separator_at(text, i) != 0))
            return true;
        ++i;
    }
    return false;
}

std::string on_one_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = line_separator_at(text, i)) {
            line.push_back(' ');
            i += n;
        } else {
            line.push_back(text[i++]);
        }
    }
    return line;
}

const char* script_of(char32_t c)
{
    struct Range {
        char32_t first, last;
        const char* tag;
    };
    static constexpr Range RANGES[] = {
        { 'A', 'Z', "Latn" }, { 'a', 'z', "Latn" }, { 0x00C0, 0x024F, "Latn" }, { 0x0370, 0x03FF, "Grek" }, { 0x0400, 0x052F, "Cyrl" },
        { 0x0590, 0x05FF, "Hebr" }, { 0x0600, 0x06FF, "Arab" }, { 0x0700, 0x074F, "Syrc" }, { 0x0750, 0x077F, "Arab" },
        { 0x0780, 0x07BF, "Thaa" }, { 0x07C0, 0x07FF, "Nkoo" }, { 0x08A0, 0x08FF, "Arab" }, { 0x0900, 0x097F, "Deva" },
        { 0x0E00, 0x0E7F, "Thai" }, { 0x1100, 0x11FF, "Hang" }, { 0x1E00, 0x1EFF, "Latn" }, { 0x3040, 0x309F, "Hira" },
        { 0x30A0, 0x30FF, "Kana" }, { 0x3400, 0x4DBF, "Hani" }, { 0x4E00, 0x9FFF, "Hani" }, { 0xAC00, 0xD7AF, "Hang" },
        { 0xF900, 0xFAFF, "Hani" }, { 0xFB1D, 0xFB4F, "Hebr" }, { 0xFB50, 0xFDFF, "Arab" }, { 0xFE70, 0xFEFF, "Arab" },
        { 0xFF66, 0xFF9F, "Kana" }, { 0x20000, 0x3FFFF, "Hani" },
    };
    for (const Range& range : RANGES)
        if (in(c, range.first, range.last))
            return range.tag;
    return "Zyyy";
}

std::vector<std::uint8_t> embedding_levels(const std::vector<char32_t>& line)
{
    std::vector<BidiClass> directions(line.size());
    std::transform(line.begin(), line.end(), directions.begin(), bidi_class_of);
    auto first_strong = std::find_if(directions.begin(), directions.end(), [](BidiClass d) { return d == BidiClass::Left || d == BidiClass::Right; });
    const bool base_right = first_strong != directions.end() && *first_strong == BidiClass::Right;
    const std::uint8_t base = base_right ? 1 : 0;

    // Numbers: left to right among left-to-right letters (or with none before them), one level
    // above the right-to-left letters otherwise, so that a run of digits keeps its own order.
    // Neutrals (and marks without a letter before them) take the direction of the strong
    // characters on both sides when those agree (a number counts as right to left there), the
    // base direction otherwise.
    std::vector<std::uint8_t> levels(line.size(), base);
    BidiClass last_strong = base_right ? BidiClass::Right : BidiClass::Left;
    for (std::size_t i = 0; i < line.size(); ++i) {
        BidiClass d = directions[i];
        if (d == BidiClass::Left) {
            levels[i] = base_right ? 2 : 0;
            last_strong = d;
        } else if (d == BidiClass::Right) {
            levels[i] = 1;
            last_strong = d;
        } else if (d == BidiClass::Number) {
            levels[i] = base_right || last_strong == BidiClass::Right ? 2 : 0;
        } else if (d == BidiClass::Mark && i > 0) {
            levels[i] = levels[i - 1];
        }
    }
    for (std::size_t i = 0; i < line.size();) {
        if (directions[i] != BidiClass::Neutral && !(directions[i] == BidiClass::Mark && i == 0)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && (directions[end] == BidiClass::Neutral || directions[end] == BidiClass::Mark))
            ++end;
        // A number counts as right to left here.
        auto side = [&](std::size_t at, bool exists) {
            if (!exists)
                return base_right;
            return directions[at] == BidiClass::Right || directions[at] == BidiClass::Number;
        };
        bool before = side(i - 1, i > 0);
        bool after = side(end, end < line.size());
        std::uint8_t level = before != after ? base : before ? 1 : base_right ? 2 : 0;
        std::fill(levels.begin() + std::ptrdiff_t(i), levels.begin() + std::ptrdiff_t(end), level);
        i = end;
    }
    return levels;
}

std::vector<std::size_t> visual_order(const std::vector<std::uint8_t>& run_levels)
{
    std::vector<std::size_t> order(run_levels.size());
    std::iota(order.begin(), order.end(), 0);
    if (run_levels.empty())
        return order;
    std::uint8_t highest = *std::max_element(run_levels.begin(), run_levels.end());
    std::uint8_t lowest_odd = 255;
    for (std::uint8_t level : run_levels)
        if (level % 2 == 1)
            lowest_odd = std::min(lowest_odd, level);
    if (lowest_odd == 255)
        return order;
    for (int level = highest; level >= lowest_odd; --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (run_levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < order.size() && run_levels[order[end]] >= level)
                ++end;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(end));
            i = end;
        }
    }
    return order;
}

} // namespace vexmor::ui
