#pragma once
// Whether a usable GPU is present: probed once per process, on first need, then cached. A GPU
// that appears or goes away later does not change the answer.
namespace tolvar::gpu {

bool gpu_available();

// The probe itself, uncached: an adapter, and a device granted on it. Exposed for tests.
bool probe_gpu();

}  // namespace tolvar::gpu
