// The WGSL of bounded values. The bounds assume what WGSL promises of a device: correctly rounded
// +, - and *, division within 2.5 units in the last place, exp within 3 + 2|x| units, sqrt
// within a few units. Logarithms, sines and cosines come from ln_f32 and sin_cos_f32 of the
// random library, built on those operations, since a device's own promise for them (2^-11
// absolute for sin) would leave too many samples unresolved.
#include "gpu/bounded_values.hpp"

#include <cfloat>
#include <cmath>

#include "gpu/shader_library.hpp"
#include "util/number_text.hpp"

namespace tolvar::gpu {
namespace {

// $0 is kBoundedValueLimit.
constexpr std::string_view kBoundedArithmetic = R"wgsl(
const T_NAN: f32 = -1.0;
const T_INF: f32 = -2.0;
const T_UNRESOLVED: f32 = -3.0;
const T_RAISE: f32 = -4.0;
// One rounding of a 32-bit operation, with room for the processor's own 64-bit rounding.
const ROUND: f32 = 1.2e-7;
// Absolute slack near the bottom of the 32-bit range, where devices may flush results to zero.
const TINY: f32 = 1e-36;
// Widens each bound past the rounding of its own arithmetic.
const GROW: f32 = 1.0001;
// The largest magnitude of a value or bound: products of two stay finite.
const LIMIT: f32 = $0;
const WHOLE_LIMIT: f32 = 16777216.0;

fn t_status(s: f32) -> vec2<f32> {
    return vec2<f32>(0.0, s);
}

fn t_infinite(sign: f32) -> vec2<f32> {
    return vec2<f32>(sign, T_INF);
}

fn t_exact(v: f32) -> vec2<f32> {
    return vec2<f32>(v, 0.0);
}

fn rounding(r: f32) -> f32 {
    return ROUND * abs(r) + TINY;
}

fn t_bounded(v: f32, c: f32) -> vec2<f32> {
    if (abs(v) <= LIMIT && c <= LIMIT) {
        return vec2<f32>(v, c);
    }
    return t_status(T_UNRESOLVED);
}

// What decides a result before any arithmetic: a raise, then an unresolved operand, then a NaN;
// 0.0 when neither operand has one.
fn t_blocking(a: vec2<f32>, b: vec2<f32>) -> f32 {
    if (a.y == T_RAISE || b.y == T_RAISE) {
        return T_RAISE;
    }
    if (a.y == T_UNRESOLVED || b.y == T_UNRESOLVED) {
        return T_UNRESOLVED;
    }
    if (a.y == T_NAN || b.y == T_NAN) {
        return T_NAN;
    }
    return 0.0;
}

// 1 or -1; 0 for an exact zero; 2 when the bound reaches across zero.
fn t_sign(a: vec2<f32>) -> f32 {
    if (a.y == T_INF) {
        return a.x;
    }
    if (a.x == 0.0 && a.y == 0.0) {
        return 0.0;
    }
    if (a.x > a.y) {
        return 1.0;
    }
    if (a.x < -a.y) {
        return -1.0;
    }
    return 2.0;
}

fn is_whole(x: f32) -> bool {
    return fract(x) == 0.0;
}

fn is_odd(whole: f32) -> bool {
    return abs(whole) < WHOLE_LIMIT && (i32(whole) & 1) == 1;
}

// The ends of the interval a bound spans, rounded outwards.
fn below(x: f32, c: f32) -> f32 {
    return x - (c * GROW + 2.0 * ROUND * abs(x) + TINY);
}

fn above(x: f32, c: f32) -> f32 {
    return x + (c * GROW + 2.0 * ROUND * abs(x) + TINY);
}

// Whether the sum r of exact a and b is exact: a zero operand, a difference of values within a
// factor two of each other, or whole numbers below 2^24.
fn exact_sum(a: f32, b: f32, r: f32) -> bool {
    if (a == 0.0 || b == 0.0 || a == -b) {
        return true;
    }
    if (abs(r) < 1e-30) {
        return false;
    }
    if (is_whole(a) && is_whole(b) && abs(r) < WHOLE_LIMIT) {
        return true;
    }
    return (a < 0.0) != (b < 0.0) && abs(a) <= 2.0 * abs(b) && abs(b) <= 2.0 * abs(a);
}

fn exact_product(a: f32, b: f32, r: f32) -> bool {
    if (a == 0.0 || b == 0.0) {
        return true;
    }
    if (abs(r) < 1e-30) {
        return false;
    }
    if (abs(a) == 1.0 || abs(b) == 1.0) {
        return true;
    }
    return is_whole(a) && is_whole(b) && abs(r) < WHOLE_LIMIT;
}

fn t_neg(a: vec2<f32>) -> vec2<f32> {
    if (a.y >= 0.0 || a.y == T_INF) {
        return vec2<f32>(-a.x, a.y);
    }
    return a;
}

fn t_add(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    let s = t_blocking(a, b);
    if (s != 0.0) {
        return t_status(s);
    }
    if (a.y == T_INF || b.y == T_INF) {
        if (a.y == T_INF && b.y == T_INF && a.x != b.x) {
            return t_status(T_NAN);
        }
        return t_infinite(select(b.x, a.x, a.y == T_INF));
    }
    let r = a.x + b.x;
    if (a.y == 0.0 && b.y == 0.0 && exact_sum(a.x, b.x, r)) {
        return t_exact(r);
    }
    return t_bounded(r, (a.y + b.y) * GROW + rounding(r));
}

fn t_sub(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    return t_add(a, t_neg(b));
}

fn t_mul(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    let s = t_blocking(a, b);
    if (s != 0.0) {
        return t_status(s);
    }
    if (a.y == T_INF || b.y == T_INF) {
        let sa = t_sign(a);
        let sb = t_sign(b);
        if (sa == 0.0 || sb == 0.0) {
            return t_status(T_NAN);
        }
        if (abs(sa) > 1.0 || abs(sb) > 1.0) {
            return t_status(T_UNRESOLVED);
        }
        return t_infinite(sa * sb);
    }
    let r = a.x * b.x;
    if (a.y == 0.0 && b.y == 0.0 && exact_product(a.x, b.x, r)) {
        return t_exact(r);
    }
    if ((a.x == 0.0 && a.y == 0.0) || (b.x == 0.0 && b.y == 0.0)) {
        return t_exact(0.0);
    }
    return t_bounded(r, (abs(a.x) * b.y + abs(b.x) * a.y + a.y * b.y) * GROW + rounding(r));
}

// A zero divisor, or one the bound cannot tell from zero, is a raise: the processor refuses to
// divide by zero before it looks at the dividend. Then as t_blocking.
fn division_blocking(a: vec2<f32>, b: vec2<f32>) -> f32 {
    if (a.y == T_RAISE || b.y == T_RAISE || b.y == T_UNRESOLVED || (b.y >= 0.0 && abs(b.x) <= b.y)) {
        return T_RAISE;
    }
    return t_blocking(a, b);
}

fn t_div(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    let s = division_blocking(a, b);
    if (s != 0.0) {
        return t_status(s);
    }
    if (a.y == T_INF) {
        if (b.y == T_INF) {
            return t_status(T_NAN);
        }
        return t_infinite(a.x * sign(b.x));
    }
    if (b.y == T_INF) {
        return t_exact(0.0);
    }
    let margin = abs(b.x) - b.y;
    if (abs(a.x) > LIMIT * margin) {
        return t_status(T_UNRESOLVED);
    }
    let q = a.x / b.x;
    if (a.y == 0.0 && b.y == 0.0) {
        let whole = round(q);
        if (is_whole(b.x) && abs(whole * b.x) < WHOLE_LIMIT && whole * b.x == a.x) {
            return t_exact(whole);
        }
    }
    let spread = a.y + abs(q) * b.y;
    if (spread > LIMIT * margin) {
        return t_status(T_UNRESOLVED);
    }
    return t_bounded(q, spread / margin * GROW + 3.0 * rounding(q));
}

// The remainder of truncated division, as C's fmod.
fn t_mod(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    let s = division_blocking(a, b);
    if (s != 0.0) {
        return t_status(s);
    }
    if (a.y == T_INF) {
        return t_status(T_NAN);
    }
    if (b.y == T_INF) {
        return a;
    }
    if (a.y == 0.0 && b.y == 0.0 && is_whole(a.x) && is_whole(b.x) && abs(a.x) < WHOLE_LIMIT &&
        abs(b.x) < WHOLE_LIMIT) {
        return t_exact(f32(i32(a.x) % i32(b.x)));
    }
    // a - b trunc(a / b), where every quotient the bounds allow truncates alike.
    let margin = abs(b.x) - b.y;
    if (abs(a.x) > 4194304.0 * margin) {
        return t_status(T_UNRESOLVED);
    }
    let q = a.x / b.x;
    let bounds = a.y + abs(q) * b.y;
    if (bounds > LIMIT * margin) {
        return t_status(T_UNRESOLVED);
    }
    let spread = bounds / margin * GROW + 3.0 * rounding(q);
    let n = trunc(q);
    if (trunc(q - spread) != n || trunc(q + spread) != n) {
        return t_status(T_UNRESOLVED);
    }
    let product = b.x * n;
    let r = a.x - product;
    return t_bounded(r, (a.y + abs(n) * b.y) * GROW + rounding(product) + rounding(r));
}

fn t_ln(a: vec2<f32>) -> vec2<f32> {
    if (a.y == T_INF) {
        return select(t_status(T_NAN), t_infinite(1.0), a.x > 0.0);
    }
    if (a.y < 0.0) {
        return a;
    }
    if (a.x == 0.0 && a.y == 0.0) {
        return t_infinite(-1.0);
    }
    if (a.x < -a.y) {
        return t_status(T_NAN);
    }
    if (a.x <= a.y) {
        return t_status(T_UNRESOLVED);
    }
    if (a.x == 1.0 && a.y == 0.0) {
        return t_exact(0.0);
    }
    let r = ln_f32(a.x);
    return t_bounded(r, a.y / (a.x - a.y) * GROW + 16.0 * ROUND * abs(r) + TINY);
}

fn t_log10(a: vec2<f32>) -> vec2<f32> {
    let l = t_ln(a);
    if (l.y < 0.0 || (l.x == 0.0 && l.y == 0.0)) {
        return l;
    }
    let r = l.x * 0.4342944819;
    return t_bounded(r, l.y * 0.4343 * GROW + 2.0 * rounding(r));
}

fn t_exp(a: vec2<f32>) -> vec2<f32> {
    if (a.y == T_INF) {
        return select(t_exact(0.0), t_infinite(1.0), a.x > 0.0);
    }
    if (a.y < 0.0) {
        return a;
    }
    if (a.x == 0.0 && a.y == 0.0) {
        return t_exact(1.0);
    }
    if (a.x + a.y < -80.0) {
        return vec2<f32>(0.0, 1.9e-35);
    }
    if (a.x + a.y > 41.0 || a.y > 1.0) {
        return t_status(T_UNRESOLVED);
    }
    let r = exp(a.x);
    // e^(x + c) - e^x <= e^x (c + c^2) for c <= 1
    return t_bounded(r, r * ((a.y + a.y * a.y) * GROW + (4.0 + 2.0 * abs(a.x)) * ROUND) + TINY);
}

fn t_sqrt(a: vec2<f32>) -> vec2<f32> {
    if (a.y == T_INF) {
        return select(t_status(T_NAN), a, a.x > 0.0);
    }
    if (a.y < 0.0 || (a.x == 0.0 && a.y == 0.0)) {
        return a;
    }
    if (a.x < -a.y) {
        return t_status(T_NAN);
    }
    if (a.x < a.y || a.x == 0.0) {
        return t_status(T_UNRESOLVED);
    }
    let r = sqrt(a.x);
    if (a.y == 0.0 && a.x < WHOLE_LIMIT) {
        let whole = round(r);
        if (whole * whole == a.x) {
            return t_exact(whole);
        }
    }
    return t_bounded(r, a.y / r * GROW + 6.0 * ROUND * r + TINY);
}

fn t_pow(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    if (a.y == T_RAISE || b.y == T_RAISE) {
        return t_status(T_RAISE);
    }
    // x^0 and 1^y are 1 whatever the other operand holds.
    if ((b.x == 0.0 && b.y == 0.0) || (a.x == 1.0 && a.y == 0.0)) {
        return t_exact(1.0);
    }
    // Small whole exponents by products, which keep whole powers exact.
    if (b.y == 0.0 && (b.x == 1.0 || b.x == 2.0 || b.x == 3.0 || b.x == 4.0)) {
        if (b.x == 1.0) {
            return a;
        }
        let square = t_mul(a, a);
        if (b.x == 2.0) {
            return square;
        }
        if (b.x == 3.0) {
            return t_mul(square, a);
        }
        return t_mul(square, square);
    }
    let s = t_blocking(a, b);
    if (s != 0.0) {
        return t_status(s);
    }
    if (a.y == T_INF || b.y == T_INF) {
        if (a.y == T_INF && a.x > 0.0 && b.y >= 0.0) {
            let sb = t_sign(b);
            if (sb == 1.0) {
                return t_infinite(1.0);
            }
            if (sb == -1.0) {
                return t_exact(0.0);
            }
        }
        return t_status(T_UNRESOLVED);
    }
    let sa = t_sign(a);
    if (sa == 2.0) {
        return t_status(T_UNRESOLVED);
    }
    if (sa == 0.0) {
        let sb = t_sign(b);
        if (sb == 1.0) {
            return t_exact(0.0);
        }
        // Infinite, with the sign of the zero when y is odd, which is not kept here.
        if (sb == -1.0 && !(b.y == 0.0 && is_whole(b.x) && is_odd(b.x))) {
            return t_infinite(1.0);
        }
        return t_status(T_UNRESOLVED);
    }
    var sign = 1.0;
    if (sa < 0.0) {
        // A negative base has a real power only for a whole exponent.
        if (b.y > 0.0) {
            if (ceil(below(b.x, b.y)) > floor(above(b.x, b.y))) {
                return t_status(T_NAN);
            }
            return t_status(T_UNRESOLVED);
        }
        if (!is_whole(b.x)) {
            return t_status(T_NAN);
        }
        if (is_odd(b.x)) {
            sign = -1.0;
        }
    }
    let power = t_exp(t_mul(b, t_ln(vec2<f32>(abs(a.x), a.y))));
    if (power.y >= 0.0 || power.y == T_INF) {
        return vec2<f32>(sign * power.x, power.y);
    }
    return power;
}

fn t_abs(a: vec2<f32>) -> vec2<f32> {
    if (a.y == T_INF) {
        return t_infinite(1.0);
    }
    if (a.y < 0.0) {
        return a;
    }
    return vec2<f32>(abs(a.x), a.y);
}

// The whole number below (floor) or above (ceil): exact for an exact operand, else within the
// spread of the whole numbers the bound reaches.
fn t_whole(a: vec2<f32>, up: bool) -> vec2<f32> {
    if (a.y < 0.0) {
        return a;
    }
    let v = select(floor(a.x), ceil(a.x), up);
    if (a.y == 0.0) {
        return t_exact(v);
    }
    let low = below(a.x, a.y);
    let high = above(a.x, a.y);
    return t_bounded(v, (select(floor(high) - floor(low), ceil(high) - ceil(low), up)) * GROW);
}

fn t_floor(a: vec2<f32>) -> vec2<f32> {
    return t_whole(a, false);
}

fn t_ceil(a: vec2<f32>) -> vec2<f32> {
    return t_whole(a, true);
}

fn t_trig(a: vec2<f32>, cosine: bool) -> vec2<f32> {
    if (a.y == T_INF) {
        return t_status(T_NAN);
    }
    if (a.y < 0.0) {
        return a;
    }
    if (a.x == 0.0 && a.y == 0.0) {
        return t_exact(select(0.0, 1.0, cosine));
    }
    if (abs(a.x) > 1e5) {
        return t_status(T_UNRESOLVED);
    }
    let both = sin_cos_f32(a.x);
    let r = select(both.x, both.y, cosine);
    // Within a quarter turn of 0 the reduction is exact and the error relative.
    let own = select(1e-6, 4.0 * ROUND * abs(r), abs(a.x) < 0.78);
    return t_bounded(r, a.y * GROW + own + TINY);
}

fn t_sin(a: vec2<f32>) -> vec2<f32> {
    return t_trig(a, false);
}

fn t_cos(a: vec2<f32>) -> vec2<f32> {
    return t_trig(a, true);
}

fn t_tan(a: vec2<f32>) -> vec2<f32> {
    let c = t_cos(a);
    if (c.y < 0.0) {
        return c;
    }
    if (a.x == 0.0 && a.y == 0.0) {
        return t_exact(0.0);
    }
    if (abs(c.x) <= c.y) {
        return t_status(T_UNRESOLVED);
    }
    return t_div(t_sin(a), c);
}

// The minimum and maximum skip a NaN operand, as the processor's do.
fn t_min(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    if (a.y == T_RAISE || b.y == T_RAISE) {
        return t_status(T_RAISE);
    }
    if (a.y == T_NAN) {
        return b;
    }
    if (b.y == T_NAN) {
        return a;
    }
    if (a.y == T_UNRESOLVED || b.y == T_UNRESOLVED) {
        return t_status(T_UNRESOLVED);
    }
    if (a.y == T_INF) {
        return select(b, a, a.x < 0.0);
    }
    if (b.y == T_INF) {
        return select(a, b, b.x < 0.0);
    }
    // Apart, the lower operand is the minimum with its own bound; else either may be.
    if (above(a.x, a.y) < below(b.x, b.y)) {
        return a;
    }
    if (above(b.x, b.y) < below(a.x, a.y)) {
        return b;
    }
    return vec2<f32>(min(a.x, b.x), max(a.y, b.y));
}

fn t_max(a: vec2<f32>, b: vec2<f32>) -> vec2<f32> {
    return t_neg(t_min(t_neg(a), t_neg(b)));
}

fn t_outcome(r: vec2<f32>) -> f32 {
    if (r.y == T_RAISE) {
        return 3.0;
    }
    if (r.y == T_UNRESOLVED) {
        return 2.0;
    }
    if (r.y == T_NAN) {
        return 0.0;
    }
    if (r.y == T_INF) {
        return select(0.0, 1.0, r.x > 0.0);
    }
    if (r.x >= r.y) {
        return 1.0;
    }
    if (r.x < -r.y) {
        return 0.0;
    }
    return 2.0;
}
)wgsl";

}  // namespace

// Every value in this arithmetic is a vec2: x holds the f32 result and y, when zero or positive, a
// bound on how far x may lie from the exact real result. A negative y is a status instead: T_NAN,
// T_INF with the sign in x, T_UNRESOLVED or T_RAISE. Operations pass statuses on in the order
// t_blocking gives, raise before unresolved before NaN. t_outcome turns a result into 1 when x >=
// y, 0 when x < -y, 2 when the bound straddles zero and 3 for a raise.
std::string bounded_arithmetic_text() {
  // The limit becomes the literal of LIMIT, so t_bounded, t_div, t_mod and cell_value all test
  // against this one host constant. A value or bound past it becomes T_UNRESOLVED instead of an
  // f32 overflow, which keeps the products of two bounds in t_mul finite.
  return fill_template(kBoundedArithmetic, {structure_number_text(kBoundedValueLimit)});
}

// The text's holes take the sample count ($0), the cell count ($1) and the per-s stride of
// noise_params ($2): base_state holds values in its first CELLS entries and their bounds CELLS
// further on, and each noise block holds family, multiplicative flag, p0 and p1, with a Dirac
// bound at offset 6. It uses t_mul, t_bounded, LIMIT and GROW, so it must follow
// kBoundedArithmetic in a shader. Worked case: multiplicative Gaussian, base 2, cb 0, v 3, p0 0
// gives d about 1.5, cd about 1.44e-6, and a bound about 2 * 1.44e-6 + 3.6e-7, near 3.2e-6.
const std::string_view kCellValue = R"wgsl(
const SAMPLES: u32 = $0u;
const CELLS: u32 = $1u;

fn cell_value(s: u32, i: u32, v: f32) -> vec2<f32> {
    let base = base_state[s * SAMPLES + i];
    let cb = base_state[CELLS + s * SAMPLES + i];
    let b = $2u * s;
    let family = noise_params[b];
    if (family == FAMILY_NONE) {
        return vec2<f32>(v, cb);
    }
    if (!(abs(v) <= LIMIT)) {
        return t_status(T_UNRESOLVED);
    }
    let multiplicative = noise_params[b + 1u] >= 0.5;
    let p0 = noise_params[b + 2u];
    let p1 = noise_params[b + 3u];
    if (family == FAMILY_DIRAC) {
        // A point mass draws p0, whose bound the host gives.
        let d = vec2<f32>(p0, noise_params[b + 6u]);
        if (multiplicative) {
            return t_mul(vec2<f32>(base, cb), d);
        }
        return t_add(vec2<f32>(base, cb), d);
    }
    if ((family == FAMILY_POISSON || family == FAMILY_BINOMIAL) && cb == 0.0 && is_whole(base) &&
        is_whole(v) && abs(v) < WHOLE_LIMIT) {
        // Poisson and binomial draws are whole numbers below 2^24.
        return t_exact(v);
    }
    // The draw's magnitude, from the value it made.
    var d = (abs(v) + abs(base)) * GROW;
    if (multiplicative) {
        if (base == 0.0) {
            return select(t_status(T_UNRESOLVED), t_exact(0.0), cb == 0.0);
        }
        if (abs(v) > LIMIT * abs(base)) {
            return t_status(T_UNRESOLVED);
        }
        d = abs(v) / abs(base) * GROW;
    }
    // The draw's bound: a few roundings of its location, scale and value.
    var cd = 0.0;
    if (family == FAMILY_GAUSSIAN || family == FAMILY_GUMBEL || family == FAMILY_CAUCHY ||
        family == FAMILY_TRUNCATED_NORMAL) {
        cd = 8.0 * ROUND * (abs(p0) + d);
    } else if (family == FAMILY_LOG_NORMAL) {
        cd = 8.0 * ROUND * d * (2.0 + abs(p0) + 7.0 * abs(p1));
    } else if (family == FAMILY_EXPONENTIAL || family == FAMILY_RAYLEIGH || family == FAMILY_GAMMA ||
               family == FAMILY_BETA) {
        cd = 8.0 * ROUND * d;
    } else if (family == FAMILY_UNIFORM) {
        cd = 8.0 * ROUND * (abs(p0) + abs(p1) + d);
    } else if (family == FAMILY_WEIBULL) {
        cd = ROUND * d * (8.0 + min(128.0 / p0, 1e12));
    } else if (family == FAMILY_STUDENT_T) {
        cd = 8.0 * ROUND * (abs(p1) + d);
    }
    cd = cd + TINY;
    if (cd > LIMIT) {
        return t_status(T_UNRESOLVED);
    }
    if (multiplicative) {
        return t_bounded(v, (abs(base) * cd + d * cb + cb * cd) * GROW + rounding(v));
    }
    return t_bounded(v, (cb + cd) * GROW + rounding(v));
}
)wgsl";

// Temporal operators work on plain f32 cells rather than vec2 pairs, with 1e30 standing for an
// infinity and 2e30 for NaN. to_cell folds each pair into a cell, setting bit 1 of cell_flags for
// an unresolved value and bit 2 for a raise, and raising cell_bound to the largest bound seen.
// Both private variables start at zero in WGSL and only grow, so they cover every cell converted.
// cell_min and cell_max skip the NaN sentinel as t_min does, and cell_neg leaves it unchanged.
// Worked case: cells 0.5 with bound 1e-6 and -0.2 with bound 3e-7 under a maximum give 0.5 >=
// 1e-6, outcome 1.
const std::string_view kTemporalCells = R"wgsl(
const CELL_INF: f32 = 1e30;
const CELL_NAN: f32 = 2e30;

// 1: a cell the device could not settle; 2: a division by zero.
var<private> cell_flags: u32;
var<private> cell_bound: f32;

fn to_cell(r: vec2<f32>) -> f32 {
    if (r.y == T_RAISE) {
        cell_flags = cell_flags | 2u;
        return CELL_NAN;
    }
    if (r.y == T_UNRESOLVED) {
        cell_flags = cell_flags | 1u;
        return CELL_NAN;
    }
    if (r.y == T_NAN) {
        return CELL_NAN;
    }
    if (r.y == T_INF) {
        return select(-CELL_INF, CELL_INF, r.x > 0.0);
    }
    cell_bound = max(cell_bound, r.y);
    return r.x;
}

fn cell_min(a: f32, b: f32) -> f32 {
    if (a == CELL_NAN) {
        return b;
    }
    if (b == CELL_NAN) {
        return a;
    }
    return min(a, b);
}

fn cell_max(a: f32, b: f32) -> f32 {
    if (a == CELL_NAN) {
        return b;
    }
    if (b == CELL_NAN) {
        return a;
    }
    return max(a, b);
}

fn cell_neg(a: f32) -> f32 {
    return select(-a, a, a == CELL_NAN);
}

// Minimum, maximum and negation move no value further than their operands' largest bound, so
// the largest bound of any atomic cell bounds the root.
fn temporal_outcome(r: f32) -> f32 {
    if ((cell_flags & 2u) != 0u) {
        return 3.0;
    }
    if ((cell_flags & 1u) != 0u) {
        return 2.0;
    }
    if (r == CELL_NAN) {
        return 0.0;
    }
    if (r >= cell_bound) {
        return 1.0;
    }
    if (r < -cell_bound) {
        return 0.0;
    }
    return 2.0;
}
)wgsl";

// The most a double x can move when it is converted to f32 for the device, so the host can set the
// starting bound of a constant. The result is 0 for a conversion that is exact and on which no
// flush to zero can act. It is a flat 2^-99 for magnitudes below 2^-100. In every other case it is
// one f32 spacing at the binade of x.
double conversion_bound(double x) {
  // Zero, the infinities and NaN convert to themselves.
  if (x == 0 || !std::isfinite(x)) return 0;
  // The magnitude serves both the normal-range test and the exponent below, so the sign of x never
  // changes the bound: 0.1 and -0.1 get the same value.
  const double magnitude = std::fabs(x);
  // A value that survives the round trip through float unchanged is exact only when it is at least
  // FLT_MIN. A subnormal such as 2^-140 converts exactly, yet devices may flush it to zero, the
  // case TINY covers in the shader. Such a value therefore falls through and gets a bound. For
  // example, 0.5 returns 0 here, while 0.1 does not, since its double and float forms differ.
  if (magnitude >= FLT_MIN && static_cast<double>(static_cast<float>(x)) == x) return 0;
  // Every magnitude below 2^-100, whether a tiny normal or a subnormal, gets one absolute bound.
  // Rounding or a flush to zero moves such a value by at most its own magnitude, which is under
  // 2^-100. 2^-99 (about 1.6e-30) is twice that, and it is also larger than TINY.
  if (magnitude < 0x1p-100) return 0x1p-99;
  // std::ilogb gives e with 2^e <= |x| < 2^(e+1), and an f32 with 23 fraction bits is spaced
  // 2^(e-23) apart in that binade. The bound is one whole spacing, twice the worst error of
  // round-to-nearest. Example: 0.1 is 1.6 * 2^-4, so e is -4 and the bound is 2^-27, about
  // 7.45e-9, against a true error of at most 2^-28.
  return std::ldexp(1.0, std::ilogb(magnitude) - 23);
}

}  // namespace tolvar::gpu
