#include "formula/printer.hpp"

#include "util/number_text.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

void append_interval(std::string& out, const Interval& interval) {
  out += '[';
  append_number_text(out, interval.lower);
  out += ", ";
  if (interval.upper) {
    append_number_text(out, *interval.upper);
  } else {
    out += "inf";
  }
  out += ']';
}

// The keyword of a temporal or logical operator, with the node's interval where it has one.
void append_operator(std::string& out, const FormulaNode& formula) {
  out += facts_of(formula.kind).keyword;
  if (is_bounded_kind(formula.kind)) append_interval(out, formula.interval);
}

}  // namespace

// Every node's text is written at the steps of a tour, around and between its operands', so a
// formula at the depth limit prints on a small stack.
std::string format_formula(const FormulaNode& root) {
  std::string out;
  TermPrinter terms;
  TourStack<FormulaNode> pending;
  walk_tour(root, formula_operands, [&](const FormulaNode& formula, std::size_t step) {
    switch (formula.kind) {
      case FormulaKind::Predicate:
        terms.append(out, *formula.predicate.lhs);
        out += ' ';
        out += comparison_symbol(formula.predicate.op);
        out += ' ';
        terms.append(out, *formula.predicate.rhs);
        return;
      case FormulaKind::Probabilistic:  // P>=0.9(body)
        if (step == 0) {
          out += facts_of(formula.kind).keyword;
          out += probability_comparison_symbol(formula.probability_op);
          append_number_text(out, formula.threshold);
        }
        out += step == 0 ? '(' : ')';
        return;
      case FormulaKind::Not:  // always[0, 5](operand)
      case FormulaKind::Next:
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Historically:
      case FormulaKind::Once:
        if (step == 0) append_operator(out, formula);
        out += step == 0 ? '(' : ')';
        return;
      case FormulaKind::And:  // (left until[0, 3] right)
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Until:
      case FormulaKind::Since:
        if (step == 0) {
          out += '(';
        } else if (step == 1) {
          out += ' ';
          append_operator(out, formula);
          out += ' ';
        } else {
          out += ')';
        }
        return;
    }
  }, pending);
  return out;
}

}  // namespace tolvar
