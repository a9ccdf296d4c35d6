#include "jobs.hpp"

#include <fmt/format.h>

namespace vexmor::jobs {

std::uint64_t download_percent(std::uint64_t received, std::uint64_t size)
{
    if (size == 0)
        return 0;
    // Wide enough that received * 100 cannot wrap for any 64-bit count.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(received) * 100 / size);
}

std::string megabytes_text(std::uint64_t bytes)
{
    return fmt::format("{:.1f}", static_cast<double>(bytes) / 1'000'000.0);
}

} // namespace vexmor::jobs
