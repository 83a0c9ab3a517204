/*
 * Declares the signatures and handlers of Formula's synthesis members, defined in
 * formula_binding.cpp and search_binding.cpp (`falsify`). Each Signature lists the argument names,
 * types and defaults, and the matching Args<...> type ties each handler to it. A `config` or
 * `smooth` default of none becomes the default settings inside the handler.
 */
#pragma once
// The synthesis members of Formula (smooth robustness, falsification, counterexample search),
// listed with the class's
// other members.
#include <utility>
#include <vector>

#include "signal/signal_binding.hpp"
#include "synthesis/synthesis_binding.hpp"

namespace tolvar::py {

// Shared by `smooth_robustness` and `smooth_value_and_gradient`, which take the same trace and
// optional smoothing.
inline constexpr Signature kSmoothTrace{arg<Shared<TraceClass>>("trace"),
                                        arg<Shared<SmoothConfigClass>>("config", none)};
double formula_smooth_robustness(PyObject* self, Args<kSmoothTrace>& a);
std::pair<double, IdMap<Ref>> formula_smooth_value_and_gradient(PyObject* self,
                                                                Args<kSmoothTrace>& a);

inline constexpr Signature kSmoothGradient{
    arg<Shared<SystemModelClass>>("model"), arg<std::vector<double>>("initial"),
    arg<std::vector<double>>("input"), arg<Shared<SmoothConfigClass>>("config", none)};
std::pair<double, Ref> formula_smooth_gradient(PyObject* self, Args<kSmoothGradient>& a);

// The `restarts` count defaults to 1, and an omitted `config` gives default CmaSettings.
inline constexpr Signature kFalsify{
    arg<Shared<SystemModelClass>>("model"), arg<Shared<BoundsClass>>("bounds"),
    arg<Shared<CmaConfigClass>>("config", none), arg<std::uint64_t>("restarts", 1)};
Ref formula_falsify(PyObject* self, Args<kFalsify>& a);

// At most 200 iterations by default; an omitted `smooth` becomes temperature 10 and LogSumExp
// after the temperature check.
inline constexpr Signature kFindCounterexample{
    arg<Shared<SystemModelClass>>("model"), arg<Shared<BoundsClass>>("bounds"),
    arg<std::uint64_t>("max_iters", 200), arg<Shared<SmoothConfigClass>>("smooth", none)};
Ref formula_find_counterexample(PyObject* self, Args<kFindCounterexample>& a);

}  // namespace tolvar::py
