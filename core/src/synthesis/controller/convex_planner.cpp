/*
 * Builds and solves the controller's quadratic program. predict_affine_states unrolls the affine
 * model into state forms over the flat input vector. encode_convex (in convex_encoding) turns the
 * formula into rows c . u + d >= 0 over those forms. margin_program adds a margin variable t that
 * the box rows and every formula row bound, and plan_convex solves the program and drops t. Each
 * failure along the way yields none rather than an error, so the caller falls back to the anytime
 * planner.
 */
#include "synthesis/controller/convex_planner.hpp"

#include <algorithm>
#include <cmath>

#include "synthesis/numerics/identity_matrix.hpp"
#include "synthesis/qp/quadratic_program.hpp"
#include "util/limits.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"

namespace tolvar {

namespace {

// The floor of the margin weight, and the whole weight when no row has a finite reach.
constexpr double kSmallestMarginWeight = 100;

// x_{k+1} = A x_k + B u_k on forms: each coefficient and the constant combined over the states
// in index order, then the input coefficients of step k added.
std::vector<DenseAffine> next_states(const LinearModel& model, const std::vector<DenseAffine>& x,
                                     std::uint64_t k, std::size_t m) {
  // The decision dimension is read from the first form; every form produced here has that many
  // coefficients.
  const std::size_t n = x.size(), dimension = x.empty() ? 0 : x[0].coefficients.size();
  std::vector<DenseAffine> next(n);
  for (std::size_t i = 0; i < n; ++i) {
    DenseAffine& form = next[i];
    // Sums start at -0.0 so that a form whose terms are all -0.0 stays -0.0, where a +0.0 start
    // would turn it into +0.0.
    form.coefficients.assign(dimension, -0.0);
    form.constant = -0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double a = model.a[i][j];
      for (std::size_t p = 0; p < dimension; ++p) form.coefficients[p] += a * x[j].coefficients[p];
      form.constant += a * x[j].constant;
    }
    // Inputs are laid out step-major: input c of step k sits at k * m + c, e.g. m = 2 and k = 3
    // put it at 6 + c.
    for (std::size_t c = 0; c < m; ++c) form.coefficients[k * m + c] += model.b[i][c];
  }
  return next;
}

// The predicted forms, (horizon + 1) x n x N values, and the program's dense matrices of about
// (N + 1)^2 values each fit in memory; a problem too large for them is left to the anytime
// planner, as any other the quadratic program cannot take.
bool program_fits_memory(const LinearModel& model, std::size_t dimension) {
  // Saturating arithmetic makes an overflowing size count as too large instead of wrapping to a
  // small one.
  const std::uint64_t forms =
      saturating_mul(saturating_mul(saturating_add(model.horizon, 1), model.x0.size()), dimension);
  const std::uint64_t width = saturating_add(dimension, 1);
  const std::uint64_t values =
      saturating_add(forms, saturating_mul(3, saturating_mul(width, width)));
  return fits_in_memory(saturating_mul(values, sizeof(double)));
}

QuadraticProgram margin_program(std::span<const ConvexConstraint> rows, const Bounds& box,
                                std::size_t dimension) {
  const std::size_t width = dimension + 1;  // the inputs, then the margin t
  QuadraticProgram program;
  program.p = identity_matrix(width);
  program.q.assign(width, 0.0);
  // The margin is the only coordinate with a linear term; its weight is what trades the input cost
  // against a larger t.
  program.q[dimension] = -margin_weight(rows, box, dimension);
  InequalityRows box_rows = bounds_to_rows(box);
  for (std::size_t r = 0; r < box_rows.g.size(); ++r) {
    // Box rows cover only the inputs, so each one gets a zero coefficient for t.
    box_rows.g[r].push_back(0.0);
    program.g.push_back(std::move(box_rows.g[r]));
    program.h.push_back(box_rows.h[r]);
  }
  // t <= c . u + d, that is -c . u + t <= d.
  for (const ConvexConstraint& row : rows) {
    std::vector<double> g(width, 0.0);
    // A row shorter than the inputs leaves the remaining coefficients zero, and a longer one is
    // cut to the inputs.
    const std::size_t count = std::min(row.coefficients.size(), dimension);
    for (std::size_t j = 0; j < count; ++j) g[j] = -row.coefficients[j];
    g[dimension] = 1.0;
    program.g.push_back(std::move(g));
    program.h.push_back(row.constant);
  }
  return program;
}

}  // namespace

ConvexContext predict_affine_states(const LinearModel& model, std::span<const double> state) {
  const std::size_t n = model.x0.size(), m = linear_inputs_per_step(model);
  const std::size_t dimension = linear_decision_dimension(model);
  ConvexContext context{{}, model.variables, model.dt, model.horizon};
  std::vector<DenseAffine> x(n, DenseAffine{std::vector<double>(dimension, 0.0), 0.0});
  // Only constants are set, so sample 0 depends on no input.
  for (std::size_t i = 0; i < n && i < state.size(); ++i) x[i].constant = state[i];
  context.states.push_back(std::move(x));
  for (std::uint64_t k = 0; k < model.horizon; ++k) {
    std::vector<DenseAffine> next = next_states(model, context.states.back(), k, m);
    context.states.push_back(std::move(next));
  }
  return context;
}

double margin_weight(std::span<const ConvexConstraint> rows, const Bounds& box,
                     std::size_t dimension) {
  double largest = 0;
  for (const ConvexConstraint& row : rows) {
    const std::size_t count = std::min({row.coefficients.size(), box.dimension(), dimension});
    double reach = -0.0;
    for (std::size_t j = 0; j < count; ++j)
      reach += std::max(std::fabs(box.lower[j]), std::fabs(box.upper[j])) *
               std::fabs(row.coefficients[j]);
    reach = std::fabs(row.constant) + reach;
    // A NaN reach, such as an infinite side times a zero coefficient, is skipped. An infinite
    // reach makes largest infinite, and the weight falls back to 100. E.g. constant -3 and
    // coefficients [1, -2] over box [-1, 1] x [0, 4] give 3 + 1 + 8 = 12, so the weight is
    // max(100, 24) = 100.
    if (!std::isnan(reach)) largest = std::max(largest, reach);
  }
  return std::isfinite(largest) ? std::max(kSmallestMarginWeight, 2 * largest)
                                : kSmallestMarginWeight;
}

std::optional<std::vector<double>> plan_convex(const SynthesisModel& model, const FormulaNode& spec,
                                               const Bounds& box, std::span<const double> state) {
  const std::optional<LinearModel> linear = model.affine_form();
  if (!linear) return std::nullopt;
  const std::size_t dimension = linear_decision_dimension(*linear);
  // The box must match the program's input columns one for one.
  if (box.dimension() != dimension || !program_fits_memory(*linear, dimension)) return std::nullopt;
  const ConvexContext context = predict_affine_states(*linear, state);
  const std::optional<std::vector<ConvexConstraint>> rows = encode_convex(context, spec, 0);
  if (!rows) return std::nullopt;
  Result<std::vector<double>> solution =
      solve_qp(margin_program(*rows, box, dimension), limits::kMaxControllerQpIterations);
  // A solver error is not passed on: returning none makes the controller run the anytime planner
  // instead.
  if (!solution) return std::nullopt;
  std::vector<double> plan = std::move(*solution);
  plan.resize(dimension);  // the margin goes
  // Clamped so the returned plan lies in the box even if the solver's answer sits slightly outside
  // it.
  clamp_to_box(box, plan);
  return plan;
}

}  // namespace tolvar
