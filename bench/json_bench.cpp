// Throughput of the formula JSON writer and reader at two sizes. Both are single passes over
// the text, so the time per byte at 1 MiB is reported as a ratio of the time per byte at
// 64 KiB (near 1 when linear). Before timing, the text read back must write as it was read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "formula/formula_json.hpp"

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

std::map<std::string, double> text_bytes;  // by benchmark name

void Write(benchmark::State& state) {
  const std::string name = "Write";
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
  text_bytes[name + "/" + std::to_string(state.range(0))] = static_cast<double>(text.size());
}

void Read(benchmark::State& state) {
  const std::string name = "Read";
  std::string text;
  (void)write_formula_json(*wide_formula(static_cast<std::size_t>(state.range(0))), text);
  auto back = read_formula_json(text);
  std::string again;
  if (!back || !write_formula_json(**back, again) || again != text) {
    state.SkipWithError("the text did not read back as the formula it was written from");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read_formula_json(text));
  text_bytes[name + "/" + std::to_string(state.range(0))] = static_cast<double>(text.size());
}

BENCHMARK(Write)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(Read)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Keeps the time per byte of every run next to the console output.
class PerByteReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns_per_byte;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto bytes = text_bytes.find(run.run_name.function_name + "/" + run.run_name.args);
      if (!run.error_occurred && bytes != text_bytes.end())
        ns_per_byte[bytes->first] = run.GetAdjustedRealTime() * 1e6 / bytes->second;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PerByteReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (std::string name : {"Write", "Read"}) {
    auto small = reporter.ns_per_byte.find(name + "/65536");
    auto large = reporter.ns_per_byte.find(name + "/1048576");
    if (small != reporter.ns_per_byte.end() && large != reporter.ns_per_byte.end())
      std::printf("%s: time per byte at 1 MiB / at 64 KiB = %.2f\n", name.c_str(),
                  large->second / small->second);
  }
  benchmark::Shutdown();
}
