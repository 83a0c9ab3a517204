#pragma once
// The system a synthesis search drives, seen through one table of operations, and its one
// implementation: a discrete-time linear time-invariant model x(k+1) = A x(k) + B u(k) over a
// fixed number of steps.
//
// Every search works on one flat decision vector of horizon x m inputs in step-major order:
// entries k*m .. k*m + m - 1 are the inputs applied at step k.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signal/trace.hpp"
#include "synthesis/numerics/matrix.hpp"
#include "util/result.hpp"

namespace tolvar {

// n >= 1 states; A is n x n; B has n rows of one width m (0 allowed); one name per state (names
// may repeat: the later state's signal wins); dt finite and positive; horizon at least 1.
struct LinearModel {
  Matrix a;
  Matrix b;
  std::vector<double> x0;
  std::vector<std::string> variables;
  double dt = 0;
  std::uint64_t horizon = 0;
};

// Models never change once built, so any number of holders share one through SharedModel.
class SynthesisModel {
 public:
  virtual ~SynthesisModel() = default;
  // The length of the flat input sequence.
  virtual std::size_t decision_dimension() const = 0;
  virtual std::span<const double> initial_state() const = 0;
  // The trajectory from `state` under `inputs`, one signal per state component.
  virtual Result<Trace> rollout(std::span<const double> state,
                                std::span<const double> inputs) const = 0;
  // The model's affine data, for the searches that encode the dynamics; absent for a model
  // that is not affine.
  virtual std::optional<LinearModel> affine_form() const = 0;
};
using SharedModel = std::shared_ptr<const SynthesisModel>;

// Checks the shapes and settings (context "synthesis"): a state, A n x n, B with n rows of one
// width, n names, dt, horizon, in this order; then the model.
Result<SharedModel> make_linear_model(LinearModel model);

// The trajectory of `model` from `state`: horizon + 1 samples at 0, dt, dt + dt, ... (each time
// the previous plus dt). The inputs must number horizon x m (PackedLength otherwise). A state of
// another length than n is taken as it is: missing components add nothing to the first step and
// have no signal, extra ones have no effect and no signal. A trajectory beyond memory throws
// MemoryRefused before any step.
Result<Trace> linear_rollout(const LinearModel& model, std::span<const double> state,
                             std::span<const double> inputs);

// The state whose column a rollout gives the signal `name`: the last state of that name, since a
// repeated name keeps the later column; none when no state has the name. Every encoding that
// reads a state by its name asks here, so that it reads the signal the robustness is judged on.
std::optional<std::size_t> state_of_signal(std::span<const std::string> names,
                                           std::string_view name);

// m, the width of B's rows (0 without rows).
std::size_t linear_inputs_per_step(const LinearModel& model);

// horizon x m, saturated at the largest count (no input sequence is that long).
std::size_t linear_decision_dimension(const LinearModel& model);

// Refuses (context "synthesis") a state whose length is not the model's state count, for the
// operations that take a state from their caller.
Status check_state_length(const SynthesisModel& model, std::span<const double> state);

}  // namespace tolvar
