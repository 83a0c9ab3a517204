#pragma once
// The WGSL that every GPU module shares: its preamble (the uniform parameters and the storage
// buffers it binds), the counter-based random stream and the noise draws.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tolvar::gpu {

// A field of a module's `Params` struct, and a storage buffer of one element type.
struct ParamsField {
  std::string_view name, type;
};
struct StorageBuffer {
  std::string_view name, access, element;
};

// `struct Params { ... }`, then `params` as the uniform at binding 0 and the buffers at the
// bindings after it, one line each.
std::string module_preamble(std::span<const ParamsField> params,
                            std::span<const StorageBuffer> buffers);
// `@group(0) @binding(n) var<storage, access> name: array<element>;` and its line end.
std::string storage_binding(std::size_t binding, const StorageBuffer& buffer);

// The random stream, from a counter and a seed per invocation, with its uniform, normal and gamma
// draws and the normal quantile.
extern const std::string_view kRandomLibrary;
// `draw_residual(slot, rng)`: one draw of the noise family in slot `slot` of `noise_params`.
extern const std::string_view kDrawResidual;

}  // namespace tolvar::gpu
