// Throughput of the formula JSON writer and reader at two sizes. Both are single passes over
// the text, so the time per byte at 1 MiB is reported as a ratio of the time per byte at
// 64 KiB (near 1 when linear). Before timing, the text read back must write as it was read.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/formula_json.hpp"
#include "text_size_ratio.hpp"

namespace {

using namespace tolvar;

// A balanced conjunction of predicates over calls, arithmetic and bounded operators, whose
// JSON text is at least `bytes` long; balancing keeps the nesting far below the limit.
Formula wide_formula(std::size_t bytes) {
  std::vector<Formula> leaves;
  std::size_t written = 0;
  for (int i = 0; written < bytes; ++i) {
    Expr lhs = *make_binary(BinaryOp::Add, make_variable("signal_" + std::to_string(i % 40)),
                            *make_call("max", {make_variable("other"), make_literal(i * 0.25)}));
    Formula leaf = *make_predicate(lhs, Comparison::GreaterEqual, make_literal(17.125 + i));
    leaf = *make_temporal(FormulaKind::Eventually, Interval{0.5, 2.0 + i % 7}, leaf);
    std::string text;
    (void)write_formula_json(*leaf, text);
    written += text.size() + 12;
    leaves.push_back(std::move(leaf));
  }
  while (leaves.size() > 1) {
    std::vector<Formula> next;
    for (std::size_t i = 0; i + 1 < leaves.size(); i += 2)
      next.push_back(*make_binary(FormulaKind::And, leaves[i], leaves[i + 1]));
    if (leaves.size() % 2) next.push_back(leaves.back());
    leaves = std::move(next);
  }
  return leaves.front();
}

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
