// SafetyFilter: a box fixed at construction, and `filter` projecting a nominal input into it and
// across the barriers the caller passes for this step. Nothing is kept between calls.
#include "synthesis/filter_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "synthesis/synthesis_binding.hpp"

namespace tolvar::py {

// A barrier is a 2-tuple (coefficients, bound). A tuple of another length is a TypeError like
// every other malformed barrier, so that the message carries the argument's name.
template <>
struct Convert<Barrier> {
  static Barrier from(PyObject* object) {
    if (!PyTuple_Check(object)) raise_cast_error(object, "tuple");
    if (PyTuple_GET_SIZE(object) != 2)
      raise(PyExc_TypeError, fmt::format("expected tuple of length 2, but got tuple of length {}",
                                         PyTuple_GET_SIZE(object)));
    std::vector<double> coefficients =
        Convert<std::vector<double>>::from(PyTuple_GET_ITEM(object, 0));
    return {std::move(coefficients), Convert<double>::from(PyTuple_GET_ITEM(object, 1))};
  }
};

namespace {

// An omitted `barriers` is no barriers; the documentation shows it as "barriers=...".
struct NoBarriers {
  operator std::vector<Barrier>() const { return {}; }
};
std::string default_text(NoBarriers) { return "..."; }

}  // namespace

template <>
struct default_holder<std::vector<Barrier>> {
  using type = NoBarriers;
};

namespace {

constexpr Signature kSafetyFilterNew{arg<Shared<BoundsClass>>("bounds")};
Ref safety_filter_new(PyTypeObject* type, Args<kSafetyFilterNew>& a) {
  auto bounds = a.get<0>();
  return new_object_of<SafetyFilterClass>(type, SafetyFilter{validate_bounds_object(bounds)});
}

constexpr Signature kFilter{arg<std::vector<double>>("nominal"),
                            arg<std::vector<Barrier>>("barriers", NoBarriers{})};
std::vector<double> safety_filter_filter(PyObject* self, Args<kFilter>& a) {
  auto filter = borrow<SafetyFilterClass>(self);
  const std::vector<double> nominal = a.get<0>();
  const std::vector<Barrier> barriers = a.get<1>();
  return or_raise(filter_input(*filter, nominal, barriers));
}

}  // namespace

const ClassDecl SafetyFilterClass::decl{
    "SafetyFilter",
    "A least-restrictive safety shield.",
    {
        constructor<safety_filter_new>(),
        method<"filter", safety_filter_filter>(
            "Project `nominal` into the bounds and the barriers `a . u >= b`."),
    }};

}  // namespace tolvar::py
