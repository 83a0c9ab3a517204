// Parsing throughput for formula texts of growing size. Parsing is meant to be linear in the
// text, so the time per byte at 1 MiB is reported as a ratio of the time per byte at 64 KiB
// (near 1 when linear), for a flat text and for one whose groups nest as deep as allowed.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/parser.hpp"
#include "text_size_ratio.hpp"

namespace {

using namespace tolvar;

std::string predicate(int i, int j) {
  return "signal_" + std::to_string(j) + " + 2.5 * other >= 17.25 % row_" + std::to_string(i);
}

// A disjunction of groups, each a conjunction of 100 predicates; every 100 groups the
// disjunction so far becomes the first operand of the next, which keeps the counter low.
std::string flat_text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    if (i == 100) {
      text = "(" + text + ")";
      i = 1;
    }
    text += text.empty() ? "(" : " or (";
    for (int j = 0; j < 100; ++j) text += (j ? " and " : "") + predicate(i, j);
    text += ")";
  }
  return text;
}

// Blocks of groups nested 40 deep, each group the first operand of a conjunction of 40 more
// predicates, joined by `or`: every "(" at the start of an operand is asked whether it opens
// a term or a group.
std::string nested_text(std::size_t bytes) {
  const int levels = 40, width = 40;
  std::string text;
  for (int block = 0; text.size() < bytes; ++block) {
    if (block) text += " or ";
    text += std::string(levels + 1, '(');
    text += predicate(block, 0);
    for (int g = 0; g < levels; ++g) {
      for (int k = 1; k <= width; ++k) text += " and " + predicate(g, k);
      text += ")";
    }
    text += ")";
  }
  return text;
}

template <std::string (*make)(std::size_t)>
void parse_text(benchmark::State& state) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  auto first = parse_formula(text);
  if (!first) {
    state.SkipWithError(first.error().message().c_str());
    return;
  }
  // Both shapes use the names signal_0 to signal_40 at least, and row_ names.
  if (formula_variables(**first).size() < 80) {
    state.SkipWithError("the text did not parse into the formula it was built as");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(parse_formula(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Flat(benchmark::State& state) { parse_text<flat_text>(state); }
void Nested(benchmark::State& state) { parse_text<nested_text>(state); }
BENCHMARK(Flat)->Apply(text_size_ratio::at_both_sizes);
BENCHMARK(Nested)->Apply(text_size_ratio::at_both_sizes);

}  // namespace

int main(int argc, char** argv) {
  text_size_ratio::run_and_print_ratios(argc, argv, {"Flat", "Nested"});
}
