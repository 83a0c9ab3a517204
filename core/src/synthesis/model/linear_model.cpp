/*
 * Validates a linear model, wraps it as the shared SynthesisModel implementation, and rolls it
 * forward. make_linear_model checks the state, A, B, names, dt and horizon in that order before
 * building LinearSynthesisModel. That class forwards rollout to linear_rollout and hands its data
 * back through affine_form for the encoders. linear_rollout steps the state with dot_prefix, so
 * short rows or states are tolerated, and state_of_signal picks the last state of a given name.
 */
#include "synthesis/model/linear_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fmt/format.h"
#include "synthesis/numerics/matrix_shape.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"

namespace tolvar {

namespace {

constexpr const char* kContext = "synthesis";

EngineError model_error(std::string message) {
  return EngineError::invalid_config(std::move(message), kContext);
}

// Room for the times and `columns` signals of horizon + 1 samples, or MemoryRefused.
std::size_t require_rollout_memory(std::uint64_t horizon, std::size_t columns) {
  // Adds one column for the times to the signal columns; for example, horizon 10 with 2 columns
  // asks for 11 x 3 x 8 = 264 bytes.
  const std::uint64_t samples = saturating_add(horizon, 1);
  require_memory(saturating_mul(saturating_mul(samples, saturating_add(columns, 1)),
                                sizeof(double)),
                 "a rollout over a horizon of {} steps", horizon);
  return samples;
}

// The inner product over the indices both have.
double dot_prefix(std::span<const double> row, std::span<const double> values) {
  // Extra entries of the longer span are ignored; for example, a row of 3 against a state of 2
  // uses only the first 2 entries of each.
  const std::size_t count = std::min(row.size(), values.size());
  return dot(row.first(count), values.first(count));
}

class LinearSynthesisModel final : public SynthesisModel {
 public:
  explicit LinearSynthesisModel(LinearModel model) : model_(std::move(model)) {}

  std::size_t decision_dimension() const override { return linear_decision_dimension(model_); }
  std::span<const double> initial_state() const override { return model_.x0; }
  Result<Trace> rollout(std::span<const double> state,
                        std::span<const double> inputs) const override {
    return linear_rollout(model_, state, inputs);
  }
  // Returns a copy of the stored model by value.
  std::optional<LinearModel> affine_form() const override { return model_; }

 private:
  LinearModel model_;
};

}  // namespace

Result<SharedModel> make_linear_model(LinearModel model) {
  const std::size_t n = model.x0.size();
  // A state size of zero is refused first, because A, B and the names are all sized by n.
  if (n == 0) return fail(model_error("the initial state must have at least one component"));
  TRY_STATUS(check_shape(model.a, n, n,
                         fmt::format("A must be {0}x{0} to match the {0}-component state", n),
                         kContext));
  const std::string b_rule =
      fmt::format("B must have {} rows, one per state, each the same width", n);
  if (model.b.size() != n)
    return fail(model_error(fmt::format("{}, but it has {} rows", b_rule, model.b.size())));
  // m is the width of row 0, so every other row of B is checked against the first row.
  const std::size_t m = linear_inputs_per_step(model);
  if (const std::optional<std::size_t> row = first_row_not_of_width(model.b, m))
    return fail(model_error(fmt::format("{}, but row {} has {} entries and row 0 has {}", b_rule,
                                        *row, model.b[*row].size(), m)));
  if (model.variables.size() != n)
    return fail(model_error(
        fmt::format("there must be one variable name per state component: {} expected, {} given", n,
                    model.variables.size())));
  // Written as a negation so that a NaN dt, for which both comparisons are false, is also refused.
  if (!(std::isfinite(model.dt) && model.dt > 0))
    return fail(model_error("dt must be finite and positive"));
  if (model.horizon == 0) return fail(model_error("horizon must be positive"));
  return SharedModel(std::make_shared<const LinearSynthesisModel>(std::move(model)));
}

std::size_t linear_inputs_per_step(const LinearModel& model) {
  return model.b.empty() ? 0 : model.b[0].size();
}

std::size_t linear_decision_dimension(const LinearModel& model) {
  std::size_t dimension;
  // An overflowing product, such as horizon 2^63 with m 4, gives the maximum count instead of a
  // wrapped small one that a short input could match.
  if (__builtin_mul_overflow(model.horizon, linear_inputs_per_step(model), &dimension))
    return std::numeric_limits<std::size_t>::max();
  return dimension;
}

Result<Trace> linear_rollout(const LinearModel& model, std::span<const double> state,
                             std::span<const double> inputs) {
  const std::size_t m = linear_inputs_per_step(model);
  const std::size_t expected = linear_decision_dimension(model);
  // The length is checked before any memory is requested.
  if (inputs.size() != expected) return fail(EngineError::packed_length(expected, inputs.size()));

  std::vector<double> x(state.begin(), state.end()), next;
  const std::size_t columns_count = state.size();
  std::vector<std::vector<double>> columns(columns_count);
  const std::size_t samples = require_rollout_memory(model.horizon, columns_count);
  std::vector<double> times;
  times.reserve(samples);
  for (auto& column : columns) column.reserve(samples);

  const std::size_t rows = std::min(model.a.size(), model.b.size());
  double t = 0.0;
  for (std::uint64_t k = 0;; ++k) {
    // After the first step x has `rows` entries, which can differ from the length of the given
    // state, so only the indices both share are written.
    for (std::size_t i = 0; i < std::min(x.size(), columns_count); ++i) columns[i].push_back(x[i]);
    times.push_back(t);
    // The loop breaks after recording, so sample `horizon` is stored but no input is applied after
    // it, giving horizon + 1 samples from horizon input blocks.
    if (k == model.horizon) break;
    // Entries k * m .. k * m + m - 1 are the inputs of step k.
    const auto u = inputs.subspan(k * m, m);
    next.resize(rows);
    for (std::size_t i = 0; i < rows; ++i)
      next[i] = dot_prefix(model.a[i], x) + dot_prefix(model.b[i], u);
    // Swapping reuses both buffers; next is resized to `rows` on each step.
    x.swap(next);
    t += model.dt;
  }

  TRY_STATUS(validate_times(times));
  Trace trace = make_trace(std::move(times));
  // Each column is moved into the trace, so `columns` holds empty vectors afterwards.
  for (std::size_t i = 0; i < std::min(model.variables.size(), columns_count); ++i)
    TRY_STATUS(add_signal(trace, model.variables[i], std::move(columns[i])));
  return trace;
}

std::optional<std::size_t> state_of_signal(std::span<const std::string> names,
                                           std::string_view name) {
  // Scans from the end so that the last match wins; for example, names {x, y, x} with "x" give 2.
  for (std::size_t i = names.size(); i-- > 0;)
    if (names[i] == name) return i;
  return std::nullopt;
}

Status check_state_length(const SynthesisModel& model, std::span<const double> state) {
  const std::size_t n = model.initial_state().size();
  if (state.size() == n) return {};
  return fail(model_error(
      fmt::format("the state has {} components but the model has {}", state.size(), n)));
}

}  // namespace tolvar
