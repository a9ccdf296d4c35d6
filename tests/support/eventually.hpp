#pragma once
// The one way a test waits for something another thread or process does that no latch can tell
// it about (a file a child writes, a child's end, a window's pixels): a check asked again and
// again until it holds or a deadline passes, so that a fault fails the test instead of hanging it.

#include <chrono>
#include <functional>

namespace vexmor::test {

// Between two calls of a cheap check (a flag, a file, a process status).
inline constexpr std::chrono::milliseconds POLL_PERIOD { 10 };
// Between two calls of a check that takes a screenshot or starts a program itself.
inline constexpr std::chrono::milliseconds SCREEN_POLL_PERIOD { 100 };

// Calls `done` every `period` until it returns true (true), or until `limit` has passed and one
// last call has said no (false). Any thread.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
    std::chrono::milliseconds period = POLL_PERIOD);

} // namespace vexmor::test
