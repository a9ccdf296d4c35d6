#include "launcher/start.hpp"

#include <cstdio>
#include <cstring>

#include "cli.hpp"
#include "sys/text.hpp"

namespace vexmor::launcher {

std::vector<std::string> collect_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(sys::to_valid_utf8(argv[i] ? std::string_view(argv[i]) : std::string_view()));
    return arguments;
}

int main(int argc, char** argv)
{
    auto arguments = collect_arguments(argc, argv);
    if (cli::run_command_line(arguments))
        return 0;
    run_windows(arguments);
    return 0;
}

void run_windows(const std::vector<std::string>&)
{
    std::fputs("This build of Vexmor Launcher has no windows yet; see --version, --news, --check-updates.\n", stdout);
}

} // namespace vexmor::launcher
