#include "stats/safety_shape.hpp"

#include <span>

#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

// What a subtree tells its parent: whether it is atemporal, and its first refusal.
struct Shape {
  bool atemporal;
  std::optional<std::string_view> refusal;
};

}  // namespace

bool is_atemporal(const FormulaNode& formula) {
  return walk_distinct_post_order(formula, formula_operands,
                                  [](const FormulaNode& f) { return is_atemporal_kind(f.kind); });
}

// One bottom-up fold over the distinct nodes: a node's first refusal is its own when it refuses,
// else its left operand's, else its right operand's, which is the order of a walk from the top.
std::optional<std::string_view> find_unsafe_operator(const FormulaNode& formula) {
  const Shape root = fold_distinct_post_order<Shape>(
      formula, formula_operands, [](const FormulaNode& f, std::span<OperandValue<Shape>> operands) {
        const Shape none{true, std::nullopt};
        const Shape left = operands.size() > 0 ? operands[0].value : none;
        const Shape right = operands.size() > 1 ? operands[1].value : none;
        const std::string_view own = facts_of(f.kind).keyword;
        Shape shape{is_atemporal_kind(f.kind) && left.atemporal && right.atemporal, std::nullopt};
        switch (f.kind) {
          case FormulaKind::Predicate:
            break;
          case FormulaKind::Not:
            shape.refusal = left.atemporal ? left.refusal : own;
            break;
          case FormulaKind::Implies:
            shape.refusal = left.atemporal ? right.refusal : own;
            break;
          case FormulaKind::And:
          case FormulaKind::Or:
          case FormulaKind::Since:
          case FormulaKind::Always:
          case FormulaKind::Historically:
          case FormulaKind::Once:
            shape.refusal = left.refusal ? left.refusal : right.refusal;
            break;
          case FormulaKind::Eventually:
          case FormulaKind::Until:
          case FormulaKind::Next:
          case FormulaKind::Probabilistic:
            shape.refusal = own;
            break;
        }
        return shape;
      });
  return root.refusal;
}

const FormulaNode* per_state_body(const FormulaNode& formula) {
  if (formula.kind != FormulaKind::Always || formula.interval.lower != 0 || formula.interval.upper)
    return nullptr;
  return is_atemporal(*formula.left) ? formula.left.get() : nullptr;
}

}  // namespace tolvar
