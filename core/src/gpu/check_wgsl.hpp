#pragma once
// Every generated WGSL module is parsed and validated here before it reaches a device. This
// needs no device and no adapter.
#include <string_view>

#include "util/result.hpp"

namespace tolvar::gpu {

// EngineError::Transpile "generated shader did not parse: ..." or "... did not validate: ...".
Status check_wgsl(std::string_view text);

}  // namespace tolvar::gpu
