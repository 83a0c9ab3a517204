#pragma once
// Validating a parsed WGSL module: name resolution, types, constant expressions (non-finite or
// overflowing constants, constant indices out of range, shifts by the bit width or more),
// resource bindings, entry points and recursion. Uniformity is not analysed: the generated
// shaders call barriers only in workgroup-uniform control flow.
#include <string>

#include "gpu/wgsl/wgsl_ast.hpp"
#include "util/outcome.hpp"

namespace tolvar::gpu::wgsl {

Outcome<void, std::string> validate_wgsl(const Module& module);

}  // namespace tolvar::gpu::wgsl
