// The input box Bounds and the model SystemModel. Both never change once built; a SystemModel
// shares its model with every operation that is handed it.
#include "errors/errors_binding.hpp"
#include "synthesis/synthesis_binding.hpp"

namespace tolvar::py {

// Runs the checks on the stored lower and upper vectors again at each call and returns a new
// Bounds; a failing check raises as a Python exception.
Bounds validate_bounds_object(const Shared<BoundsClass>& bounds) {
  return or_raise(validate_bounds(bounds->lower, bounds->upper));
}

namespace {

// Bounds

constexpr Signature kBoundsNew{arg<std::vector<double>>("lower"),
                               arg<std::vector<double>>("upper")};
// The two vectors are moved into validate_bounds, so a box that fails its checks raises and no
// object is made.
Ref bounds_new(PyTypeObject* type, Args<kBoundsNew>& a) {
  std::vector<double> lower = a.get<0>(), upper = a.get<1>();
  return new_object_of<BoundsClass>(type,
                                    or_raise(validate_bounds(std::move(lower), std::move(upper))));
}

// Each read builds a fresh list, so changing the returned list leaves the box unchanged.
Ref bounds_lower(PyObject* self) { return float_list(borrow<BoundsClass>(self)->lower); }
Ref bounds_upper(PyObject* self) { return float_list(borrow<BoundsClass>(self)->upper); }
std::uint64_t bounds_dimension(PyObject* self) { return borrow<BoundsClass>(self)->dimension(); }

constexpr Signature kUnbounded{arg<std::uint64_t>("dimension")};
// The Python integer is narrowed to std::size_t before unbounded_box builds the open box.
Bounds bounds_unbounded(Args<kUnbounded>& a) { return unbounded_box(std::size_t(a.get<0>())); }

constexpr Signature kClamp{arg<std::vector<double>>("point")};
// Both the point and the box are copies, a validated box taken from self, so clamping changes
// neither self nor the caller's list; the clamped copy is returned as a new list.
Ref bounds_clamp(PyObject* self, Args<kClamp>& a) {
  std::vector<double> point = a.get<0>();
  const Bounds box = validate_bounds_object(borrow<BoundsClass>(self));
  clamp_to_box(box, point);
  return float_list(point);
}

// SystemModel

constexpr Signature kLinear{arg<Matrix>("a"),
                            arg<Matrix>("b"),
                            arg<std::vector<double>>("x0"),
                            arg<std::vector<std::string>>("variables"),
                            arg<double>("dt"),
                            arg<std::uint64_t>("horizon")};
// The six arguments are copied into a LinearModel, which make_linear_model checks and turns into
// the shared model; a failing check raises.
SharedModel system_model_linear(Args<kLinear>& a) {
  LinearModel model;
  model.a = a.get<0>();
  model.b = a.get<1>();
  model.x0 = a.get<2>();
  model.variables = a.get<3>();
  model.dt = a.get<4>();
  model.horizon = a.get<5>();
  return or_raise(make_linear_model(std::move(model)));
}

// Reports decision_dimension of the shared model, not a stored field of the Python object.
std::uint64_t system_model_input_dimension(PyObject* self) {
  return (*borrow<SystemModelClass>(self))->decision_dimension();
}

}  // namespace

// The `clamp` method uses a copy of the box that passes validate_bounds_object, while the `lower`
// and `upper` getters return the stored values.
const ClassDecl BoundsClass::decl{
    "Bounds",
    "Per-coordinate input bounds for synthesis.",
    {
        constructor<bounds_new>(),
        getter<"lower", bounds_lower>(""),
        getter<"upper", bounds_upper>(""),
        getter<"dimension", bounds_dimension>(""),
        static_method<"unbounded", bounds_unbounded>("Open bounds over `dimension` coordinates."),
        method<"clamp", bounds_clamp>("Project a point into the box, returning the clamped copy."),
    }};

// There is no constructor: a SystemModel is made only through the static `linear`.
const ClassDecl SystemModelClass::decl{
    "SystemModel",
    "A dynamical system the synthesizer drives.",
    {
        static_method<"linear", system_model_linear>(
            "A linear time-invariant model x_{t+1} = A x_t + B u_t over `horizon` steps."),
        getter<"input_dimension", system_model_input_dimension>(""),
    }};

}  // namespace tolvar::py
