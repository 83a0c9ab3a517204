#pragma once
// The counting shaders compute in 32-bit floats while the processor computes in 64 bits. Every
// value they compute therefore carries a bound on its distance from the processor's value, as a
// vec2<f32> (value, bound); in place of the bound a negative status says what a 32-bit value
// cannot hold: NaN, an infinity (its sign in the value), a value the device cannot settle, or a
// division by zero, which the processor refuses. A sample whose robustness lies within its bound
// of zero is unresolved; the host decides from the count of those whether to trust the run.
#include <string>
#include <string_view>

namespace tolvar::gpu {

// The arithmetic, the functions and the comparisons on bounded values (kept the same as the
// processor's: NaN-ignoring minimum and maximum, a raise on a zero divisor), and the outcome of
// a robustness value: 1 success, 0 failure, 2 unresolved, 3 a division by zero.
std::string bounded_arithmetic_text();
// `cell_value(s, i, v)`: the value v of variable s at sample i with its bound, from the base
// value's bound that the host computed and the draw of the variable's noise slot. `$0` is the
// number of samples per variable, `$1` that times the number of variables, `$2` the floats of a
// noise slot.
extern const std::string_view kCellValue;
// Temporal nodes keep plain floats: finite values, two stand-ins for the infinities and one for
// NaN. The bounds and statuses of their atomic cells gather in per-invocation variables, which
// decide the outcome of the root's first value.
extern const std::string_view kTemporalCells;

// The largest magnitude of a bounded value (LIMIT in the texts above): the product of two stays
// well inside the 32-bit range, and a larger value is unresolved.
inline constexpr double kBoundedValueLimit = 1e18;

// A bound on the distance between x and its 32-bit float, as the shader text or the host rounds
// it (either neighbour): 0 when x converts exactly, else one unit in the last place of the
// float, a power of two. Values below the normal 32-bit range get a bound past the range's
// bottom, since a device may flush them to zero.
double conversion_bound(double x);

}  // namespace tolvar::gpu
