#pragma once
// The ChaCha block function: sixteen input words (constants, key, counter, nonce) mixed by a
// number of double rounds, then added to the input. Eight rounds (4 double rounds) key the
// sampling generator; twenty are the published cipher that its tests check against.
#include <array>
#include <cstdint>

namespace tolvar {

using ChachaState = std::array<std::uint32_t, 16>;

void chacha_block(const ChachaState& input, int double_rounds, std::uint32_t* out);

}  // namespace tolvar
