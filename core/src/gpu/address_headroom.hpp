#pragma once
// How much more address space the process may map under its limit (RLIMIT_AS). A GPU driver
// does not survive a refused mapping, so a run asks first and starts only with room to spare.
#include <cstdint>
#include <optional>

namespace tolvar::gpu {

// The bytes the process may still map, or nothing when no limit applies or it cannot be read.
std::optional<std::uint64_t> address_space_headroom();

// Whether a GPU run has limits::kMinGpuAddressHeadroom to spare.
bool gpu_has_address_room();

}  // namespace tolvar::gpu
