/*
 * Runs the game-file build as a background job: spawn_build_job moves the status into a
 * worker-thread job, and build_job runs the build and then releases the status.
 */
#include "build_job.hpp"

namespace vexmor::launcher {

Result<void> build_job(std::shared_ptr<mc::BuildStatus> status)
{
    auto result = mc::build_game_files(*status);
    status.reset();
    return result;
}

jobs::JobSlotHandle<Result<void>> spawn_build_job(std::shared_ptr<mc::BuildStatus> status)
{
    return jobs::spawn_job([status = std::move(status)]() mutable { return build_job(std::move(status)); });
}

} // namespace vexmor::launcher
