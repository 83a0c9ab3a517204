#pragma once
// Parsing WGSL text into a syntax tree. Operator precedence is the C-like one of the device
// compiler, which accepts a product beside a shift or a bitwise and without parentheses.
#include <string>
#include <string_view>

#include "gpu/wgsl/wgsl_ast.hpp"
#include "util/outcome.hpp"

namespace tolvar::gpu::wgsl {

// The module, or a message naming the line and column of the first fault; an identifier that
// no declaration in scope defines is one (wgsl_names.hpp).
Outcome<Module, std::string> parse_wgsl(std::string_view text);

}  // namespace tolvar::gpu::wgsl
