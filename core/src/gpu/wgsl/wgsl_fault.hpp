#pragma once
// What stops the parser or the validator: the first fault it finds, with the place it names in
// its message.
// Every check returns a Checked result, and TRY (util/result.hpp) passes a fault on unchanged.
#include <expected>
#include <string>
#include <utility>

#include "gpu/wgsl/wgsl_ast.hpp"
#include "util/outcome.hpp"
#include "util/result.hpp"

namespace tolvar::gpu::wgsl {

struct Fault {
  Place place;
  std::string message;
};

template <class T>
using Checked = Outcome<T, Fault>;

using CheckedStatus = Checked<void>;

inline std::unexpected<Fault> fault(Place place, std::string message) {
  return std::unexpected(Fault{place, std::move(message)});
}

}  // namespace tolvar::gpu::wgsl
