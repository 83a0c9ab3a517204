#pragma once
// The ChaCha block function, four consecutive blocks at a time: sixteen input words
// (constants, key, 64-bit block counter in words 12 and 13, nonce) mixed by a number of double
// rounds, then added to the input. Eight rounds (4 double rounds) key the sampling generator;
// twenty are the published cipher that its tests check against.
#include <array>
#include <cstdint>

namespace tolvar {

using ChachaState = std::array<std::uint32_t, 16>;

// Blocks with counters c, c + 1, c + 2 and c + 3 (c the counter of `input`) into out[0..63],
// block after block. The four run side by side, one per vector lane.
void chacha_blocks4(const ChachaState& input, int double_rounds, std::uint32_t* out);

}  // namespace tolvar
