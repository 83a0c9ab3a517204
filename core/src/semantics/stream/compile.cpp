#include "semantics/stream/compile.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>

#include "semantics/stream/monitorability.hpp"
#include "util/memory_budget.hpp"
#include "util/pointer_table.hpp"
#include "util/saturating.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

StreamOperator temporal_node(const FormulaNode& f, const StreamAnalysis& analysis,
                             BufferSizing sizing) {
  using K = FormulaKind;
  switch (f.kind) {
    case K::Not:
      return NotNode{};
    case K::And:
    case K::Or:
    case K::Implies:
      return JunctionNode(f.kind, analysis.of(*f.left).delay, analysis.of(*f.right).delay);
    case K::Always:
      return AlwaysNode(f.interval, sizing);
    case K::Eventually:
      return EventuallyNode(f.interval, sizing);
    case K::Until:
      return UntilNode(f.interval, sizing);
    case K::Next:
      return NextNode{};
    case K::Since:
      return SinceNode(f.interval, sizing);
    case K::Historically:
      return HistoricallyNode(f.interval, sizing);
    case K::Once:
      return OnceNode(f.interval, sizing);
    case K::Predicate:
    case K::Probabilistic:
      break;  // compiled or refused by the caller
  }
  return NotNode{};
}

// The bytes of the nodes that one use of `formula` compiles to, each use of a shared subformula
// counted (saturating): found once per distinct subformula, by building its node once and adding
// its operands' totals. Atomic subformulas compile to one node for all their uses and count
// nothing here.
std::uint64_t copies_bytes(const StreamAnalysis& analysis, const FormulaNode& formula,
                           BufferSizing sizing) {
  std::unordered_map<const FormulaNode*, std::uint64_t> bytes;
  auto operands = [&](const FormulaNode& f) {
    return analysis.of(f).temporal ? formula_operands(f) : std::array<const FormulaNode*, 2>{};
  };
  DistinctPostOrder<FormulaNode>().walk(formula, operands, [&](const FormulaNode& f) {
    std::uint64_t total = 0;
    if (analysis.of(f).temporal) {
      total = StreamNetwork::node_bytes(temporal_node(f, analysis, sizing));
      for (const FormulaNode* operand : formula_operands(f))
        if (operand) total = saturating_add(total, bytes.at(operand));
    }
    bytes.emplace(&f, total);
  });
  return bytes.at(&formula);
}

[[gnu::cold]] EngineError copies_error(std::uint64_t copies, std::uint64_t bytes) {
  return EngineError::invalid_config(
      fmt::format("its shared subformulas take {} stream nodes, one copy per use, needing {}; "
                  "build the formula without repeating a subformula so often",
                  copies == UINT64_MAX ? fmt::format("{} or more", copies) : std::to_string(copies),
                  memory_shortfall_text(bytes)),
      "formula");
}

}  // namespace

Status check_stream_copies(const StreamAnalysis& analysis, const FormulaNode& formula,
                           BufferSizing sizing) {
  // Every use of a shared subformula above the atomic ones compiles to a copy of its own,
  // whose state follows the samples that reached it; copies may outnumber the formula's nodes
  // as long as memory holds them, which is what a formula spelled out without sharing would
  // need too.
  const std::uint64_t copies = analysis.of(formula).copies;
  if (copies <= analysis.distinct_nodes) return {};
  const std::uint64_t bytes = copies_bytes(analysis, formula, sizing);
  if (!fits_in_memory(bytes)) return fail(copies_error(copies, bytes));
  return {};
}

Status check_streamable(const StreamAnalysis& analysis, const FormulaNode& formula,
                        BufferSizing sizing) {
  TRY_STATUS(check_monitorable(analysis, formula));
  return check_stream_copies(analysis, formula, sizing);
}

Result<std::unique_ptr<StreamNetwork>> compile_stream_node(
    const Formula& formula, const std::vector<std::string>& symbols) {
  const StreamAnalysis analysis = analyse_stream(*formula);
  TRY_STATUS(check_stream_copies(analysis, *formula));
  return compile_analysed(formula, symbols, analysis);
}

Result<std::unique_ptr<StreamNetwork>> compile_analysed(const Formula& formula,
                                                        const std::vector<std::string>& symbols,
                                                        const StreamAnalysis& analysis,
                                                        BufferSizing sizing) {
  auto network = std::make_unique<StreamNetwork>(formula);
  std::vector<std::uint32_t> compiled;  // positions of the nodes of finished operands
  // An atomic subformula keeps no state, so one node serves all of its uses.
  PointerTable<FormulaNode> atomic_at;
  // Atomic subformulas compile whole, and a probabilistic operator is refused before its
  // operand is looked at.
  auto operands = [&](const FormulaNode& f) {
    return !analysis.of(f).temporal || f.kind == FormulaKind::Probabilistic
               ? std::array<const FormulaNode*, 2>{}
               : formula_operands(f);
  };
  TRY_STATUS(walk_post_order(*formula, operands, [&](const FormulaNode& f) -> Status {
    if (!analysis.of(f).temporal) {
      std::uint32_t at = atomic_at.find(&f);
      if (at == PointerTable<FormulaNode>::kAbsent) {
        at = network->add(TRY(compile_atomic_node(f, symbols)));
        atomic_at.set(&f, at);
      }
      compiled.push_back(at);
      return {};
    }
    if (f.kind == FormulaKind::Probabilistic)
      return fail(EngineError::unsupported("probabilistic operators need the statistical monitor"));
    std::uint32_t left = compiled.back(), right = StreamNetwork::kNoOperand;
    compiled.pop_back();
    if (is_binary_kind(f.kind)) {
      right = left;
      left = compiled.back();
      compiled.pop_back();
    }
    compiled.push_back(network->add(temporal_node(f, analysis, sizing), left, right));
    return {};
  }));
  network->finish(symbols.size());
  return network;
}

}  // namespace tolvar
