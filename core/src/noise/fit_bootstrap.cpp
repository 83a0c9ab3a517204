#include <array>

#include "noise/noise_checks.hpp"
#include "noise/noise_fit.hpp"
#include "random/sample_rng.hpp"
#include "random/uniform.hpp"

namespace tolvar {

namespace {

// The reservoir's generator key: two 16-byte constants, read as little-endian words. Fixed, so
// that a reservoir depends on nothing but its sample and its bound.
constexpr char kReservoirKeyBytes[] =
    "tolvar reservoir"
    "bootstrap subset";
static_assert(sizeof(kReservoirKeyBytes) - 1 == 4 * SampleRng::kKeyWords);

SampleRng reservoir_rng() {
  std::array<std::uint32_t, SampleRng::kKeyWords> key{};
  for (std::size_t word = 0; word < key.size(); ++word)
    for (std::size_t byte = 0; byte < 4; ++byte)
      key[word] |= std::uint32_t{static_cast<unsigned char>(kReservoirKeyBytes[4 * word + byte])}
                   << (8 * byte);
  return SampleRng(key);
}

// A uniform index in [0, i]. Below 2^32 - 1 the 32-bit draw; at 2^32 - 1 the range is every
// 32-bit word, so one word is the index; beyond, the 64-bit draw.
std::uint64_t index_up_to(SampleRng& rng, std::uint64_t i) {
  constexpr std::uint64_t kLastWord = 0xFFFF'FFFF;
  if (i == kLastWord) return rng.next_u32();
  return uniform_index(rng, i + 1);
}

}  // namespace

Result<NoiseModel> fit_bootstrap(std::span<const double> samples) {
  return make_bootstrap(std::vector<double>(samples.begin(), samples.end()));
}

// Algorithm R: the first k samples fill the reservoir, and sample i then replaces a uniformly
// chosen slot with probability k / (i + 1). Only what is retained is checked for finiteness.
Result<NoiseModel> fit_bootstrap_reservoir(std::span<const double> samples,
                                           std::uint64_t max_samples) {
  constexpr const char* kModel = "bootstrap reservoir";
  if (samples.empty()) return fail(EngineError::fit("need at least one sample", kModel));
  if (max_samples == 0) return fail(EngineError::fit("max_samples must be positive", kModel));
  if (max_samples >= samples.size()) return fit_bootstrap(samples);
  const std::size_t k = static_cast<std::size_t>(max_samples);
  std::vector<double> reservoir(samples.begin(), samples.begin() + k);
  SampleRng rng = reservoir_rng();
  for (std::size_t i = k; i < samples.size(); ++i) {
    const std::uint64_t j = index_up_to(rng, i);
    if (j < k) reservoir[j] = samples[i];
  }
  return make_bootstrap(std::move(reservoir));
}

}  // namespace tolvar
