#pragma once
// One word of many letters and no space, as a news post may hold: its letters follow a fixed
// pseudo-random sequence, so that no two of its lines read alike and each line is drawn as its
// own text rather than found among the ones drawn before.

#include <cstdint>
#include <string>

namespace vexmor::test {

inline std::string long_word(std::size_t letters)
{
    std::string word;
    word.reserve(letters);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < letters; ++i) {
        state = state * 1103515245u + 12345u;
        word.push_back(char('a' + (state >> 16) % 26));
    }
    return word;
}

} // namespace vexmor::test
