/*
 * Polls a check until it holds or a deadline passes, with one last check after the deadline, so a
 * zero limit still checks once.
 */
#include "support/eventually.hpp"

#include <thread>

namespace vexmor::test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds period)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(period);
    }
    return done();
}

} // namespace vexmor::test
