#include "gpu/check_wgsl.hpp"

#include "gpu/wgsl/wgsl_parser.hpp"
#include "gpu/wgsl/wgsl_validator.hpp"

namespace tolvar::gpu {

Status check_wgsl(std::string_view text) {
  auto module = wgsl::parse_wgsl(text);
  if (!module)
    return fail(EngineError::transpile("generated shader did not parse: " + module.error()));
  // The parsed module is dropped: the device compiles the text again.
  auto valid = wgsl::validate_wgsl(*module);
  if (!valid)
    return fail(EngineError::transpile("generated shader did not validate: " + valid.error()));
  return {};
}

}  // namespace tolvar::gpu
