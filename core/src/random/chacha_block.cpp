/*
 * Computes four ChaCha blocks at once. Each of the sixteen state words is held as a four-lane
 * vector, with one lane per block, and the result is written out block after block.
 */
#include "random/chacha_block.hpp"

namespace tolvar {

namespace {

// One word of each of the four blocks.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

template <int bits>
inline Lanes rotl(Lanes v) {
  return (v << bits) | (v >> (32 - bits));
}

inline void quarter_round(Lanes* x, int a, int b, int c, int d) {
  x[a] += x[b], x[d] = rotl<16>(x[d] ^ x[a]);
  x[c] += x[d], x[b] = rotl<12>(x[b] ^ x[c]);
  x[a] += x[b], x[d] = rotl<8>(x[d] ^ x[a]);
  x[c] += x[d], x[b] = rotl<7>(x[b] ^ x[c]);
}

}  // namespace

void chacha_blocks4(const ChachaState& input, int double_rounds, std::uint32_t* out) {
  Lanes start[16];
  for (int i = 0; i < 16; ++i) start[i] = Lanes{} + input[i];
  // The counter is added in 64 bits and then split, so a low word of 2^32 - 1 wraps to 0 in the
  // next lane with word 13 raised by one.
  const std::uint64_t counter = input[12] | static_cast<std::uint64_t>(input[13]) << 32;
  for (int lane = 0; lane < 4; ++lane) {
    start[12][lane] = static_cast<std::uint32_t>(counter + lane);
    start[13][lane] = static_cast<std::uint32_t>((counter + lane) >> 32);
  }
  Lanes x[16];
  for (int i = 0; i < 16; ++i) x[i] = start[i];
  // Each pass is a column round followed by a diagonal round, so double_rounds counts such pairs.
  for (int round = 0; round < double_rounds; ++round) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) {
    // The input is added back after the rounds, and out[16 * lane + i] puts each lane's block in
    // its own run of sixteen words.
    const Lanes sum = x[i] + start[i];
    for (int lane = 0; lane < 4; ++lane) out[16 * lane + i] = sum[lane];
  }
}

}  // namespace tolvar
