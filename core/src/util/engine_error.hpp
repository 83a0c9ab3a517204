#pragma once
// The engine's one error value: twenty kinds, each with its payload and message template, and
// one more that no caller ever sees as such: a call stopped on request (util/stop_request.hpp).
// Every fallible engine call returns one, so this header stays small: the payload lives behind
// a pointer (an error is one pointer wide and costs nothing until something fails), and the
// templates with their rendering live in util/engine_error_rows.hpp, read only where errors are
// rendered.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
  // Not a failure: the call was asked to stop. A binding reports what its stop check raised.
  Stopped = 20,
};
inline constexpr std::size_t kErrorKindCount = 21;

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
  static EngineError stopped();

  // Copies own their payload; a moved-from error may only be destroyed or assigned to.
  EngineError(const EngineError& other);
  EngineError(EngineError&& other) noexcept;
  EngineError& operator=(const EngineError& other);
  EngineError& operator=(EngineError&& other) noexcept;
  ~EngineError();

  ErrorKind kind() const;
  // The full message: the kind's template filled with the payload.
  std::string message() const;

  // Payload access. text(): the owned text (message, name, division text); fixed(): the fixed
  // text (what, subject, kind name); count_a/count_b: the unsigned fields in record order;
  // number_a/number_b: the float fields in record order.
  const std::string& text() const;
  const char* fixed() const;
  std::uint64_t count_a() const;
  std::uint64_t count_b() const;
  double number_a() const;
  double number_b() const;
  const IngestError* ingest() const;

  friend bool operator==(const EngineError& a, const EngineError& b) {
    return a.kind() == b.kind() && a.message() == b.message();
  }

 private:
  struct Payload;
  explicit EngineError(std::unique_ptr<Payload> payload);
  static EngineError of_kind(ErrorKind kind);
  std::unique_ptr<Payload> payload_;
};

std::string fmt_engine_error(const EngineError& error);

}  // namespace tolvar
