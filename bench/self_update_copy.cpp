// The part of the self-update swap that blocks the update window: writing the new build beside
// the executable and flushing it to the disk before the rename, beside a plain copy of the same
// file without the flush. Sizes in MiB of a typical launcher build and a large one.
//
//   build/bench-self_update_copy

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "support/environment.hpp"
#include "sys/files.hpp"

using namespace vexmor;
namespace fs = std::filesystem;

namespace {

fs::path source_of(const test::TempDir& dir, std::int64_t mebibytes)
{
    fs::path source = dir / "download";
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    std::string bytes;
    for (std::int64_t i = 0; i < mebibytes; ++i)
        bytes += block;
    test::write_file(source, bytes);
    return source;
}

void synced_copy(benchmark::State& state)
{
    test::TempDir dir;
    auto source = source_of(dir, state.range(0));
    for (auto _ : state) {
        auto copied = sys::copy_file_synced(source, dir / "vexmor-launcher.tmp", 0755);
        if (!copied.ok())
            state.SkipWithError(copied.error_text().c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}

void plain_copy(benchmark::State& state)
{
    test::TempDir dir;
    auto source = source_of(dir, state.range(0));
    for (auto _ : state)
        fs::copy_file(source, dir / "vexmor-launcher", fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}

} // namespace

BENCHMARK(synced_copy)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_copy)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
