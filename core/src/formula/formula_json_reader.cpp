/*
 * Decodes the JSON form of formulas on top of JsonReader. formula() reads a named variant, and
 * content() turns its payload into a node by reading tuple elements in order and passing them to
 * the same builders the rest of the code uses. Predicates and intervals are accepted either as
 * arrays or as objects with named fields, and terms recurse through term() and argument_list(). A
 * bad threshold, a bad time bound or a builder's refusal becomes a reading error at the reader's
 * current position. The variant texts used in messages are built at compile time from the tables
 * of facts.
 */
#include <array>
#include <cmath>

#include "formula/formula_json.hpp"
#include "formula/formula_json_names.hpp"

namespace tolvar {

namespace {

using namespace formula_json;

// Each kind is Newtype or Tuple according to its json_fields count, in the same row order as
// kFormulaNames.
constexpr auto& kFormulaShapes = kShapesOf<kFormulaKinds>;
constexpr auto& kTermShapes = kShapesOf<kExprKinds>;

// A message text put together at compile time.
struct FixedText {
  // at() throws on a text longer than 64 characters, and a throw cannot happen in a constant
  // evaluation, so such a text fails the build rather than being cut short.
  std::array<char, 64> chars{};
  std::size_t size = 0;
  constexpr void append(std::string_view text) {
    for (char c : text) chars.at(size++) = c;
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// What the content of each tuple variant of a tree is called in the reader's messages, without
// or with its element count ("tuple variant Formula::Until with 3 elements"). Empty for the
// newtype variants.
template <const auto& kRows>
constexpr auto tuple_texts(std::string_view tree, bool with_length) {
  std::array<FixedText, kRows.size()> texts{};
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const auto fields = kRows[i].json_fields;
    // Newtype variants keep an empty text.
    if (fields == 1) continue;
    texts[i].append("tuple variant ");
    texts[i].append(tree);
    texts[i].append("::");
    texts[i].append(kRows[i].json_name);
    if (!with_length) continue;
    texts[i].append(" with ");
    // One character is picked from the digit string by the field count, so Binary's 3 fields give
    // "tuple variant Expr::Binary with 3 elements".
    texts[i].append(std::string_view(&"0123456789"[fields], 1));
    texts[i].append(" elements");
  }
  return texts;
}

// The plain texts are what read_array is told it expects. The texts with a length are passed to
// each read_element call of that tuple.
constexpr auto kFormulaTuples = tuple_texts<kFormulaKinds>("Formula", false);
constexpr auto kFormulaTupleLengths = tuple_texts<kFormulaKinds>("Formula", true);
constexpr auto kTermTuples = tuple_texts<kExprKinds>("Expr", false);
constexpr auto kTermTupleLengths = tuple_texts<kExprKinds>("Expr", true);

// Decodes the form straight from the reader's tokens. Recursion follows the JSON nesting,
// which the reader bounds.
class FormulaJsonReader {
 public:
  explicit FormulaJsonReader(JsonReader& reader) : r_(reader) {}

  // This is also the entry point for every nested operand, so recursion runs through it.
  JsonResult<Formula> formula() {
    return r_.read_variant(kFormulaNames, kFormulaShapes,
                           [&](std::size_t index) { return content(index); });
  }

 private:
  JsonResult<Formula> content(std::size_t index) {
    // The index is a row of kFormulaNames, which the tables keep in enum order, so the cast gives
    // the kind that was read.
    const auto kind = static_cast<FormulaKind>(index);
    switch (kind) {
      case FormulaKind::Predicate: {
        Predicate p = TRY(predicate());
        return built(make_predicate(std::move(p.lhs), p.op, std::move(p.rhs)));
      }
      case FormulaKind::Not:
      case FormulaKind::Next: {
        // Not and Next are newtype variants: their content is the operand itself, with no array
        // around it.
        Formula operand = TRY(formula());
        return built(make_unary(kind, std::move(operand)));
      }
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        break;  // the tuple variants
    }
    // The element texts of this kind are used for every element read in the array below.
    const std::string_view length = kFormulaTupleLengths[index].view();
    return r_.read_array(kFormulaTuples[index].view(), [&]() -> JsonResult<Formula> {
      // `at` is shared by all the element reads so that each gets its position. The order is op,
      // threshold, body for Probabilistic; left, right for And, Or and Implies; and interval, then
      // the operand or operands, for the bounded kinds.
      std::size_t at = 0;
      auto next_formula = [&] { return r_.read_element(at++, length, [&] { return formula(); }); };
      if (kind == FormulaKind::Probabilistic) {
        const auto op = TRY(r_.read_element(
            at++, length, [&] { return r_.read_unit_variant(kProbabilityComparisonNames); }));
        const double threshold = TRY(r_.read_element(at++, length, [&]() -> JsonResult<double> {
          const auto valid = validate_threshold(TRY(r_.read_f64()));
          // The refused threshold is reported at the reader's current position with the builder's
          // text, so reading and building refuse the same values.
          if (!valid) return r_.error_here(valid.error().text());
          return *valid;
        }));
        Formula body = TRY(next_formula());
        return built(
            make_probabilistic(static_cast<ProbabilityComparison>(op), threshold, std::move(body)));
      }
      // These kinds carry no interval, so both elements are formulas.
      if (!is_bounded_kind(kind)) {  // And, Or, Implies
        Formula left = TRY(next_formula());
        Formula right = TRY(next_formula());
        return built(make_binary(kind, std::move(left), std::move(right)));
      }
      const Interval bound = TRY(r_.read_element(at++, length, [&] { return interval(); }));
      Formula left = TRY(next_formula());
      // Always, Eventually, Historically and Once have one operand. Until and Since read a second
      // operand after it.
      if (!is_binary_kind(kind)) return built(make_temporal(kind, bound, std::move(left)));
      Formula right = TRY(next_formula());
      return built(make_temporal_binary(kind, bound, std::move(left), std::move(right)));
    });
  }

  // Accepts either [lhs, op, rhs] or an object whose keys come in any order. Unknown keys are
  // skipped and a repeated key is refused. Missing fields are reported lhs first, then op, then
  // rhs.
  JsonResult<Predicate> predicate() {
    constexpr std::string_view kLength = "struct Predicate with 3 elements";
    auto from_array = [&]() -> JsonResult<Predicate> {
      Predicate p;
      p.lhs = TRY(r_.read_element(0, kLength, [&] { return term(); }));
      p.op = TRY(r_.read_element(1, kLength, [&] { return comparison(); }));
      p.rhs = TRY(r_.read_element(2, kLength, [&] { return term(); }));
      return p;
    };
    auto from_object = [&]() -> JsonResult<Predicate> {
      // A null Expr means the side has not been seen yet, which is what the duplicate test relies
      // on.
      Expr lhs, rhs;
      std::optional<Comparison> op;
      for (;;) {
        auto key = TRY(r_.next_key());
        if (!key) break;
        if (*key == "lhs" || *key == "rhs") {
          Expr& side = *key == "lhs" ? lhs : rhs;
          if (side) return json_duplicate_field(*key);
          TRY_STATUS(r_.expect_colon());
          side = TRY(term());
        } else if (*key == "op") {
          if (op) return json_duplicate_field("op");
          TRY_STATUS(r_.expect_colon());
          op = TRY(comparison());
        } else {
          TRY_STATUS(r_.skip_member_value());
        }
      }
      if (!lhs) return json_missing_field("lhs");
      if (!op) return json_missing_field("op");
      if (!rhs) return json_missing_field("rhs");
      return Predicate{std::move(lhs), *op, std::move(rhs)};
    };
    return r_.read_record("struct Predicate", from_array, from_object);
  }

  JsonResult<Comparison> comparison() {
    return static_cast<Comparison>(TRY(r_.read_unit_variant(kComparisonNames)));
  }

  // A time bound, checked as the builders check one once it has been read.
  JsonResult<Interval> interval() {
    constexpr std::string_view kLength = "struct Interval with 2 elements";
    auto from_array = [&]() -> JsonResult<Interval> {
      Interval bound;
      bound.lower = TRY(r_.read_element(0, kLength, [&] { return r_.read_f64(); }));
      bound.upper = TRY(r_.read_element(1, kLength, [&] { return optional_f64(); }));
      return bound;
    };
    auto from_object = [&]() -> JsonResult<Interval> {
      std::optional<double> lower;
      // The outer optional records whether the key appeared at all; the inner one holds null or a
      // number. An absent key and an explicit null both end up unbounded: {"lower": 2} gives [2,
      // inf).
      std::optional<std::optional<double>> upper;
      for (;;) {
        auto key = TRY(r_.next_key());
        if (!key) break;
        if (*key == "lower") {
          if (lower) return json_duplicate_field("lower");
          TRY_STATUS(r_.expect_colon());
          lower = TRY(r_.read_f64());
        } else if (*key == "upper") {
          if (upper) return json_duplicate_field("upper");
          TRY_STATUS(r_.expect_colon());
          upper = TRY(optional_f64());
        } else {
          TRY_STATUS(r_.skip_member_value());
        }
      }
      if (!lower) return json_missing_field("lower");
      return Interval{*lower, upper.value_or(std::nullopt)};
    };
    // Validation runs only after the whole record has been read, so the array and object forms are
    // checked alike.
    const Interval bound = TRY(r_.read_record("struct Interval", from_array, from_object));
    auto valid = validate_interval(bound.lower, bound.upper);
    if (!valid) return r_.error_here(valid.error().message());
    return bound;
  }

  JsonResult<std::optional<double>> optional_f64() {
    // A JSON null gives an unbounded upper bound; anything else must be a number.
    if (TRY(r_.read_null_if_next())) return std::optional<double>();
    return std::optional<double>(TRY(r_.read_f64()));
  }

  JsonResult<Expr> term() {
    // Binary and Call are tuple variants read as arrays, while Literal and Variable are newtype
    // variants whose content is a bare number or string.
    return r_.read_variant(kTermNames, kTermShapes, [&](std::size_t index) -> JsonResult<Expr> {
      switch (static_cast<ExprKind>(index)) {
        case ExprKind::Binary:
          return r_.read_array(kTermTuples[index].view(), [&]() -> JsonResult<Expr> {
            const std::string_view length = kTermTupleLengths[index].view();
            const auto op = TRY(
                r_.read_element(0, length, [&] { return r_.read_unit_variant(kOperatorNames); }));
            Expr left = TRY(r_.read_element(1, length, [&] { return term(); }));
            Expr right = TRY(r_.read_element(2, length, [&] { return term(); }));
            // The operator index is a row of kOperatorNames, which follows BinaryOp's order, so
            // the cast gives the operator that was read.
            return built(make_binary(static_cast<BinaryOp>(op), std::move(left), std::move(right)));
          });
        case ExprKind::Call:
          return r_.read_array(kTermTuples[index].view(), [&]() -> JsonResult<Expr> {
            const std::string_view length = kTermTupleLengths[index].view();
            std::string name = TRY(r_.read_element(0, length, [&] { return r_.read_string(); }));
            auto arguments = TRY(r_.read_element(1, length, [&] { return argument_list(); }));
            // Any refusal from make_call is reported by built at the current position.
            return built(make_call(std::move(name), std::move(arguments)));
          });
        case ExprKind::Literal:
          return make_literal(TRY(r_.read_f64()));
        case ExprKind::Variable:
          return make_variable(TRY(r_.read_string()));
      }
      return Expr();
    });
  }

  JsonResult<std::vector<Expr>> argument_list() {
    return r_.read_array("a sequence", [&]() -> JsonResult<std::vector<Expr>> {
      std::vector<Expr> arguments;
      while (TRY(r_.next_element())) arguments.push_back(TRY(term()));
      return arguments;
    });
  }

  // A builder's refusal (only a tree past the depth limit, which the nesting limit already
  // rules out) reported like any other reading error.
  template <class T>
  JsonResult<T> built(Result<T> value) {
    // Converts a builder's Result into the reader's JsonResult, keeping only the error's message
    // and the current position.
    if (!value) return r_.error_here(value.error().message());
    return std::move(*value);
  }

  JsonReader& r_;
};

}  // namespace

JsonResult<Formula> read_formula_json(std::string_view text) {
  // The reader is local to this call. FormulaJsonReader only holds a reference to it, so that
  // reader is used and discarded within the call.
  JsonReader reader(text);
  return reader.read_document([&] { return FormulaJsonReader(reader).formula(); });
}

}  // namespace tolvar
