#include "spec_builder/spec_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "util/file_bytes.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

Outcome<std::string, std::string> read_spec_file(std::string_view path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(std::move(bytes).error().text);
  if (!is_valid_utf8(*bytes)) return std::unexpected("the file's contents are not valid UTF-8");
  return std::move(*bytes);
}

bool names_regular_file(std::string_view path) {
  const auto name = path_string(path);
  struct stat status {};
  return name && ::stat(name->c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string utf8_error_reason(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = 0;
    if (decode_utf8_at(bytes, i, length) != kInvalidCodePoint) {
      i += length;
      continue;
    }
    // A maximal subpart that runs to the end and starts with a lead byte is a sequence cut
    // short, whose full length is unknown.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (i + length == bytes.size() && lead >= 0xC2 && lead <= 0xF4)
      return fmt::format("incomplete UTF-8 sequence from index {}", i);
    return fmt::format("invalid UTF-8 sequence of {} bytes from index {}", length, i);
  }
  return {};
}

}  // namespace tolvar
