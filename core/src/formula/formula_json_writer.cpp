/*
 * Serializes a formula tree as JSON appended to a caller's string, each node a one-member object
 * keyed by its variant name. write_formula_json starts a writer at depth zero. formula and term
 * then recurse depth first, passing down how many arrays and objects are open, so that enter can
 * refuse a tree deeper than the reader accepts. Thresholds, intervals and literals are checked
 * before they are written, and any failure trims the string back to where it began.
 */
#include <fmt/format.h>

#include <cmath>

#include "formula/formula_json.hpp"
#include "formula/formula_json_names.hpp"
#include "util/json_writer.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

using namespace formula_json;

// Writes depth first. `open` counts the JSON arrays and objects open around the value being
// written; refusing to pass the reader's limit also bounds the recursion, however deep the
// tree was built.
class FormulaJsonWriter {
 public:
  // Holds only a reference: the caller's string must outlive the writer, which appends to it and
  // never clears it.
  explicit FormulaJsonWriter(std::string& out) : out_(out) {}

  // `open` counts the arrays and objects around this node. Example: for a root at 0, tag checks
  // 0+1 against the limit, a predicate's inner object is checked at 1+1, and its terms start at 2.
  JsonStatus formula(const FormulaNode& formula, std::size_t open) {
    TRY_STATUS(tag(kFormulaNames[static_cast<std::size_t>(formula.kind)], open));
    const std::size_t inside = open + 1;
    switch (formula.kind) {
      case FormulaKind::Predicate:
        TRY_STATUS(enter(inside));
        out_ += "{\"lhs\":";
        TRY_STATUS(term(*formula.predicate.lhs, inside + 1));
        out_ += ",\"op\":";
        append_json_string(out_, kComparisonNames[static_cast<std::size_t>(formula.predicate.op)]);
        out_ += ",\"rhs\":";
        TRY_STATUS(term(*formula.predicate.rhs, inside + 1));
        out_ += '}';
        break;
      case FormulaKind::Not:
      case FormulaKind::Next:
        // Not and Next are newtype variants: the operand's own object is the whole content, so it
        // sits at `inside` with no array around it.
        TRY_STATUS(this->formula(*formula.left, inside));
        break;
      case FormulaKind::Probabilistic:
        if (auto valid = validate_threshold(formula.threshold); !valid)
          return JsonError(valid.error().text());
        TRY_STATUS(enter(inside));
        out_ += '[';
        append_json_string(
            out_, kProbabilityComparisonNames[static_cast<std::size_t>(formula.probability_op)]);
        out_ += ',';
        append_json_number(out_, formula.threshold);
        out_ += ',';
        TRY_STATUS(this->formula(*formula.left, inside + 1));
        out_ += ']';
        break;
      case FormulaKind::And:  // the other tuple variants: [interval?, left, right?]
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
        TRY_STATUS(enter(inside));
        out_ += '[';
        // Only bounded kinds put the interval first, and one-operand kinds have no right side:
        // Always writes [interval, left], Until writes [interval, left, right], And writes [left,
        // right].
        if (is_bounded_kind(formula.kind)) {
          TRY_STATUS(interval(formula.interval, inside + 1));
          out_ += ',';
        }
        TRY_STATUS(this->formula(*formula.left, inside + 1));
        if (formula.right) {
          out_ += ',';
          TRY_STATUS(this->formula(*formula.right, inside + 1));
        }
        out_ += ']';
    }
    // Closes the object that tag opened; every case that succeeds reaches this point.
    out_ += '}';
    return {};
  }

 private:
  JsonStatus term(const ExprNode& term, std::size_t open) {
    TRY_STATUS(tag(kTermNames[static_cast<std::size_t>(term.kind)], open));
    const std::size_t inside = open + 1;
    switch (term.kind) {
      case ExprKind::Binary:
        TRY_STATUS(enter(inside));
        out_ += '[';
        append_json_string(out_, kOperatorNames[static_cast<std::size_t>(term.op)]);
        out_ += ',';
        TRY_STATUS(this->term(*term.left(), inside + 1));
        out_ += ',';
        TRY_STATUS(this->term(*term.right(), inside + 1));
        out_ += ']';
        break;
      case ExprKind::Call:
        // A call opens two levels at once, its tuple and the argument list inside it, so the
        // deeper one is checked; each argument sits inside both, at inside + 2.
        TRY_STATUS(enter(inside + 1));  // the tuple and its argument list
        out_ += '[';
        append_json_string(out_, term.name);
        out_ += ",[";
        for (std::size_t i = 0; i < term.operands.size(); ++i) {
          if (i > 0) out_ += ',';
          TRY_STATUS(this->term(*term.operands[i], inside + 2));
        }
        out_ += "]]";
        break;
      case ExprKind::Literal:
        // NaN and the infinities have no JSON number, so such a literal fails the whole write.
        if (!std::isfinite(term.value))
          return JsonError("the literal " + number_text(term.value) +
                           " is not finite, and JSON has no number for it");
        append_json_number(out_, term.value);
        break;
      case ExprKind::Variable:
        append_json_string(out_, term.name);
        break;
    }
    out_ += '}';
    return {};
  }

  JsonStatus interval(const Interval& interval, std::size_t open) {
    auto valid = validate_interval(interval.lower, interval.upper);
    // Bounds are validated before anything is appended, so a refused interval writes none of its
    // own object.
    if (!valid) return JsonError(valid.error().message());
    TRY_STATUS(enter(open));
    out_ += "{\"lower\":";
    append_json_number(out_, interval.lower);
    out_ += ",\"upper\":";
    // An absent upper bound is unbounded and is written as null.
    if (interval.upper)
      append_json_number(out_, *interval.upper);
    else
      out_ += "null";
    out_ += '}';
    return {};
  }

  // Opens the one-member object of a variant.
  JsonStatus tag(std::string_view name, std::size_t open) {
    TRY_STATUS(enter(open));
    out_ += '{';
    append_json_string(out_, name);
    out_ += ':';
    return {};
  }

  // One more array or object inside `open` others.
  static JsonStatus enter(std::size_t open) {
    if (open + 1 > limits::kMaxJsonNesting)
      return JsonError(fmt::format(
          "the formula nests deeper than the {} JSON arrays and objects a reader accepts",
          limits::kMaxJsonNesting));
    return {};
  }

  std::string& out_;
};

}  // namespace

JsonStatus write_formula_json(const FormulaNode& formula, std::string& out) {
  // On failure everything after `start` is discarded, so the caller's earlier text survives and no
  // half-written formula is left in it.
  const std::size_t start = out.size();
  JsonStatus written = FormulaJsonWriter(out).formula(formula, 0);
  if (!written) out.resize(start);
  return written;
}

}  // namespace tolvar
