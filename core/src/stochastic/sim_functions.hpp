#pragma once
// The functions a stochastic expression may call: the term language's twelve and pow. Their
// values differ from the term language's on purpose: a simulation never fails, so logarithms,
// the square root and the exponential clamp their input, and a near-zero division gives a fixed
// value (sim_program.hpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/enum_rows.hpp"

namespace tolvar {

enum class SimFunction : std::uint8_t {
  Abs = 0,
  Exp = 1,
  Log = 2,  // base 10
  Sin = 3,
  Cos = 4,
  Tan = 5,
  Sqrt = 6,
  Ceil = 7,
  Floor = 8,
  Ln = 9,  // natural
  Min = 10,
  Max = 11,
  Pow = 12,
};

struct SimFunctionFacts {
  SimFunction function;
  std::string_view name;
  std::size_t arity;
};

inline constexpr std::array<SimFunctionFacts, 13> kSimFunctions = {{
    {SimFunction::Abs, "abs", 1},
    {SimFunction::Exp, "exp", 1},
    {SimFunction::Log, "log", 1},
    {SimFunction::Sin, "sin", 1},
    {SimFunction::Cos, "cos", 1},
    {SimFunction::Tan, "tan", 1},
    {SimFunction::Sqrt, "sqrt", 1},
    {SimFunction::Ceil, "ceil", 1},
    {SimFunction::Floor, "floor", 1},
    {SimFunction::Ln, "ln", 1},
    {SimFunction::Min, "min", 2},
    {SimFunction::Max, "max", 2},
    {SimFunction::Pow, "pow", 2},
}};
static_assert(rows_in_enum_order(kSimFunctions, &SimFunctionFacts::function, 13));

// The function of that exact name (case-sensitive), if any.
constexpr std::optional<SimFunction> sim_function(std::string_view name) {
  for (const SimFunctionFacts& facts : kSimFunctions)
    if (facts.name == name) return facts.function;
  return std::nullopt;
}

constexpr const SimFunctionFacts& facts_of(SimFunction function) {
  return kSimFunctions[static_cast<std::size_t>(function)];
}

}  // namespace tolvar
