#include "sys/errors.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace vexmor::sys {

std::string os_error_text(int error_number)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string os_error_text(const std::error_code& code)
{
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return os_error_text(code.value());
    return code.message();
}

void fatal(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

void stop(std::string_view message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // Process-wide state outlives static destruction (the log, the settings), so detached
    // workers that are still running meet nothing destroyed while the process ends.
    std::exit(1);
}

} // namespace vexmor::sys
