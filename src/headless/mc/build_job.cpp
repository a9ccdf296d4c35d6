/*
 * Runs the game-file build as a background job that reports into a shared status, whose reference
 * build_job drops before returning its result.
 */
#include "headless/mc/build_job.hpp"

namespace vexmor::mc {

Result<void> build_job(std::shared_ptr<BuildStatus> status, std::stop_token stop)
{
    auto result = build_game_files(*status, std::move(stop));
    status.reset();
    return result;
}

jobs::JobSlotHandle<Result<void>> spawn_build_job(std::shared_ptr<BuildStatus> status)
{
    // The mutable lambda owns the status and moves it into build_job, which gets a default stop
    // token, so this job cannot be stopped.
    return jobs::spawn_job([status = std::move(status)]() mutable { return build_job(std::move(status)); });
}

} // namespace vexmor::mc
