#pragma once
// One row per engine error kind: its message template and the exception class a binding raises
// it as. Read where errors are rendered or mapped, not by every user of Result.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "util/engine_error.hpp"

namespace tolvar {

// The exception an error becomes in a language binding: the text could not be read, a
// well-formed formula asks for something impossible, or evaluation, data or a fit failed; or,
// for a call stopped on request, whatever the binding's stop check raised.
enum class ExceptionClass : std::uint8_t {
  ParseError,
  SemanticError,
  EvaluationError,
  RaisedByStopCheck
};

struct ErrorRow {
  ErrorKind kind;
  ExceptionClass raised_as;
  // A format text: each "{}" takes one argument, in the order the renderer passes them; the
  // renderer checks the text against its arguments when it is compiled.
  std::string_view text;
};

inline constexpr ErrorRow kErrorRows[] = {
    {ErrorKind::Parse, ExceptionClass::ParseError, "parse error at line {}, column {}: {}"},
    {ErrorKind::UnknownVariable, ExceptionClass::SemanticError,
     "no value available for variable `{}`; add a signal named `{}` to the trace, or include it "
     "in the streaming update"},
    {ErrorKind::DivisionByZero, ExceptionClass::EvaluationError,
     "division by zero while evaluating `{}`"},
    {ErrorKind::UnknownFunction, ExceptionClass::EvaluationError,
     "unknown function `{}` applied to {} argument(s); supported functions are abs, sqrt, exp, "
     "ln, log, sin, cos, tan, floor, ceil, min, max"},
    {ErrorKind::Arity, ExceptionClass::EvaluationError,
     "function `{}` takes {} argument(s) but got {}"},
    {ErrorKind::NonIncreasingTime, ExceptionClass::EvaluationError,
     "trace times must strictly increase, but time {} does not follow {}"},
    {ErrorKind::NonFinite, ExceptionClass::EvaluationError, "a trace {} was not finite: {}"},
    {ErrorKind::LengthMismatch, ExceptionClass::EvaluationError,
     "signal `{}` has {} samples but the trace has {} time points"},
    {ErrorKind::EmptyTrace, ExceptionClass::EvaluationError,
     "cannot evaluate robustness over an empty trace; add at least one timed sample first"},
    {ErrorKind::PackedLength, ExceptionClass::EvaluationError,
     "the packed update slice has {} values but the formula needs {}"},
    {ErrorKind::ProbabilisticOperator, ExceptionClass::EvaluationError,
     "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
     "undefined for it"},
    {ErrorKind::Unsupported, ExceptionClass::SemanticError, "unsupported: {}"},
    {ErrorKind::InvalidNoise, ExceptionClass::EvaluationError, "invalid {} noise model: {}"},
    {ErrorKind::NotProbabilistic, ExceptionClass::SemanticError,
     "statistical checking needs a formula wrapped in the probabilistic operator `P`"},
    {ErrorKind::TraceRead, ExceptionClass::EvaluationError, "could not read trace: {}"},
    {ErrorKind::Fit, ExceptionClass::EvaluationError, "could not fit a {} model: {}"},
    {ErrorKind::InvalidConfig, ExceptionClass::EvaluationError, "invalid {} configuration: {}"},
    {ErrorKind::Splitting, ExceptionClass::EvaluationError,
     "adaptive splitting failed at particle {}, level {}: {}"},
    {ErrorKind::Transpile, ExceptionClass::EvaluationError,
     "could not transpile to a GPU shader: {}"},
    {ErrorKind::GpuRun, ExceptionClass::EvaluationError, "GPU run failed: {}"},
    {ErrorKind::Stopped, ExceptionClass::RaisedByStopCheck, "stopped on request before the end"},
};

namespace detail {
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(kErrorRows); ++i)
    if (static_cast<std::size_t>(kErrorRows[i].kind) != i) return false;
  return true;
}
}  // namespace detail
static_assert(std::size(kErrorRows) == kErrorKindCount, "one row per error kind");
static_assert(detail::rows_in_kind_order(), "rows in the order of the kinds' numbers");

constexpr const ErrorRow& error_row(ErrorKind kind) {
  return kErrorRows[static_cast<std::size_t>(kind)];
}

}  // namespace tolvar
