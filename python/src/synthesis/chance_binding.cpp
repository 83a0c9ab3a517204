// The ChanceConstraint and ChanceReport classes: a probabilistic requirement on a formula,
// validated by sampling a stochastic system on the worker pool.
#include "synthesis/chance_binding.hpp"

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "stochastic/stochastic_binding.hpp"

namespace tolvar::py {
namespace {

// ChanceConstraint

constexpr Signature kChanceNew{arg<Shared<FormulaClass>>("spec"), arg<double>("probability"),
                               arg<double>("confidence", 0.0), arg<double>("tightening", 0.0)};
// `confidence` and `tightening` default to 0.0. make_chance_constraint checks all four values, and
// its failure is raised before any object is created.
Ref chance_constraint_new(PyTypeObject* type, Args<kChanceNew>& a) {
  auto spec = a.get<0>();
  const double probability = a.get<1>(), confidence = a.get<2>(), tightening = a.get<3>();
  return new_object_of<ChanceConstraintClass>(
      type, or_raise(make_chance_constraint(*spec, probability, confidence, tightening)));
}

// `samples` defaults to 1000 realizations and `seed` to 42.
constexpr Signature kValidate{arg<Shared<StochasticSystemClass>>("system"),
                              arg<std::uint64_t>("samples", 1000), arg<std::uint64_t>("seed", 42)};
// Validates the constraint against the system, passing `samples` and `seed` unchanged. Failure is
// raised as a Python exception, and on success the ChanceReport is returned as it is.
ChanceReport chance_constraint_validate(PyObject* self, Args<kValidate>& a) {
  auto constraint = borrow<ChanceConstraintClass>(self);
  auto system = a.get<0>();
  const std::uint64_t samples = a.get<1>(), seed = a.get<2>();
  return or_raise(validate_chance_constraint(*constraint, *system, samples, seed));
}

// ChanceReport

std::string chance_report_repr(PyObject* self) {
  // The text comes from chance_report_text, not from formatting the fields here.
  return chance_report_text(*borrow<ChanceReportClass>(self));
}

}  // namespace

// The constructor and validate are the only members, so none of the constraint's settings can be
// read back from Python.
const ClassDecl ChanceConstraintClass::decl{
    "ChanceConstraint",
    "A probabilistic satisfaction requirement validated against a stochastic system.",
    {
        constructor<chance_constraint_new>(),
        method<"validate", chance_constraint_validate>(
            "Estimate satisfaction over `samples` realizations and report the bound."),
    }};

// The report exposes `estimate` and the Wilson `lower_bound` separately. `holds` is decided
// against the lower bound, not the estimate.
const ClassDecl ChanceReportClass::decl{
    "ChanceReport",
    "A chance-constraint report.",
    {
        field<"estimate", &ChanceReport::estimate>(
            "The fraction of realizations that satisfy the specification."),
        field<"lower_bound", &ChanceReport::lower_bound>(
            "The Wilson lower bound of the satisfaction probability."),
        field<"samples", &ChanceReport::samples>("The number of realizations drawn."),
        field<"holds", &ChanceReport::holds>(
            "Whether `lower_bound` reaches the target probability plus the tightening."),
        slot<Py_tp_repr, chance_report_repr>(),
    }};

}  // namespace tolvar::py
