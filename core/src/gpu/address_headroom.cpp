/*
 * Reports room for a GPU run when the measured headroom is empty or at least
 * limits::kMinGpuAddressHeadroom.
 */
#include "gpu/address_headroom.hpp"

#include "util/address_room.hpp"
#include "util/limits.hpp"

namespace tolvar::gpu {

bool gpu_has_address_room() {
  const std::optional<std::uint64_t> headroom = address_space_headroom();
  return !headroom || *headroom >= limits::kMinGpuAddressHeadroom;
}

}  // namespace tolvar::gpu
