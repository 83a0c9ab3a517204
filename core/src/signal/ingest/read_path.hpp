#pragma once
// Reading a trace file, with the format taken from the file name's extension.
#include <optional>
#include <string>
#include <string_view>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// `path` is bytes (UTF-8 from Python). Every failure is a read failure carrying the path.
Result<Trace> read_trace_file(std::string_view path);

// The extension of the path's file name, ASCII letters lower-cased; none when the name has no
// extension (or there is no file name) or the extension is not valid UTF-8.
std::optional<std::string> file_extension(std::string_view path);

}  // namespace tolvar
