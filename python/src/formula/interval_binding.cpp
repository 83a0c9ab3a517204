/*
 * Exposes IntervalValue to Python as the frozen Interval class, giving its start and end fields as
 * attributes and a repr built from their formatted numbers.
 */
#include "formula/interval_binding.hpp"

#include <fmt/format.h>

#include "util/number_text.hpp"

namespace tolvar::py {
namespace {

// Both ends go through number_text, so the repr shows them in that helper's number format.
std::string interval_repr(PyObject* self) {
  const IntervalValue& span = *borrow<IntervalClass>(self);
  return fmt::format("Interval(start={}, end={})", number_text(span.start), number_text(span.end));
}

}  // namespace

const ClassDecl IntervalClass::decl{
    "Interval",
    "A time span [start, end] where a property does not hold.",
    {
        field<"start", &IntervalValue::start>(
            "The first sample time of the span, in the trace's time units."),
        field<"end", &IntervalValue::end>(
            "The last sample time of the span, in the trace's time units."),
        slot<Py_tp_repr, interval_repr>(),
    }};

}  // namespace tolvar::py
