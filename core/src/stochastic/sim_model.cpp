/*
 * Checks a simulation model before it exists. make_sim_model first validates the shared settings,
 * then the expression counts, then walks each init and advance tree with validate_sim_expr. That
 * walk visits each distinct node once and hands it to validate_node, which judges one node alone
 * against the variable count, the noise count and whether Prev may be read.
 */
#include "stochastic/sim_model.hpp"

#include <fmt/format.h>

#include "expr/expr_kinds.hpp"
#include "stochastic/stochastic_system.hpp"
#include "util/pointer_table.hpp"

namespace tolvar {

namespace {

constexpr const char* kSimModel = "sim model";

EngineError invalid(std::string message) {
  return EngineError::invalid_config(std::move(message), kSimModel);
}

// Judges only the node itself, since the caller pushes its operands. For Prev the permission is
// tested before the range, so Prev(5) in an init expression reports that Prev is not allowed,
// whatever the variable count.
Status validate_node(const SimExprNode& node, std::size_t variable_count, std::size_t noise_count,
                     bool prev_allowed) {
  switch (node.kind) {
    case SimExprKind::Prev:
      if (!prev_allowed)
        return fail(
            invalid("an init expression cannot read Prev; the initial state has no "
                    "previous step"));
      if (node.index >= variable_count)
        return fail(invalid(
            fmt::format("Prev({}) is out of range for {} variables", node.index, variable_count)));
      return {};
    case SimExprKind::Noise:
      if (node.index >= noise_count)
        return fail(invalid(fmt::format("Noise({}) is out of range for {} noise sources",
                                        node.index, noise_count)));
      return {};
    case SimExprKind::Call: {
      // A call's name must be known and its operand count must match the arity exactly: min with
      // one argument or sin with two is refused here, though the evaluator would pad or ignore
      // them.
      const auto function = function_named(node.name);
      if (!function) return fail(invalid(fmt::format("unknown function `{}`", node.name)));
      const std::size_t arity = facts_of(*function).arity;
      if (node.operands.size() != arity)
        return fail(invalid(fmt::format("`{}` takes {} argument(s), got {}", node.name, arity,
                                        node.operands.size())));
      return {};
    }
    case SimExprKind::Time:
    case SimExprKind::Const:
    case SimExprKind::Add:
    case SimExprKind::Sub:
    case SimExprKind::Mul:
    case SimExprKind::Div:
      return {};
  }
  return {};
}

}  // namespace

Status validate_sim_expr(const SimExprNode& expr, std::size_t variable_count,
                         std::size_t noise_count, bool prev_allowed) {
  // Pre-order: a node before its operands, the left operand's subtree before the right one. A
  // shared subtree met again passed when it was first met, so it is not walked again.
  std::vector<const SimExprNode*> pending{&expr};
  // Keyed by node address, so a subtree shared many times is checked once, and the walk costs the
  // distinct nodes rather than the counted size.
  PointerTable<SimExprNode> checked;
  while (!pending.empty()) {
    const SimExprNode& node = *pending.back();
    pending.pop_back();
    if (checked.find(&node) != PointerTable<SimExprNode>::kAbsent) continue;
    checked.set(&node, 0);
    TRY_STATUS(validate_node(node, variable_count, noise_count, prev_allowed));
    // Pushed right to left so the left operand is popped first: for Add(a, b) the stack holds b
    // under a.
    for (auto it = node.operands.rbegin(); it != node.operands.rend(); ++it)
      pending.push_back(it->get());
  }
  return {};
}

Result<SimModel> make_sim_model(std::vector<std::string> variables, double dt,
                                std::uint64_t horizon, std::vector<SimExpr> init,
                                std::vector<SimExpr> advance, std::vector<NoiseModel> noise) {
  TRY_STATUS(validate_system_settings(variables, dt, horizon, kSimModel));
  const std::size_t n = variables.size();
  if (init.size() != n || advance.size() != n)
    return fail(invalid(
        fmt::format("init and advance each need one expression per variable, got {} and {} for "
                    "{} variables",
                    init.size(), advance.size(), n)));
  // Init trees may not read Prev, and all of them are checked before any advance tree, so an init
  // error is the one reported.
  for (const SimExpr& expr : init) TRY_STATUS(validate_sim_expr(*expr, n, noise.size(), false));
  for (const SimExpr& expr : advance) TRY_STATUS(validate_sim_expr(*expr, n, noise.size(), true));
  return SimModel{std::move(variables), dt, horizon, std::move(init), std::move(advance),
                  std::move(noise)};
}

}  // namespace tolvar
