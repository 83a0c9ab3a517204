#pragma once
// Reading a template file whole as UTF-8 text. Only regular files are read: a FIFO would block
// the caller and a device could stream without end, so both are refused, as is a directory.
#include <string>
#include <string_view>

#include "util/outcome.hpp"

namespace tolvar {

// The file's text, or the reason it could not be read: the system's description of the error
// with its number ("No such file or directory (os error 2)"), "not a regular file", or a
// message that the text is not UTF-8 or that the name holds a zero byte (refused
// before any system call, which would read the name only up to it).
Outcome<std::string, std::string> read_spec_file(std::string_view path);

// Whether `path` names an existing regular file, following symbolic links; any failure to tell,
// a zero byte in the name included, counts as no.
bool names_regular_file(std::string_view path);

// Why `bytes` is not UTF-8: the index of the first bad sequence and, when the text does not
// simply end inside it, its length in bytes. Empty for valid text.
std::string utf8_error_reason(std::string_view bytes);

}  // namespace tolvar
