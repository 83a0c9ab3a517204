#pragma once
// A simulation never fails, so its functions clamp where their value would leave the range of
// the 32-bit shaders that compute it too, or be undefined: the exponential clamps its argument
// to [-kSimExpArgumentBound, kSimExpArgumentBound] and the logarithms raise theirs to at least
// kSimSmallestLogArgument. The processor's simulation and the splitting shader's text (its model
// and its predicate) clamp by these one values.

namespace tolvar {

inline constexpr double kSimExpArgumentBound = 87;
inline constexpr double kSimSmallestLogArgument = 1e-38;

}  // namespace tolvar
