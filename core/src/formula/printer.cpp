#include "formula/printer.hpp"

#include "util/number_text.hpp"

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

std::string_view prefix_keyword(FormulaKind kind) {
  switch (kind) {
    case FormulaKind::Not:
      return "not";
    case FormulaKind::Always:
      return "always";
    case FormulaKind::Eventually:
      return "eventually";
    case FormulaKind::Next:
      return "next";
    case FormulaKind::Historically:
      return "historically";
    case FormulaKind::Once:
      return "once";
    default:
      return "";
  }
}

std::string_view infix_keyword(FormulaKind kind) {
  switch (kind) {
    case FormulaKind::And:
      return " and";
    case FormulaKind::Or:
      return " or";
    case FormulaKind::Implies:
      return " implies";
    case FormulaKind::Until:
      return " until";
    case FormulaKind::Since:
      return " since";
    default:
      return "";
  }
}

}  // namespace

void fmt_formula(std::string& out, const FormulaNode& formula) {
  switch (formula.kind) {
    case FormulaKind::Predicate:
      fmt_expr(out, *formula.predicate.lhs, 0);
      out += ' ';
      out += comparison_symbol(formula.predicate.op);
      out += ' ';
      fmt_expr(out, *formula.predicate.rhs, 0);
      return;
    case FormulaKind::Probabilistic:
      out += 'P';
      out += probability_comparison_symbol(formula.probability_op);
      append_number_text(out, formula.threshold);
      out += '(';
      fmt_formula(out, *formula.left);
      out += ')';
      return;
    case FormulaKind::Not:
    case FormulaKind::Next:
    case FormulaKind::Always:
    case FormulaKind::Eventually:
    case FormulaKind::Historically:
    case FormulaKind::Once:
      out += prefix_keyword(formula.kind);
      if (is_bounded_kind(formula.kind)) append_interval(out, formula.interval);
      out += '(';
      fmt_formula(out, *formula.left);
      out += ')';
      return;
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
    case FormulaKind::Until:
    case FormulaKind::Since:
      out += '(';
      fmt_formula(out, *formula.left);
      out += infix_keyword(formula.kind);
      if (is_bounded_kind(formula.kind)) append_interval(out, formula.interval);
      out += ' ';
      fmt_formula(out, *formula.right);
      out += ')';
      return;
  }
}

std::string format_formula(const FormulaNode& formula) {
  std::string out;
  fmt_formula(out, formula);
  return out;
}

}  // namespace tolvar
