/*
 * Gathers a game's output lines across repeated takes until enough have arrived or ten seconds
 * pass. One take may push the result past the count.
 */
#include "support/game_lines.hpp"

#include <chrono>

#include "support/eventually.hpp"

namespace vexmor::test {

std::vector<std::string> collect_game_lines(mc::GameOutput& output, std::size_t count)
{
    std::vector<std::string> lines;
    (void)eventually([&] {
        for (auto& line : mc::take_game_output(output))
            lines.push_back(std::move(line));
        return lines.size() >= count;
    }, std::chrono::seconds(10));
    return lines;
}

} // namespace vexmor::test
