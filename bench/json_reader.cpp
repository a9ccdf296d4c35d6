// The JSON reader on the real documents of Mojang's services (tests/fixtures), against the JSON
// library's own parse of the same bytes, which knows no nesting bound: what counting the levels
// costs a read. Then what refusing a document nested 100,000 levels deep costs (its first 513
// levels are read, the rest is not), and a salvage of the asset index.

#include <benchmark/benchmark.h>

#include <string>

#include "support/mojang_server.hpp"
#include "sys/json.hpp"

namespace {

using namespace vexmor;

const char* const FIXTURES[] = { "mojang_asset_index_1.8.json", "mojang_version_1.8.9.json", "mojang_version_manifest_v2.json" };

void BM_Read(benchmark::State& state)
{
    const std::string text = test::fixture(FIXTURES[state.range(0)]);
    state.SetLabel(FIXTURES[state.range(0)]);
    for (auto _ : state) {
        auto document = sys::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Read)->DenseRange(0, 2);

void BM_LibraryParse(benchmark::State& state)
{
    const std::string text = test::fixture(FIXTURES[state.range(0)]);
    state.SetLabel(FIXTURES[state.range(0)]);
    for (auto _ : state) {
        auto document = sys::Json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibraryParse)->DenseRange(0, 2);

void BM_RefuseNested(benchmark::State& state)
{
    const auto levels = static_cast<std::size_t>(state.range(0));
    const std::string text = "{\"x\":" + std::string(levels, '[') + std::string(levels, ']') + ",\"after\":1}";
    for (auto _ : state) {
        auto document = sys::json::parse(text);
        if (document.ok())
            state.SkipWithError("a document nested past the bound was read");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RefuseNested)->Arg(1'000)->Arg(100'000);

void BM_Salvage(benchmark::State& state)
{
    const std::string text = test::fixture(FIXTURES[0]);
    for (auto _ : state) {
        auto document = sys::json::salvage(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Salvage);

} // namespace

BENCHMARK_MAIN();
