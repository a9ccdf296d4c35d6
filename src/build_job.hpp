#pragma once
// The game-file build as a background job, shared by the window and the command line: it is
// one of the launcher module's jobs, kept below the windows because the command line runs it.

#include <memory>

#include "jobs.hpp"
#include "mc.hpp"
#include "sys/result.hpp"

namespace vexmor::launcher {

// Worker-thread body: runs the build, reporting into `status`, and drops its reference to the
// status before the result goes to the slot. Blocking.
[[nodiscard]] Result<void> build_job(std::shared_ptr<mc::BuildStatus> status);

// Starts build_job on a worker thread of its own and returns its slot at once. Any thread.
[[nodiscard]] jobs::JobSlotHandle<Result<void>> spawn_build_job(std::shared_ptr<mc::BuildStatus> status);

} // namespace vexmor::launcher
