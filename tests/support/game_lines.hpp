#pragma once
// The lines a launched game's output readers collect, taken as the game watch takes them.

#include <cstddef>
#include <string>
#include <vector>

#include "headless/mc/launch.hpp"

namespace vexmor::test {

// Takes lines from `output` until `count` have arrived, for at most 10 s: the readers run on
// after the game has ended. Fewer lines than `count` means they did not come.
std::vector<std::string> collect_game_lines(mc::GameOutput& output, std::size_t count);

} // namespace vexmor::test
