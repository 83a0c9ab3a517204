// The Formula class's table. Its members come from several areas: formula/ reads, writes,
// builds and evaluates; stats/ and gpu/ check a formula against a noisy or stochastic system;
// synthesis/ smooths its robustness and searches for violations. Each area keeps its bodies and
// needs only the class's declaration, so the table that lists them all stands above the areas.
#include "formula/formula_binding.hpp"
#include "formula/formula_bodies_binding.hpp"
#include "gpu/gpu_splitting_binding.hpp"
#include "stats/rare_event_binding.hpp"
#include "stats/sequential_binding.hpp"
#include "stats/smc_binding.hpp"
#include "synthesis/formula_binding.hpp"

namespace tolvar::py {

// Each entry binds a Python name to a body defined elsewhere; the four past-and-future builders
// share formula_temporal_unary, told apart only by the FormulaKind argument, and until and since
// share formula_temporal_binary the same way. The getters take no arguments and are computed from
// the stored formula on each access. The number slots map & to And, | to Or, >> to Implies and ~
// to Not, while str gives the formula's text and repr the Formula.parse call. A body named here
// whose template kind is not instantiated in formula_binding.cpp will not link.
const ClassDecl FormulaClass::decl{
    "Formula",
    "A signal temporal logic formula.",
    {
        getter<"depth", formula_depth_of>(
            "The nesting depth of the formula; a predicate has depth 1."),
        getter<"is_temporal", formula_temporal>(
            "Whether a temporal operator occurs anywhere in the formula."),
        getter<"variables", formula_names>(
            "The variable names of the formula's predicates, sorted and without repeats."),
        static_method<"parse", formula_parse>("Parse a formula from its textual syntax."),
        static_method<"from_json", formula_from_json>(""),
        method<"to_json", formula_to_json>(""),
        method<"always", formula_temporal_unary<FormulaKind::Always>>(
            "Holds at every point of [lower, upper]."),
        method<"eventually", formula_temporal_unary<FormulaKind::Eventually>>(
            "Holds at some point of [lower, upper]."),
        method<"historically", formula_temporal_unary<FormulaKind::Historically>>(
            "Held at every past point of [lower, upper]."),
        method<"once", formula_temporal_unary<FormulaKind::Once>>(
            "Held at some past point of [lower, upper]."),
        method<"next", formula_next>(""),
        method<"until", formula_temporal_binary<FormulaKind::Until>>(""),
        method<"since", formula_temporal_binary<FormulaKind::Since>>(""),
        method<"probability", formula_probability>("Wrap the formula in a probabilistic operator."),
        method<"robustness", formula_robustness>(
            "Robustness of the trace under discrete-time semantics."),
        method<"robustness_dense", formula_robustness_dense>(
            "Robustness under dense-time semantics."),
        method<"robustness_signal", formula_robustness_signal>("Robustness at every sample."),
        method<"robustness_dense_signal", formula_robustness_dense_signal>(""),
        method<"violations", formula_violations>("The time spans where the formula does not hold."),
        method<"check", formula_check>(
            "Estimate the satisfaction probability by sampling the lifted trace ensemble."),
        method<"check_conservative", formula_check_conservative>(
            "The same estimate with the Clopper-Pearson interval."),
        method<"check_distribution", formula_check_distribution>(
            "The estimate together with the robustness distribution across the ensemble."),
        method<"check_rare_event", formula_check_rare_event>(
            "Estimate a rare violation probability by adaptive multilevel splitting."),
        method<"check_rare_event_gpu", formula_check_rare_event_gpu>(
            "Estimate a rare violation probability on the GPU by multilevel splitting."),
        method<"check_sequential", formula_check_sequential>(
            "Decide a probabilistic formula by Wald's sequential probability ratio test."),
        method<"check_bayesian", formula_check_bayesian>(
            "Decide a probabilistic formula by a Bayesian sequential test."),
        method<"smooth_robustness", formula_smooth_robustness>(
            "The differentiable robustness used by the synthesis optimizers."),
        method<"smooth_value_and_gradient", formula_smooth_value_and_gradient>(
            "The smooth robustness and its gradient with respect to every signal."),
        method<"smooth_gradient", formula_smooth_gradient>(
            "The smooth robustness and its gradient per input coordinate."),
        method<"falsify", formula_falsify>(
            "Search for a violating trajectory with CMA-ES and random restarts."),
        method<"find_counterexample", formula_find_counterexample>(
            "Search for a violating trajectory by gradient descent on the smooth robustness."),
        slot<Py_nb_and, formula_connective<FormulaKind::And>>(),
        slot<Py_nb_or, formula_connective<FormulaKind::Or>>(),
        slot<Py_nb_rshift, formula_connective<FormulaKind::Implies>>(),
        slot<Py_nb_invert, formula_not>(),
        slot<Py_tp_str, formula_str>(),
        slot<Py_tp_repr, formula_repr>(),
    }};

}  // namespace tolvar::py
