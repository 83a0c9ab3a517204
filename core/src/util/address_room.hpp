#pragma once
// How much more address space the process may map under its limit (RLIMIT_AS). Reading it costs
// a system call, and a /proc file when a limit is set, so callers in loops ask only where the
// answer can matter.
#include <cstdint>
#include <optional>

namespace tolvar {

// The bytes the process may still map, or nothing when no limit applies or it cannot be read.
std::optional<std::uint64_t> address_space_headroom();

}  // namespace tolvar
