// Every test program ends with no background thread of ours still running: one that is (a job
// or a game's output reader left behind by a test) runs into the exit-time teardown of OpenSSL,
// curl and the statics, which crashes now and then after the test has passed. Waiting for them
// here turns that rare crash into a failure that names the cause.

#include <gtest/gtest.h>

#include "sys/threads.hpp"

namespace {

using namespace std::chrono_literals;

class NoThreadsLeft : public testing::Environment {
public:
    void TearDown() override
    {
        // A worker told to stop ends within moments; this bound only catches one left behind.
        EXPECT_TRUE(vexmor::sys::wait_for_detached_threads(10s))
            << vexmor::sys::detached_threads_running() << " background thread(s) still running as the test program ends";
    }
};

const auto* const registered = testing::AddGlobalTestEnvironment(new NoThreadsLeft);

} // namespace
