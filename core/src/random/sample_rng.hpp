#pragma once
// SampleRng: the processor's one random stream, ChaCha with 8 rounds read four blocks at a
// time. Its exact output is part of the system's behaviour: every seeded result depends on how
// it is keyed (rng_from_seed) and on the order words are read from its buffer.
#include <array>
#include <cstdint>
#include <span>

namespace tolvar {

class SampleRng {
 public:
  static constexpr std::size_t kKeyWords = 8;
  static constexpr std::size_t kBufferWords = 64;  // four blocks of sixteen words

  // Counter 0, nonce 0, buffer empty so that the first read refills.
  explicit SampleRng(const std::array<std::uint32_t, kKeyWords>& key) : key_(key) {}

  std::uint32_t next_u32() {
    if (index_ == kBufferWords) refill();
    return buffer_[index_++];
  }

  // Two consecutive words, low half first; across a refill the last word of the old buffer is
  // the low half and the first of the new one the high half.
  std::uint64_t next_u64() {
    if (index_ + 2 <= kBufferWords) {
      const std::uint64_t value =
          buffer_[index_] | static_cast<std::uint64_t>(buffer_[index_ + 1]) << 32;
      index_ += 2;
      return value;
    }
    return next_u64_across_refill();
  }

  // The unread words as little-endian bytes; a final partial word counts as read.
  void fill_bytes(std::span<std::uint8_t> bytes);

 private:
  void refill();
  std::uint64_t next_u64_across_refill();

  std::array<std::uint32_t, kKeyWords> key_;
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, kBufferWords> buffer_{};
  std::size_t index_ = kBufferWords;
};

// The generator for a seed: eight steps of the PCG32 generator from the seed, each step's
// XSH-RR output one key word.
SampleRng rng_from_seed(std::uint64_t seed);

}  // namespace tolvar
