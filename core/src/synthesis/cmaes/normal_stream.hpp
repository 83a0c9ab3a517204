#pragma once
// The normal variates of the CMA-ES search: a SplitMix64 stream of its own, apart from the
// ChaCha generator of sampling, so that a search repeats exactly for its seed and costs one
// word of state.
#include <cstdint>

namespace tolvar {

class CmaNormalStream {
 public:
  explicit CmaNormalStream(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next();
  // (next() >> 11) * 2^-53: a value in [0, 1).
  double uniform();
  // Box-Muller with the cosine branch only: every variate takes two outputs of the stream.
  double normal();

 private:
  std::uint64_t state_;
};

}  // namespace tolvar
