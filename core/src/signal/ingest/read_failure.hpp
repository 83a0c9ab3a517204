#pragma once
// The failures every trace reader reports: a read failure with the file's path, a refused record
// of delimited text, and attaching the path once the reader knows it.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tolvar {

// Read failures. The path is kept as text (invalid UTF-8 replaced); it is never shown.
EngineError read_failure(std::string message, std::string_view path);
// A record the delimited reader refused: "row {row}: {text}", no path yet.
EngineError record_failure(std::string_view text, std::uint64_t row);
// Sets the path of a read failure (keeping its row and message); other errors pass unchanged.
EngineError with_path(EngineError error, std::string_view path);

}  // namespace tolvar
