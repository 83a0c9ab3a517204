/*
 * Works out the facts of every subformula from its operands' facts, in one post-order pass that
 * visits each distinct node once: whether future or temporal operators occur in it, how late its
 * value arrives, the first refusal beneath it, and how many stream nodes it takes with each use
 * counted. Shared subformulas are analysed once, keyed by node address, and each of the public
 * queries runs a whole analysis of its own.
 */
#include "semantics/stream/monitorability.hpp"

#include <vector>

#include "expr/expr.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

constexpr const char* kFutureInside =
    "a future-time operator nested inside a past-time operator or the operand of until, since, or "
    "next; evaluate this formula offline instead";
constexpr const char* kMixedJunction =
    "a boolean junction mixing a next-delayed branch with a time-delayed one; monitor them as "
    "separate formulas, or evaluate this one offline";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps at UINT64_MAX: the sum overflows exactly when a exceeds the room left above b.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::optional<StreamDelay> junction_delay(const std::optional<StreamDelay>& l,
                                          const std::optional<StreamDelay>& r) {
  // Unbounded if either branch is; otherwise the later of each part, so {2, 0} and {5, 0} give {5,
  // 0}.
  if (!l || !r) return std::nullopt;
  return StreamDelay{nan_ignoring_max(l->time, r->time), std::max(l->steps, r->steps)};
}

// A node's facts from its operands' (`l` the operand of a unary node).
StreamFacts node_facts(const FormulaNode& f, const StreamFacts* l, const StreamFacts* r) {
  using K = FormulaKind;
  StreamFacts facts;
  // A predicate has no operands, so it returns before anything reads l; its value is due at its
  // own sample.
  if (f.kind == K::Predicate) {
    facts.delay = StreamDelay{};
    return facts;
  }
  facts.future = is_future_temporal(f.kind) || l->future || (r && r->future);
  facts.temporal =
      !(f.kind == K::Not || f.kind == K::And || f.kind == K::Or || f.kind == K::Implies) ||
      l->temporal || (r && r->temporal);
  const std::optional<double> upper = f.interval.upper;
  switch (f.kind) {
    case K::Not:
    case K::Probabilistic:
      facts.delay = l->delay;
      facts.refusal = l->refusal;
      break;
    case K::And:
    case K::Or:
    case K::Implies:
      facts.delay = junction_delay(l->delay, r->delay);
      facts.refusal = l->refusal                                                   ? l->refusal
                      : r->refusal                                                 ? r->refusal
                      : l->delay && r->delay && l->delay->steps != r->delay->steps ? kMixedJunction
                                                                                   : nullptr;
      break;
    case K::Always:
    case K::Eventually:
      // An unbounded interval leaves the delay absent; an operand delay of {1, 0} under an upper
      // bound of 3 gives {4, 0}.
      if (l->delay && upper) facts.delay = StreamDelay{l->delay->time + *upper, l->delay->steps};
      facts.refusal = l->refusal;
      break;
    case K::Until:
    case K::Since:
      if (f.kind == K::Until) {
        // Operands with future operators are refused here, so the interval's upper bound alone
        // sets the delay.
        if (upper) facts.delay = StreamDelay{*upper, 0};
      } else {
        facts.delay = StreamDelay{};
      }
      facts.refusal = l->future || r->future ? kFutureInside : l->refusal ? l->refusal : r->refusal;
      break;
    case K::Next:
    case K::Historically:
    case K::Once:
      if (f.kind != K::Next)
        facts.delay = StreamDelay{};
      else if (l->delay)
        facts.delay = StreamDelay{l->delay->time, l->delay->steps + 1};
      facts.refusal = l->future ? kFutureInside : l->refusal;
      break;
    case K::Predicate:
      break;
  }
  return facts;
}

}  // namespace

StreamAnalysis analyse_stream(const FormulaNode& formula) {
  StreamAnalysis analysis;
  auto& facts = analysis.facts;
  DistinctPostOrder<FormulaNode>().walk(formula, formula_operands, [&](const FormulaNode& f) {
    const StreamFacts* l = f.left ? &facts.at(f.left.get()) : nullptr;
    const StreamFacts* r = f.right ? &facts.at(f.right.get()) : nullptr;
    StreamFacts node = node_facts(f, l, r);
    // Only nodes above the atomic ones count, and an operand's total is added once per use: a node
    // whose two operands are the same subformula of 3 copies gets 7.
    if (node.temporal)
      node.copies = saturating_add(1, saturating_add(l->copies, r ? r->copies : 0));
    facts.emplace(&f, node);
  });
  // Counts atomic nodes too, and each shared node once.
  analysis.distinct_nodes = facts.size();
  return analysis;
}

Status check_monitorable(const FormulaNode& formula) {
  return check_monitorable(analyse_stream(formula), formula);
}

Status check_monitorable(const StreamAnalysis& analysis, const FormulaNode& formula) {
  if (const char* refusal = analysis.of(formula).refusal)
    return fail(EngineError::unsupported(refusal));
  return {};
}

bool has_future_operator(const FormulaNode& formula) {
  return analyse_stream(formula).of(formula).future;
}

bool is_temporal_or_probabilistic(const FormulaNode& formula) {
  return analyse_stream(formula).of(formula).temporal;
}

std::optional<StreamDelay> stream_delay(const FormulaNode& formula) {
  return analyse_stream(formula).of(formula).delay;
}

}  // namespace tolvar
