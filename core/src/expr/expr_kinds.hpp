#pragma once
// The facts of every term kind, arithmetic operator and function, one row each, read by the
// term printer, the evaluators and the JSON form, and the function table by stochastic
// expressions too. A new kind, operator or function gets its row here; every switch over them
// lists each case without a default, so the compiler names each place that must handle it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/enum_rows.hpp"

namespace tolvar {

enum class ExprKind : std::uint8_t { Binary = 0, Call = 1, Literal = 2, Variable = 3 };
enum class BinaryOp : std::uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3, Mod = 4, Pow = 5 };
// The functions a call may name; the two-argument ones come last.
enum class Function : std::uint8_t {
  Abs = 0,
  Sqrt = 1,
  Exp = 2,
  Ln = 3,
  Log = 4,
  Sin = 5,
  Cos = 6,
  Tan = 7,
  Floor = 8,
  Ceil = 9,
  Min = 10,
  Max = 11,
  Pow = 12,
};

struct ExprKindFacts {
  ExprKind kind;
  std::string_view json_name;  // the variant of the JSON form
  std::uint8_t json_fields;    // its content: one field is a newtype variant, more a tuple
};

inline constexpr std::array<ExprKindFacts, 4> kExprKinds = {{
    {ExprKind::Binary, "Binary", 3},
    {ExprKind::Call, "Call", 2},
    {ExprKind::Literal, "Literal", 1},
    {ExprKind::Variable, "Variable", 1},
}};

struct BinaryOpFacts {
  BinaryOp op;
  std::string_view symbol;
  std::string_view json_name;
  int precedence;  // 1 to 3; a power binds tightest and groups to the right
};

inline constexpr std::array<BinaryOpFacts, 6> kBinaryOps = {{
    {BinaryOp::Add, "+", "Add", 1},
    {BinaryOp::Sub, "-", "Sub", 1},
    {BinaryOp::Mul, "*", "Mul", 2},
    {BinaryOp::Div, "/", "Div", 2},
    {BinaryOp::Mod, "%", "Mod", 2},
    {BinaryOp::Pow, "^", "Pow", 3},
}};

// Stochastic expressions call every function by the same name and arity; a term calls all but
// pow, its power being the operator ^. The values differ where a simulation must not fail
// (stochastic/sim_program.hpp).
struct FunctionFacts {
  Function function;
  std::string_view name;
  std::size_t arity;
  bool term_calls;
};

inline constexpr std::array<FunctionFacts, 13> kFunctions = {{
    {Function::Abs, "abs", 1, true},
    {Function::Sqrt, "sqrt", 1, true},
    {Function::Exp, "exp", 1, true},
    {Function::Ln, "ln", 1, true},    // natural
    {Function::Log, "log", 1, true},  // base 10
    {Function::Sin, "sin", 1, true},
    {Function::Cos, "cos", 1, true},
    {Function::Tan, "tan", 1, true},
    {Function::Floor, "floor", 1, true},
    {Function::Ceil, "ceil", 1, true},
    {Function::Min, "min", 2, true},
    {Function::Max, "max", 2, true},
    {Function::Pow, "pow", 2, false},
}};

// The index of the first two-argument function in kFunctions: min, then max (and pow).
inline constexpr int kFunctionMin = static_cast<int>(Function::Min);

namespace detail {

// The number of enumerators, counted by a switch that -Wswitch flags once one is added: give
// the new one its row and raise the count.
constexpr std::size_t enumerator_count(ExprKind kind) {
  switch (kind) {
    case ExprKind::Binary:
    case ExprKind::Call:
    case ExprKind::Literal:
    case ExprKind::Variable:
      break;
  }
  return 4;
}
constexpr std::size_t enumerator_count(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
    case BinaryOp::Pow:
      break;
  }
  return 6;
}
constexpr std::size_t enumerator_count(Function function) {
  switch (function) {
    case Function::Abs:
    case Function::Sqrt:
    case Function::Exp:
    case Function::Ln:
    case Function::Log:
    case Function::Sin:
    case Function::Cos:
    case Function::Tan:
    case Function::Floor:
    case Function::Ceil:
    case Function::Min:
    case Function::Max:
    case Function::Pow:
      break;
  }
  return 13;
}

constexpr bool two_argument_functions_last() {
  for (std::size_t i = 0; i < kFunctions.size(); ++i)
    if (kFunctions[i].arity != (static_cast<int>(i) < kFunctionMin ? 1 : 2)) return false;
  return true;
}

// The term evaluators take a two-argument function for min or else max: the functions a term
// calls run up to max.
constexpr bool terms_call_up_to_max() {
  for (const FunctionFacts& facts : kFunctions)
    if (facts.term_calls != (facts.function <= Function::Max)) return false;
  return true;
}

}  // namespace detail

static_assert(rows_in_enum_order(kExprKinds, &ExprKindFacts::kind,
                                 detail::enumerator_count(ExprKind{})));
static_assert(rows_in_enum_order(kBinaryOps, &BinaryOpFacts::op,
                                 detail::enumerator_count(BinaryOp{})));
static_assert(rows_in_enum_order(kFunctions, &FunctionFacts::function,
                                 detail::enumerator_count(Function{})));
static_assert(detail::two_argument_functions_last());
static_assert(detail::terms_call_up_to_max());

constexpr const ExprKindFacts& facts_of(ExprKind kind) {
  return kExprKinds[static_cast<std::size_t>(kind)];
}
constexpr const BinaryOpFacts& facts_of(BinaryOp op) {
  return kBinaryOps[static_cast<std::size_t>(op)];
}
constexpr const FunctionFacts& facts_of(Function function) {
  return kFunctions[static_cast<std::size_t>(function)];
}

// The function of that exact name (case-sensitive), whether or not a term may call it.
constexpr std::optional<Function> function_named(std::string_view name) {
  for (const FunctionFacts& facts : kFunctions)
    if (facts.name == name) return facts.function;
  return std::nullopt;
}

}  // namespace tolvar
