#include "semantics/stream/compile.hpp"

#include "semantics/stream/monitorability.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

StreamOperator temporal_node(const FormulaNode& f, const StreamFactsMap& facts) {
  using K = FormulaKind;
  switch (f.kind) {
    case K::Not:
      return NotNode{};
    case K::And:
    case K::Or:
    case K::Implies:
      return JunctionNode(f.kind, facts.at(f.left.get()).delay, facts.at(f.right.get()).delay);
    case K::Always:
      return AlwaysNode(f.interval);
    case K::Eventually:
      return EventuallyNode(f.interval);
    case K::Until:
      return UntilNode(f.interval);
    case K::Next:
      return NextNode{};
    case K::Since:
      return SinceNode(f.interval);
    case K::Historically:
      return HistoricallyNode(f.interval);
    case K::Once:
      return OnceNode(f.interval);
    case K::Predicate:
    case K::Probabilistic:
      break;  // compiled or refused by the caller
  }
  return NotNode{};
}

}  // namespace

Result<std::unique_ptr<StreamNetwork>> compile_stream_node(
    const Formula& formula, const std::vector<std::string>& symbols) {
  const StreamFactsMap facts = stream_facts(*formula);
  auto network = std::make_unique<StreamNetwork>(formula);
  std::vector<std::uint32_t> compiled;  // positions of the nodes of finished operands
  // Atomic subformulas compile whole, and a probabilistic operator is refused before its
  // operand is looked at.
  auto operands = [&](const FormulaNode& f) {
    return !facts.at(&f).temporal || f.kind == FormulaKind::Probabilistic
               ? std::array<const FormulaNode*, 2>{}
               : formula_operands(f);
  };
  TRY_STATUS(walk_post_order(*formula, operands, [&](const FormulaNode& f) -> Status {
    if (!facts.at(&f).temporal) {
      compiled.push_back(network->add(TRY(compile_atomic_node(f, symbols))));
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
    compiled.push_back(network->add(temporal_node(f, facts), left, right));
    return {};
  }));
  network->finish(symbols.size());
  return network;
}

}  // namespace tolvar
