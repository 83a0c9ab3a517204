#pragma once
// Whether a GPU run may start under the process's address-space limit. A GPU driver does not
// survive a refused mapping, so a run asks first and starts only with room to spare.

namespace tolvar::gpu {

// Whether a GPU run has limits::kMinGpuAddressHeadroom to spare.
bool gpu_has_address_room();

}  // namespace tolvar::gpu
