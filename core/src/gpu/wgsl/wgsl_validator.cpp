/*
 * Runs the checker over a parsed module in a fixed order and turns its first fault into one
 * message. Names declared twice are refused first. Then structs, globals and function signatures
 * are declared, so every function is known before any body is checked. Recursion is checked last.
 */
#include "gpu/wgsl/wgsl_validator.hpp"

#include <fmt/format.h>

#include <set>

#include "gpu/wgsl/wgsl_checker.hpp"

namespace tolvar::gpu::wgsl {

CheckedStatus Checker::run() {
  std::set<std::string> names;
  for (const std::string& name : module_.declared_names)
    if (!names.insert(name).second) return fault({}, fmt::format("`{}` is declared twice", name));
  for (const Struct& s : module_.structs) TRY_STATUS(declare_struct(s));
  for (const Global& g : module_.globals) TRY_STATUS(declare_global(g));
  for (const Function& f : module_.functions) TRY_STATUS(declare_function(f));
  for (const Function& f : module_.functions) TRY_STATUS(check_function(f));
  return check_recursion();
}

Outcome<void, std::string> validate_wgsl(const Module& module) {
  const CheckedStatus checked = Checker(module).run();
  if (checked) return {};
  const Fault& f = checked.error();
  // A fault of the whole module names no place.
  if (f.place.line == 0 || (f.place.line == 1 && f.place.column == 1))
    return std::unexpected(f.message);
  return std::unexpected(
      fmt::format("{} at line {} column {}", f.message, f.place.line, f.place.column));
}

}  // namespace tolvar::gpu::wgsl
