#pragma once
// Name resolution at parse time, as the device compiler does it: an identifier that no
// declaration in scope defines (a local before it, a parameter, a module-scope variable or
// constant) is a parse error there, so text such as `f32(inf)` fails the parse stage.
#include <optional>
#include <string>

#include "gpu/wgsl/wgsl_ast.hpp"

namespace tolvar::gpu::wgsl {

struct UnresolvedName {
  Place place;
  std::string name;
};

// The first such identifier in declaration order, or none.
std::optional<UnresolvedName> first_unresolved_name(const Module& module);

}  // namespace tolvar::gpu::wgsl
