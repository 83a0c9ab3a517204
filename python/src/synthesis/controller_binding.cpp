// Controller: a formula over a system model turned into a receding-horizon controller that
// answers every control period within its time budget.
#include "synthesis/controller_binding.hpp"

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "synthesis/synthesis_binding.hpp"

namespace tolvar::py {
namespace {

// Only `model`, `spec`, `input_width` and `budget_ns` are required; an omitted `bounds` or
// `smooth` arrives as an empty optional.
constexpr Signature kControllerNew{
    arg<Shared<SystemModelClass>>("model"),   arg<Shared<FormulaClass>>("spec"),
    arg<std::uint64_t>("input_width"),        arg<std::uint64_t>("budget_ns"),
    arg<Shared<BoundsClass>>("bounds", none), arg<Shared<SmoothConfigClass>>("smooth", none),
};
Ref controller_new(PyTypeObject* type, Args<kControllerNew>& a) {
  auto model = a.get<0>();
  auto spec = a.get<1>();
  const std::uint64_t input_width = a.get<2>(), budget_ns = a.get<3>();
  auto bounds = a.get<4>();
  auto smooth = a.get<5>();
  std::optional<Bounds> box;
  // With no `bounds` the controller gets std::nullopt and so no box; a given Bounds is checked and
  // copied, so the controller never holds the caller's object.
  if (bounds) box = validate_bounds_object(*bounds);
  // Without a SmoothConfig the default SmoothSettings are used; the settings are copied as given,
  // without checked_smooth_settings.
  const SmoothSettings smoothing = smooth ? **smooth : SmoothSettings{};
  // A failing Controller::make raises through or_raise before any Python object is created.
  return new_object_of<ControllerClass>(
      type,
      or_raise(Controller::make(*model, *spec, input_width, budget_ns, std::move(box), smoothing)));
}

constexpr Signature kControl{arg<std::vector<double>>("state")};
std::vector<double> controller_control(PyObject* self, Args<kControl>& a) {
  // The borrow is mutable because `control` advances the plan the controller keeps from one call
  // to the next.
  auto controller = borrow_mut<ControllerClass>(self);
  const std::vector<double> state = a.get<0>();
  return or_raise(controller->control(state));
}

}  // namespace

const ClassDecl ControllerClass::decl{
    "Controller",
    "A receding-horizon controller that emits a control input within a deadline.",
    {
        constructor<controller_new>(),
        method<"control", controller_control>(
            "Emit the next control input for the measured `state`, within the deadline."),
    },
    "_tolvar::synthesis::Controller"};

}  // namespace tolvar::py
