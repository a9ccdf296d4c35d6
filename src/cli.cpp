/*
 * Recognises only --version, anywhere in the arguments, and prints the launcher's version; any
 * other arguments leave the result false.
 */
#include "cli.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "constants.hpp"

namespace vexmor::cli {

namespace {

bool has(const std::vector<std::string>& arguments, std::string_view option)
{
    // Matches whole arguments only, so "--version=1" does not count.
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

void print(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once so the line is written out before the caller goes on.
    std::fflush(stdout);
}

} // namespace

bool run_command_line(const std::vector<std::string>& arguments)
{
    if (has(arguments, "--version")) {
        print(fmt::format("Vexmor Launcher {}\n", LAUNCHER_VERSION));
        return true;
    }
    return false;
}

} // namespace vexmor::cli
