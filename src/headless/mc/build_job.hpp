#pragma once
// The game-file build as a background job, shared by the window and the command line.

#include <memory>
#include <stop_token>

#include "headless/jobs.hpp"
#include "headless/mc/build.hpp"
#include "sys/result.hpp"

namespace vexmor::mc {

// Worker-thread body: runs the build, reporting into `status` and ending early when a stop is
// requested through `stop`, and drops its reference to the status before the result goes to
// the slot. Blocking.
[[nodiscard]] Result<void> build_job(std::shared_ptr<BuildStatus> status, std::stop_token stop = {});

// Starts build_job on a worker thread of its own, with no stop, and returns its slot at once.
// Any thread.
[[nodiscard]] jobs::JobSlotHandle<Result<void>> spawn_build_job(std::shared_ptr<BuildStatus> status);

} // namespace vexmor::mc
