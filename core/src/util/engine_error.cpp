/*
 * Every error keeps its data in one heap Payload; the static factories create it with of_kind and
 * fill only the fields their kind uses. Copies allocate a fresh Payload, and moves hand over the
 * pointer. message() switches on the kind and passes payload fields to fill, which takes that
 * kind's template from the row table. fill checks at compile time that the template has exactly
 * one place per argument. Each case must pass its fields in the template's order, which can differ
 * from the order they are stored in.
 */
#include "util/engine_error.hpp"

#include <fmt/format.h>

#include "util/engine_error_rows.hpp"
#include "util/number_text.hpp"

namespace tolvar {

// A field the kind does not use keeps its default: fixed is "", and the counts and numbers are
// zero. fixed stores the pointer it is given and copies no text.
struct EngineError::Payload {
  ErrorKind kind;
  std::string text;
  const char* fixed = "";
  std::uint64_t count_a = 0, count_b = 0;
  double number_a = 0, number_b = 0;
  std::optional<IngestError> ingest;
};

EngineError::EngineError(std::unique_ptr<Payload> payload) : payload_(std::move(payload)) {}
// The source must hold a payload, which a moved-from error does not, since it is dereferenced
// here.
EngineError::EngineError(const EngineError& other)
    : payload_(std::make_unique<Payload>(*other.payload_)) {}
EngineError::EngineError(EngineError&& other) noexcept = default;
EngineError& EngineError::operator=(const EngineError& other) {
  // The copy is made before the old payload is released; the self check only avoids an extra
  // allocation.
  if (this != &other) payload_ = std::make_unique<Payload>(*other.payload_);
  return *this;
}
EngineError& EngineError::operator=(EngineError&& other) noexcept = default;
EngineError::~EngineError() = default;

// Kinds with no payload, such as empty_trace and stopped, return this result as it is.
EngineError EngineError::of_kind(ErrorKind kind) {
  auto payload = std::make_unique<Payload>();
  payload->kind = kind;
  return EngineError(std::move(payload));
}

ErrorKind EngineError::kind() const { return payload_->kind; }
const std::string& EngineError::text() const { return payload_->text; }
const char* EngineError::fixed() const { return payload_->fixed; }
std::uint64_t EngineError::count_a() const { return payload_->count_a; }
std::uint64_t EngineError::count_b() const { return payload_->count_b; }
double EngineError::number_a() const { return payload_->number_a; }
double EngineError::number_b() const { return payload_->number_b; }
// The pointer points into the payload, so it stays valid only while this error lives and is not
// assigned to.
const IngestError* EngineError::ingest() const {
  return payload_->ingest ? &*payload_->ingest : nullptr;
}

EngineError EngineError::parse(std::string message, std::uint64_t line, std::uint64_t column) {
  EngineError e = of_kind(ErrorKind::Parse);
  e.payload_->text = std::move(message);
  e.payload_->count_a = line;
  e.payload_->count_b = column;
  return e;
}
EngineError EngineError::unknown_variable(std::string name) {
  EngineError e = of_kind(ErrorKind::UnknownVariable);
  e.payload_->text = std::move(name);
  return e;
}
EngineError EngineError::division_by_zero(std::string division_text) {
  EngineError e = of_kind(ErrorKind::DivisionByZero);
  e.payload_->text = std::move(division_text);
  return e;
}
EngineError EngineError::unknown_function(std::string name, std::uint64_t arguments) {
  EngineError e = of_kind(ErrorKind::UnknownFunction);
  e.payload_->text = std::move(name);
  e.payload_->count_a = arguments;
  return e;
}
EngineError EngineError::arity(std::string name, std::uint64_t expected, std::uint64_t given) {
  EngineError e = of_kind(ErrorKind::Arity);
  e.payload_->text = std::move(name);
  e.payload_->count_a = expected;
  e.payload_->count_b = given;
  return e;
}
// The previous time goes in number_a and the offending time in number_b; the message names the
// offending time first.
EngineError EngineError::non_increasing_time(double previous, double offending) {
  EngineError e = of_kind(ErrorKind::NonIncreasingTime);
  e.payload_->number_a = previous;
  e.payload_->number_b = offending;
  return e;
}
EngineError EngineError::non_finite(const char* what, double number) {
  EngineError e = of_kind(ErrorKind::NonFinite);
  e.payload_->fixed = what;
  e.payload_->number_a = number;
  return e;
}
// The time points go in count_a and the values in count_b; the template asks for samples first, so
// message() passes count_b and then count_a.
EngineError EngineError::length_mismatch(std::string name, std::uint64_t time_points,
                                         std::uint64_t values) {
  EngineError e = of_kind(ErrorKind::LengthMismatch);
  e.payload_->text = std::move(name);
  e.payload_->count_a = time_points;
  e.payload_->count_b = values;
  return e;
}
EngineError EngineError::empty_trace() { return of_kind(ErrorKind::EmptyTrace); }
// Expected goes in count_a and given in count_b; the template names the slice's count first, so
// message() passes them swapped.
EngineError EngineError::packed_length(std::uint64_t expected, std::uint64_t given) {
  EngineError e = of_kind(ErrorKind::PackedLength);
  e.payload_->count_a = expected;
  e.payload_->count_b = given;
  return e;
}
EngineError EngineError::probabilistic_operator() {
  return of_kind(ErrorKind::ProbabilisticOperator);
}
EngineError EngineError::unsupported(const char* what) {
  EngineError e = of_kind(ErrorKind::Unsupported);
  e.payload_->fixed = what;
  return e;
}
EngineError EngineError::invalid_noise(std::string message, const char* kind_name) {
  EngineError e = of_kind(ErrorKind::InvalidNoise);
  e.payload_->text = std::move(message);
  e.payload_->fixed = kind_name;
  return e;
}
EngineError EngineError::not_probabilistic() { return of_kind(ErrorKind::NotProbabilistic); }
// The message is copied into text before the error is moved into ingest, so that text does not
// read a moved-from string.
EngineError EngineError::trace_read(IngestError error) {
  EngineError e = of_kind(ErrorKind::TraceRead);
  e.payload_->text = error.message;
  e.payload_->ingest = std::move(error);
  return e;
}
EngineError EngineError::fit(std::string message, const char* kind_name) {
  EngineError e = of_kind(ErrorKind::Fit);
  e.payload_->text = std::move(message);
  e.payload_->fixed = kind_name;
  return e;
}
EngineError EngineError::invalid_config(std::string message, const char* subject) {
  EngineError e = of_kind(ErrorKind::InvalidConfig);
  e.payload_->text = std::move(message);
  e.payload_->fixed = subject;
  return e;
}
EngineError EngineError::splitting(std::string message, std::uint64_t particle,
                                   std::uint64_t level) {
  EngineError e = of_kind(ErrorKind::Splitting);
  e.payload_->text = std::move(message);
  e.payload_->count_a = particle;
  e.payload_->count_b = level;
  return e;
}
EngineError EngineError::transpile(std::string message) {
  EngineError e = of_kind(ErrorKind::Transpile);
  e.payload_->text = std::move(message);
  return e;
}
EngineError EngineError::gpu_run(std::string message) {
  EngineError e = of_kind(ErrorKind::GpuRun);
  e.payload_->text = std::move(message);
  return e;
}
EngineError EngineError::stopped() { return of_kind(ErrorKind::Stopped); }

namespace {

// Counts the "{}" pairs, stepping past each match by two characters; "parse error at line {},
// column {}: {}" gives 3.
constexpr std::size_t places_in(std::string_view text) {
  std::size_t places = 0;
  for (std::size_t at = text.find("{}"); at != text.npos; at = text.find("{}", at + 2)) ++places;
  return places;
}

// The template of kind K filled with `args`: fmt checks the text against the argument types
// when this is compiled, and a text with a place too few or too many does not compile either.
template <ErrorKind K, class... Args>
std::string fill(const Args&... args) {
  // error_row indexes the table by the kind's number, which the table's static checks keep equal
  // to the row position.
  constexpr std::string_view text = error_row(K).text;
  static_assert(places_in(text) == sizeof...(Args), "one argument per place of the template");
  return fmt::format(fmt::format_string<const Args&...>(text), args...);
}

}  // namespace

// Every case passes payload fields in the order its template's places expect. A mismatch in count
// fails to compile, but a mismatch in order of same-typed fields does not.
std::string EngineError::message() const {
  const Payload& p = *payload_;
  switch (p.kind) {
    case ErrorKind::Parse:
      return fill<ErrorKind::Parse>(p.count_a, p.count_b, p.text);
    case ErrorKind::UnknownVariable:
      // The template names the variable twice, so the name is passed for both places.
      return fill<ErrorKind::UnknownVariable>(p.text, p.text);
    case ErrorKind::DivisionByZero:
      return fill<ErrorKind::DivisionByZero>(p.text);
    case ErrorKind::UnknownFunction:
      return fill<ErrorKind::UnknownFunction>(p.text, p.count_a);
    case ErrorKind::Arity:
      return fill<ErrorKind::Arity>(p.text, p.count_a, p.count_b);
    case ErrorKind::NonIncreasingTime:
      // The template reads "time {} does not follow {}", so the offending time comes before the
      // previous one.
      return fill<ErrorKind::NonIncreasingTime>(number_text(p.number_b), number_text(p.number_a));
    case ErrorKind::NonFinite:
      return fill<ErrorKind::NonFinite>(p.fixed, number_text(p.number_a));
    case ErrorKind::LengthMismatch:
      return fill<ErrorKind::LengthMismatch>(p.text, p.count_b, p.count_a);
    case ErrorKind::EmptyTrace:
      return fill<ErrorKind::EmptyTrace>();
    case ErrorKind::PackedLength:
      return fill<ErrorKind::PackedLength>(p.count_b, p.count_a);
    case ErrorKind::ProbabilisticOperator:
      return fill<ErrorKind::ProbabilisticOperator>();
    case ErrorKind::Unsupported:
      return fill<ErrorKind::Unsupported>(p.fixed);
    case ErrorKind::InvalidNoise:
      return fill<ErrorKind::InvalidNoise>(p.fixed, p.text);
    case ErrorKind::NotProbabilistic:
      return fill<ErrorKind::NotProbabilistic>();
    case ErrorKind::TraceRead:
      return fill<ErrorKind::TraceRead>(p.text);
    case ErrorKind::Fit:
      return fill<ErrorKind::Fit>(p.fixed, p.text);
    case ErrorKind::InvalidConfig:
      return fill<ErrorKind::InvalidConfig>(p.fixed, p.text);
    case ErrorKind::Splitting:
      return fill<ErrorKind::Splitting>(p.count_a, p.count_b, p.text);
    case ErrorKind::Transpile:
      return fill<ErrorKind::Transpile>(p.text);
    case ErrorKind::GpuRun:
      return fill<ErrorKind::GpuRun>(p.text);
    case ErrorKind::Stopped:
      return fill<ErrorKind::Stopped>();
  }
  // Reached only when the kind holds a value outside the listed enumerators; the message is then
  // empty.
  return {};
}

// Renders exactly what message() gives.
std::string fmt_engine_error(const EngineError& error) { return error.message(); }

}  // namespace tolvar
