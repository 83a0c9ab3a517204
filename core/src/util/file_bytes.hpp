#pragma once
// Reading files for the readers of outside data (traces, templates, noise models). Failures are
// described as text for the readers' own messages: the system's description with its error
// number, or the zero byte in the path.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/outcome.hpp"

namespace tolvar {

// The path as a zero-terminated string, or the description of the zero byte it holds.
Outcome<std::string, std::string> path_string(std::string_view path);

// Why a file could not be read: opening it, or reading it once open.
struct FileFailure {
  bool opened;
  std::string text;
};

// Every byte of the file.
Outcome<std::string, FileFailure> read_whole_file(std::string_view path);

// Every byte of a regular file. A FIFO, device or directory is refused once open, as "not a
// regular file": a FIFO would block the reader, a device could stream without end.
Outcome<std::string, FileFailure> read_regular_file(std::string_view path);

// At most `size` bytes from the start of the file, by one read request.
Outcome<std::string, std::string> read_file_start(std::string_view path, std::size_t size);

}  // namespace tolvar
