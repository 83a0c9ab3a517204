// Throughput of the formula JSON writer and reader at two sizes. Both are single passes over
// the text, so the time per byte at 1 MiB is reported as a ratio of the time per byte at
// 64 KiB (near 1 when linear). Before timing, the text read back must write as it was read.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/formula_json.hpp"
#include "text_size_ratio.hpp"
#include "wide_formula.hpp"

namespace {

using namespace tolvar;

void Write(benchmark::State& state) {
  const Formula formula = wide_formula(static_cast<std::size_t>(state.range(0)));
  std::string text;
  if (auto written = write_formula_json(*formula, text); !written) {
    state.SkipWithError(written.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    std::string out;
    benchmark::DoNotOptimize(write_formula_json(*formula, out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Read(benchmark::State& state) {
  std::string text;
  (void)write_formula_json(*wide_formula(static_cast<std::size_t>(state.range(0))), text);
  auto back = read_formula_json(text);
  std::string again;
  if (!back || !write_formula_json(**back, again) || again != text) {
    state.SkipWithError("the text did not read back as the formula it was written from");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read_formula_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Write)->Apply(text_size_ratio::at_both_sizes);
BENCHMARK(Read)->Apply(text_size_ratio::at_both_sizes);

}  // namespace

int main(int argc, char** argv) {
  text_size_ratio::run_and_print_ratios(argc, argv, {"Write", "Read"});
}
