#pragma once
// System error texts and the fatal-stop helper. Thread-safe.

#include <string>
#include <string_view>
#include <system_error>

namespace vexmor::sys {

// "<description> (os error <n>)" for an errno value.
[[nodiscard]] std::string os_error_text(int error_number);
// The same for the calling thread's current errno.
[[nodiscard]] std::string last_os_error_text();
// The same for a std::error_code of the system category (std::filesystem failures);
// other categories fall back to their own message.
[[nodiscard]] std::string os_error_text(const std::error_code& code);

// Prints the message to standard error and aborts: only for conditions ordinary use cannot
// cause (a thread that cannot be started, a window that cannot be opened).
[[noreturn]] void fatal(std::string_view message);

// Prints the message to standard error and ends the process with exit status 1, without an
// abort or a core: for a stop that ordinary use can cause (no display to open a window on).
[[noreturn]] void stop(std::string_view message);

} // namespace vexmor::sys

// Our own misuse only; never for outside input.
#define VEXMOR_ASSERT(condition)                                                        \
    do {                                                                                \
        if (!(condition))                                                               \
            ::vexmor::sys::fatal("assertion failed: " #condition);                      \
    } while (false)
