#include "util/engine_error.hpp"

#include <fmt/format.h>

#include "util/number_text.hpp"

namespace tolvar {

namespace {

std::string_view template_of(ErrorKind kind) {
  return kErrorTemplates[static_cast<std::size_t>(kind)];
}

template <class... Args>
std::string fill(ErrorKind kind, const Args&... args) {
  return fmt::format(fmt::runtime(template_of(kind)), args...);
}

}  // namespace

EngineError EngineError::parse(std::string message, std::uint64_t line, std::uint64_t column) {
  EngineError e(ErrorKind::Parse);
  e.text_ = std::move(message);
  e.count_a_ = line;
  e.count_b_ = column;
  return e;
}
EngineError EngineError::unknown_variable(std::string name) {
  EngineError e(ErrorKind::UnknownVariable);
  e.text_ = std::move(name);
  return e;
}
EngineError EngineError::division_by_zero(std::string division_text) {
  EngineError e(ErrorKind::DivisionByZero);
  e.text_ = std::move(division_text);
  return e;
}
EngineError EngineError::unknown_function(std::string name, std::uint64_t arguments) {
  EngineError e(ErrorKind::UnknownFunction);
  e.text_ = std::move(name);
  e.count_a_ = arguments;
  return e;
}
EngineError EngineError::arity(std::string name, std::uint64_t expected, std::uint64_t given) {
  EngineError e(ErrorKind::Arity);
  e.text_ = std::move(name);
  e.count_a_ = expected;
  e.count_b_ = given;
  return e;
}
EngineError EngineError::non_increasing_time(double previous, double offending) {
  EngineError e(ErrorKind::NonIncreasingTime);
  e.number_a_ = previous;
  e.number_b_ = offending;
  return e;
}
EngineError EngineError::non_finite(const char* what, double number) {
  EngineError e(ErrorKind::NonFinite);
  e.fixed_ = what;
  e.number_a_ = number;
  return e;
}
EngineError EngineError::length_mismatch(std::string name, std::uint64_t time_points,
                                         std::uint64_t values) {
  EngineError e(ErrorKind::LengthMismatch);
  e.text_ = std::move(name);
  e.count_a_ = time_points;
  e.count_b_ = values;
  return e;
}
EngineError EngineError::empty_trace() { return EngineError(ErrorKind::EmptyTrace); }
EngineError EngineError::packed_length(std::uint64_t expected, std::uint64_t given) {
  EngineError e(ErrorKind::PackedLength);
  e.count_a_ = expected;
  e.count_b_ = given;
  return e;
}
EngineError EngineError::probabilistic_operator() {
  return EngineError(ErrorKind::ProbabilisticOperator);
}
EngineError EngineError::unsupported(const char* what) {
  EngineError e(ErrorKind::Unsupported);
  e.fixed_ = what;
  return e;
}
EngineError EngineError::invalid_noise(std::string message, const char* kind_name) {
  EngineError e(ErrorKind::InvalidNoise);
  e.text_ = std::move(message);
  e.fixed_ = kind_name;
  return e;
}
EngineError EngineError::not_probabilistic() { return EngineError(ErrorKind::NotProbabilistic); }
EngineError EngineError::trace_read(IngestError error) {
  EngineError e(ErrorKind::TraceRead);
  e.text_ = error.message;
  e.ingest_ = std::move(error);
  return e;
}
EngineError EngineError::fit(std::string message, const char* kind_name) {
  EngineError e(ErrorKind::Fit);
  e.text_ = std::move(message);
  e.fixed_ = kind_name;
  return e;
}
EngineError EngineError::invalid_config(std::string message, const char* subject) {
  EngineError e(ErrorKind::InvalidConfig);
  e.text_ = std::move(message);
  e.fixed_ = subject;
  return e;
}
EngineError EngineError::splitting(std::string message, std::uint64_t particle,
                                   std::uint64_t level) {
  EngineError e(ErrorKind::Splitting);
  e.text_ = std::move(message);
  e.count_a_ = particle;
  e.count_b_ = level;
  return e;
}
EngineError EngineError::transpile(std::string message) {
  EngineError e(ErrorKind::Transpile);
  e.text_ = std::move(message);
  return e;
}
EngineError EngineError::gpu_run(std::string message) {
  EngineError e(ErrorKind::GpuRun);
  e.text_ = std::move(message);
  return e;
}

std::string EngineError::message() const {
  switch (kind_) {
    case ErrorKind::Parse:
      return fill(kind_, count_a_, count_b_, text_);
    case ErrorKind::UnknownVariable:
      return fill(kind_, text_, text_);
    case ErrorKind::DivisionByZero:
    case ErrorKind::Transpile:
    case ErrorKind::GpuRun:
    case ErrorKind::TraceRead:
      return fill(kind_, text_);
    case ErrorKind::UnknownFunction:
      return fill(kind_, text_, count_a_);
    case ErrorKind::Arity:
      return fill(kind_, text_, count_a_, count_b_);
    case ErrorKind::NonIncreasingTime:
      return fill(kind_, number_text(number_b_), number_text(number_a_));
    case ErrorKind::NonFinite:
      return fill(kind_, fixed_, number_text(number_a_));
    case ErrorKind::LengthMismatch:
      return fill(kind_, text_, count_b_, count_a_);
    case ErrorKind::PackedLength:
      return fill(kind_, count_b_, count_a_);
    case ErrorKind::EmptyTrace:
    case ErrorKind::ProbabilisticOperator:
    case ErrorKind::NotProbabilistic:
      return std::string(template_of(kind_));
    case ErrorKind::Unsupported:
      return fill(kind_, fixed_);
    case ErrorKind::InvalidNoise:
    case ErrorKind::Fit:
    case ErrorKind::InvalidConfig:
      return fill(kind_, fixed_, text_);
    case ErrorKind::Splitting:
      return fill(kind_, count_a_, count_b_, text_);
  }
  return {};
}

std::string fmt_engine_error(const EngineError& error) { return error.message(); }

}  // namespace tolvar
