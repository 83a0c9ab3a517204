#pragma once
// The engine's one error value: twenty kinds, each with its payload and message template.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

enum class ErrorKind : std::uint8_t {
  Parse = 0,
  UnknownVariable = 1,
  DivisionByZero = 2,
  UnknownFunction = 3,
  Arity = 4,
  NonIncreasingTime = 5,
  NonFinite = 6,
  LengthMismatch = 7,
  EmptyTrace = 8,
  PackedLength = 9,
  ProbabilisticOperator = 10,
  Unsupported = 11,
  InvalidNoise = 12,
  NotProbabilistic = 13,
  TraceRead = 14,
  Fit = 15,
  InvalidConfig = 16,
  Splitting = 17,
  Transpile = 18,
  GpuRun = 19,
};
inline constexpr std::size_t kErrorKindCount = 20;

// The message templates, indexed by kind; their arguments are listed beside each constructor.
inline constexpr std::array<std::string_view, kErrorKindCount> kErrorTemplates = {
    "parse error at line {}, column {}: {}",
    "no value available for variable `{}`; add a signal named `{}` to the trace, or include it "
    "in the streaming update",
    "division by zero while evaluating `{}`",
    "unknown function `{}` applied to {} argument(s); supported functions are abs, sqrt, exp, "
    "ln, log, sin, cos, tan, floor, ceil, min, max",
    "function `{}` takes {} argument(s) but got {}",
    "trace times must strictly increase, but time {} does not follow {}",
    "a trace {} was not finite: {}",
    "signal `{}` has {} samples but the trace has {} time points",
    "cannot evaluate robustness over an empty trace; add at least one timed sample first",
    "the packed update slice has {} values but the formula needs {}",
    "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
    "undefined for it",
    "unsupported: {}",
    "invalid {} noise model: {}",
    "statistical checking needs a formula wrapped in the probabilistic operator `P`",
    "could not read trace: {}",
    "could not fit a {} model: {}",
    "invalid {} configuration: {}",
    "adaptive splitting failed at particle {}, level {}: {}",
    "could not transpile to a GPU shader: {}",
    "GPU run failed: {}",
};

// What a trace reader reports: the row it failed on, its message, the file it read.
// Only the message is ever shown.
struct IngestError {
  std::optional<std::uint64_t> row;
  std::string message;
  std::optional<std::string> path;
};

class EngineError {
 public:
  // One constructor per kind, payload in the order of the kind's record.
  static EngineError parse(std::string message, std::uint64_t line, std::uint64_t column);
  static EngineError unknown_variable(std::string name);
  static EngineError division_by_zero(std::string division_text);
  static EngineError unknown_function(std::string name, std::uint64_t arguments);
  static EngineError arity(std::string name, std::uint64_t expected, std::uint64_t given);
  static EngineError non_increasing_time(double previous, double offending);
  static EngineError non_finite(const char* what, double number);  // what: "time" or "value"
  static EngineError length_mismatch(std::string name, std::uint64_t time_points,
                                     std::uint64_t values);
  static EngineError empty_trace();
  static EngineError packed_length(std::uint64_t expected, std::uint64_t given);
  static EngineError probabilistic_operator();
  static EngineError unsupported(const char* what);
  static EngineError invalid_noise(std::string message, const char* kind_name);
  static EngineError not_probabilistic();
  static EngineError trace_read(IngestError error);
  static EngineError fit(std::string message, const char* kind_name);
  static EngineError invalid_config(std::string message, const char* subject);
  static EngineError splitting(std::string message, std::uint64_t particle, std::uint64_t level);
  static EngineError transpile(std::string message);
  static EngineError gpu_run(std::string message);

  ErrorKind kind() const { return kind_; }
  // The full message: the kind's template filled with the payload.
  std::string message() const;

  // Payload access. text(): the owned text (message, name, division text); fixed(): the fixed
  // text (what, subject, kind name); count_a/count_b: the unsigned fields in record order;
  // number_a/number_b: the float fields in record order.
  const std::string& text() const { return text_; }
  const char* fixed() const { return fixed_; }
  std::uint64_t count_a() const { return count_a_; }
  std::uint64_t count_b() const { return count_b_; }
  double number_a() const { return number_a_; }
  double number_b() const { return number_b_; }
  const IngestError* ingest() const { return ingest_ ? &*ingest_ : nullptr; }

  friend bool operator==(const EngineError& a, const EngineError& b) {
    return a.kind_ == b.kind_ && a.message() == b.message();
  }

 private:
  explicit EngineError(ErrorKind kind) : kind_(kind) {}
  ErrorKind kind_;
  std::string text_;
  const char* fixed_ = "";
  std::uint64_t count_a_ = 0, count_b_ = 0;
  double number_a_ = 0, number_b_ = 0;
  std::optional<IngestError> ingest_;
};

std::string fmt_engine_error(const EngineError& error);

}  // namespace tolvar
