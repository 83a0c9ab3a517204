/*
 * Keeps SampleRng's buffer of 64 ChaCha words and its 64-bit block counter. refill overwrites the
 * whole buffer with the next four blocks and rewinds the read index. Each reader takes words
 * strictly in buffer order and refills only when the index reaches the end. rng_from_seed turns a
 * 64-bit seed into the eight key words.
 */
#include "random/sample_rng.hpp"

#include <algorithm>
#include <bit>

#include "random/chacha_block.hpp"

namespace tolvar {

void SampleRng::refill() {
  // "expand 32-byte k", the key, the 64-bit block counter (low word first), a zero nonce.
  ChachaState input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  std::copy(key_.begin(), key_.end(), input.begin() + 4);
  input[12] = static_cast<std::uint32_t>(counter_);
  input[13] = static_cast<std::uint32_t>(counter_ >> 32);
  chacha_blocks4(input, 4, buffer_.data());
  // The counter counts blocks, so the first refill uses blocks 0 to 3 and the second uses blocks 4
  // to 7.
  counter_ += 4;
  index_ = 0;
}

std::uint64_t SampleRng::next_u64_across_refill() {
  if (index_ == kBufferWords) {
    // An empty buffer reaches this branch: the whole value then comes from words 0 and 1 of the
    // new buffer.
    refill();
  } else {  // one word left
    const std::uint64_t low = buffer_[index_];
    refill();
    // Word 0 of the new buffer was used as the high half, so the next read starts at word 1.
    index_ = 1;
    return low | static_cast<std::uint64_t>(buffer_[0]) << 32;
  }
  index_ = 2;
  return buffer_[0] | static_cast<std::uint64_t>(buffer_[1]) << 32;
}

void SampleRng::fill_bytes(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    if (index_ == kBufferWords) refill();
    const std::uint32_t word = buffer_[index_++];
    for (int byte = 0; byte < 4 && filled < bytes.size(); ++byte)
      bytes[filled++] = static_cast<std::uint8_t>(word >> (8 * byte));
  }
}

SampleRng rng_from_seed(std::uint64_t seed) {
  constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
  constexpr std::uint64_t kIncrement = 11634580027462260723ull;
  std::array<std::uint32_t, SampleRng::kKeyWords> key;
  std::uint64_t state = seed;
  for (std::uint32_t& word : key) {
    // Each key word is taken from the state after its step, not from the state before it.
    state = state * kMultiplier + kIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    word = std::rotr(xorshifted, static_cast<int>(state >> 59));
  }
  return SampleRng(key);
}

}  // namespace tolvar
