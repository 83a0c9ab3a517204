#pragma once
// The generator seen through three operations, for code that takes any generator (the
// stochastic-expression evaluator, stochastic-system closures). The draws of uniform.hpp,
// ziggurat.hpp, gamma.hpp and poisson.hpp and sample_noise accept it as well as a SampleRng
// and read it in the same order, so both give the same values from the same state.
#include <cstdint>
#include <span>

#include "random/sample_rng.hpp"

namespace tolvar {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t next_u32() = 0;
  virtual std::uint64_t next_u64() = 0;
  virtual void fill_bytes(std::span<std::uint8_t> bytes) = 0;
};

// A SampleRng behind the three operations; the generator stays the caller's.
class SampleRngSource final : public RandomSource {
 public:
  explicit SampleRngSource(SampleRng& rng) : rng_(rng) {}
  std::uint32_t next_u32() override { return rng_.next_u32(); }
  std::uint64_t next_u64() override { return rng_.next_u64(); }
  void fill_bytes(std::span<std::uint8_t> bytes) override { rng_.fill_bytes(bytes); }

 private:
  SampleRng& rng_;
};

}  // namespace tolvar
