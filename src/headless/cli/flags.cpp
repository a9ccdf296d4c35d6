/*
 * Looks flags up by exact whole-argument matches, so only the first occurrence of a flag counts.
 */
#include "headless/cli/flags.hpp"

#include <algorithm>

namespace vexmor::cli {

bool has_argument(const Arguments& arguments, std::string_view option)
{
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

const std::string* option_value(const Arguments& arguments, std::string_view option)
{
    auto it = std::find(arguments.begin(), arguments.end(), option);
    // A flag given as the last argument has no value; the pointer stays valid only while the
    // vector is unchanged.
    if (it == arguments.end() || it + 1 == arguments.end())
        return nullptr;
    return &*(it + 1);
}

} // namespace vexmor::cli
