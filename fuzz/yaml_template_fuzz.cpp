// Template documents of any content, read as YAML.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spec_builder/template_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tolvar::parse_yaml_template(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
