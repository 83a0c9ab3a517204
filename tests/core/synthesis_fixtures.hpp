/*
 * Shared helpers for the synthesis tests. The builder wrappers unwrap each result with value(), so
 * a malformed fixture fails at the call that built it. CountingModel presents a LinearModel as a
 * SynthesisModel that counts its rollouts and can hide its affine form. double_integrator and box
 * build the common model and symmetric bounds. RandomSmoothCases draws formulas and traces from
 * one seeded Mersenne Twister, so a seed fixes the whole sequence of cases as long as the calls
 * come in the same order.
 */
#pragma once
// Builders, random formulas and traces for the tests of smooth robustness and its gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "signal/trace.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"

namespace tolvar::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Signal = std::vector<double>;

inline Expr var(const char* name) { return make_variable(name); }
inline Expr num(double v) { return make_literal(v); }
inline Expr call(const char* name, std::vector<Expr> args) { return make_call(name, args).value(); }
inline Expr arith(BinaryOp op, Expr a, Expr b) { return make_binary(op, a, b).value(); }
inline Formula pred(Expr l, Comparison op, Expr r) { return make_predicate(l, op, r).value(); }
inline Formula gt(const char* name, double c) {
  return pred(var(name), Comparison::Greater, num(c));
}
inline Formula unary(FormulaKind k, Formula f) { return make_unary(k, f).value(); }
inline Formula binary(FormulaKind k, Formula l, Formula r) { return make_binary(k, l, r).value(); }
// Leaving out the upper bound gives an interval with no end.
inline Interval iv(double a, std::optional<double> b = std::nullopt) { return {a, b}; }
inline Formula temporal(FormulaKind k, Interval i, Formula f) {
  return make_temporal(k, i, f).value();
}
inline Formula temporal2(FormulaKind k, Interval i, Formula l, Formula r) {
  return make_temporal_binary(k, i, l, r).value();
}
inline Trace trace_of(std::vector<double> times, std::vector<NamedColumn> columns) {
  return build_trace(std::move(times), std::move(columns)).value();
}

// Doubles that are the same, or both NaN; -0 and +0 differ.
inline bool same_bits(double a, double b) {
  // Plain == treats -0 and +0 as equal and NaN as unequal to itself. Checking signbit as well
  // separates the two zeros, and the isnan pair lets two NaNs match, so gradients can be compared
  // bit for bit.
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// A linear model that counts its rollouts, and may hide its affine form.
class CountingModel final : public SynthesisModel {
 public:
  CountingModel(LinearModel model, bool affine) : model_(std::move(model)), affine_(affine) {}
  std::size_t decision_dimension() const override { return linear_decision_dimension(model_); }
  std::span<const double> initial_state() const override { return model_.x0; }
  Result<Trace> rollout(std::span<const double> state,
                        std::span<const double> inputs) const override {
    // rollouts is mutable so that the const rollout, reached through const references, can still
    // count. Tests set it back to 0 between runs.
    ++rollouts;
    return linear_rollout(model_, state, inputs);
  }
  std::optional<LinearModel> affine_form() const override {
    // Returning nullopt makes the model look opaque, so anything that needs an affine form refuses
    // it or falls back to another path.
    if (!affine_) return std::nullopt;
    return model_;
  }
  mutable int rollouts = 0;

 private:
  LinearModel model_;
  bool affine_;
};

// A double integrator: position x, velocity v, acceleration input, over `horizon` unit steps.
inline LinearModel double_integrator(std::uint64_t horizon) {
  // A = [[1,1],[0,1]] and B = [[0],[1]]: each step x gains v and v gains the input, starting from
  // x = v = 0.
  return {{{1, 1}, {0, 1}}, {{0}, {1}}, {0, 0}, {"x", "v"}, 1, horizon};
}

// Bounds each of the n inputs to [-limit, limit]. value() fails the test if validate_bounds
// refuses them.
inline Bounds box(std::size_t n, double limit) {
  return validate_bounds(std::vector<double>(n, -limit), std::vector<double>(n, limit)).value();
}

// Formulas over the signals x and y with smooth terms and every operator (until and since only
// when asked), and traces with real values, so that no two values tie by accident.
class RandomSmoothCases {
 public:
  explicit RandomSmoothCases(unsigned seed) : rng_(seed) {}

  Formula formula(int depth, bool with_until_since) {
    using K = FormulaKind;
    // At depth 0 only case 0, a predicate, is possible. Otherwise pick(11) reaches cases 0 to 10,
    // and pick(13) adds until (11) and since (12). Predicates come from both case 0 and case 1, so
    // they are twice as likely as any one operator.
    const int choice = depth == 0 ? 0 : pick(with_until_since ? 13 : 11);
    switch (choice) {
      case 0:
      case 1:
        return predicate();
      case 2:
        return unary(K::Not, formula(depth - 1, with_until_since));
      case 3:
        return binary(K::And, formula(depth - 1, with_until_since),
                      formula(depth - 1, with_until_since));
      case 4:
        return binary(K::Or, formula(depth - 1, with_until_since),
                      formula(depth - 1, with_until_since));
      case 5:
        return binary(K::Implies, formula(depth - 1, with_until_since),
                      formula(depth - 1, with_until_since));
      case 6:
        return unary(K::Next, formula(depth - 1, with_until_since));
      case 7:
        return temporal(K::Always, interval(), formula(depth - 1, with_until_since));
      case 8:
        return temporal(K::Eventually, interval(), formula(depth - 1, with_until_since));
      case 9:
        return temporal(K::Historically, interval(), formula(depth - 1, with_until_since));
      case 10:
        return temporal(K::Once, interval(), formula(depth - 1, with_until_since));
      case 11:
        return temporal2(K::Until, interval(), formula(depth - 1, true), formula(depth - 1, true));
      default:
        return temporal2(K::Since, interval(), formula(depth - 1, true), formula(depth - 1, true));
    }
  }

  // Gaps from far below the windows' slack (unless `wide_gaps`) to a few time units.
  Trace trace(std::size_t max_length = 9, bool wide_gaps = false) {
    // A trace has 1 to max_length samples, and its first time is 0 or -1.5 with equal odds.
    const std::size_t n = 1 + pick(static_cast<int>(max_length));
    static const double gaps[] = {1e-10, 0.5, 1, 1, 1.5, 2};
    std::vector<double> times = {pick(2) ? 0.0 : -1.5};
    while (times.size() < n) times.push_back(times.back() + gaps[wide_gaps + pick(6 - wide_gaps)]);
    std::vector<NamedColumn> columns;
    for (const char* name : {"x", "y", "z"}) {
      std::vector<double> v(n);
      // Each of x, y and z gets uniform values in [-2, 2), drawn in sample order after all the
      // times.
      for (double& e : v) e = std::uniform_real_distribution<double>(-2, 2)(rng_);
      columns.emplace_back(name, std::move(v));
    }
    return trace_of(std::move(times), std::move(columns));
  }

  // Draws uniformly from 0 to n-1. n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  Formula predicate() {
    static const Comparison ops[] = {Comparison::Less,    Comparison::LessEqual,
                                     Comparison::Greater, Comparison::GreaterEqual,
                                     Comparison::Equal,   Comparison::NotEqual};
    Expr lhs;
    switch (pick(5)) {
      case 0:
        lhs = var("x");
        break;
      case 1:
        lhs = var("y");
        break;
      case 2:
        lhs = arith(BinaryOp::Mul, var("x"), var("y"));
        break;
      case 3:
        lhs = call("sin", {var("x")});
        break;
      default:
        lhs = arith(BinaryOp::Sub, var("x"), arith(BinaryOp::Div, var("y"), num(3)));
        break;
    }
    // One time in three the right side is the signal y; otherwise it is a constant in [-1, 1).
    Expr rhs = pick(3) == 0 ? var("y") : num(std::uniform_real_distribution<double>(-1, 1)(rng_));
    return pred(lhs, ops[pick(6)], rhs);
  }

  Interval interval() {
    // 0 is listed twice, so it is drawn as the lower bound two times in five. One interval in
    // three has no upper end.
    static const double lowers[] = {0, 0, 0.5, 1, 2};
    static const double widths[] = {0, 0.5, 1, 3};
    const double a = lowers[pick(5)];
    if (pick(3) == 0) return iv(a);
    return iv(a, a + widths[pick(4)]);
  }

  std::mt19937 rng_;
};

}  // namespace tolvar::testing
