/*
 * Builds the TraceRead errors the readers return: each wraps an IngestError holding an optional
 * row, the message and the path as lossy UTF-8 text, and with_path swaps in the path while keeping
 * the row and message.
 */
#include "signal/ingest/read_failure.hpp"

#include <fmt/format.h>

#include <optional>

#include "util/utf8_text.hpp"

namespace tolvar {

EngineError read_failure(std::string message, std::string_view path) {
  return EngineError::trace_read(IngestError{std::nullopt, std::move(message), utf8_lossy(path)});
}

EngineError record_failure(std::string_view text, std::uint64_t row) {
  return EngineError::trace_read(IngestError{row, fmt::format("row {}: {}", row, text), {}});
}

EngineError with_path(EngineError error, std::string_view path) {
  const IngestError* ingest = error.ingest();
  if (error.kind() != ErrorKind::TraceRead || !ingest) return error;
  return EngineError::trace_read(IngestError{ingest->row, ingest->message, utf8_lossy(path)});
}

}  // namespace tolvar
