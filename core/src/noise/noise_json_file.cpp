#include <fmt/format.h>

#include "noise/noise_json.hpp"
#include "util/file_bytes.hpp"
#include "util/utf8_text.hpp"

namespace tolvar {

// Only a regular file is read: a FIFO would block and a device could stream without end.
Outcome<NoiseModel, std::string> read_noise_json_file(std::string_view path) {
  auto unreadable = [&](std::string_view cause) {
    return std::unexpected(fmt::format("could not read {}: {}", path, cause));
  };
  if (path.find('\0') != std::string_view::npos)
    return unreadable("file name contained an unexpected NUL byte");
  auto bytes = read_regular_file(path);
  if (!bytes) return unreadable(bytes.error().text);
  if (!is_valid_utf8(*bytes)) return unreadable("stream did not contain valid UTF-8");
  auto model = read_noise_json(*bytes);
  if (!model)
    return std::unexpected(
        fmt::format("invalid noise model JSON in {}: {}", path, model.error().message()));
  return std::move(*model);
}

}  // namespace tolvar
