// The WGSL texts every GPU module shares. They are fixed text apart from the constants formatted
// into them: the device and the processor-side tests both rely on every character, so edit them
// only together with the goldens.
#include "gpu/shader_library.hpp"

#include <fmt/format.h>

#include "gpu/gpu_noise_family.hpp"
#include "util/number_text.hpp"

namespace tolvar::gpu {

// Copies `text`, replacing each `$` plus one decimal digit k with the k-th value. Only one digit
// is read, so `$12` gives value 1 followed by a literal 2. A `$` before a non-digit is copied as
// it is. For example, `i < $0u` with {"10"} becomes `i < 10u`. The templates put the `u` or
// operator after the placeholder themselves, so each value must be bare number text. A caller must
// pass at least k + 1 values for the highest $k its template holds.
std::string fill_template(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The `at + 1` test stops a `$` at the very end from reading past the text; it is copied as an
    // ordinary character.
    if (text[at] == '$' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') {
      const std::size_t k = static_cast<std::size_t>(text[++at] - '0');
      out += *(values.begin() + k);
    } else {
      out += text[at];
    }
  }
  return out;
}

// One storage declaration, always a runtime-sized array. For example, binding 2 with access
// "read", name "times" and element "f32" gives `@group(0) @binding(2) var<storage, read> times:
// array<f32>;`.
std::string storage_binding(std::size_t binding, const StorageBuffer& buffer) {
  return fmt::format("@group(0) @binding({}) var<storage, {}> {}: array<{}>;\n", binding,
                     buffer.access, buffer.name, buffer.element);
}

// Starts a module with a Params struct of the given fields, bound as the uniform at binding 0.
// Then come the storage buffers at bindings 1, 2 and on in span order, and last the FAMILY_
// constants. Later text such as draw_residual relies on those constants and on the buffer names
// set here, so the preamble must come first. With one field {seed, u32}, the struct holds the line
// `    seed: u32,`, and WGSL accepts that trailing comma.
std::string module_preamble(std::span<const ParamsField> params,
                            std::span<const StorageBuffer> buffers) {
  std::string text = "struct Params {\n";
  for (const ParamsField& field : params)
    fmt::format_to(std::back_inserter(text), "    {}: {},\n", field.name, field.type);
  text += "}\n\n@group(0) @binding(0) var<uniform> params: Params;\n";
  // The binding is k + 1 because params holds binding 0. Reordering the span renumbers every
  // buffer, so the host's bind group entries must use the same order.
  for (std::size_t k = 0; k < buffers.size(); ++k) text += storage_binding(k + 1, buffers[k]);
  text += '\n';
  text += noise_family_constants();
  return text;
}

namespace {

// The counter-based random stream shared by every GPU shader: Philox2x32-10 seeds a xorshift32
// state per invocation; uniform, Box-Muller normal and Marsaglia-Tsang gamma draws. The normal
// draw takes its logarithm and cosine from functions built on +, - and *, whose accuracy does
// not depend on the device's own (WGSL promises only 2^-11 for a cosine). $0 is the number of
// Philox rounds, $1 the gamma draw's attempts.
constexpr std::string_view kRandomLibrary = R"wgsl(fn mul_hi(a: u32, b: u32) -> u32 {
    let a_lo = a & 0xFFFFu;
    let a_hi = a >> 16u;
    let b_lo = b & 0xFFFFu;
    let b_hi = b >> 16u;
    let cross = (a_lo * b_lo >> 16u) + (a_hi * b_lo & 0xFFFFu) + a_lo * b_hi;
    return a_hi * b_hi + (a_hi * b_lo >> 16u) + (cross >> 16u);
}

fn philox2x32_round(ctr: vec2<u32>, key: u32) -> vec2<u32> {
    let hi = mul_hi(ctr.x, 0xD256D193u);
    let lo = ctr.x * 0xD256D193u;
    return vec2<u32>(hi ^ key ^ ctr.y, lo);
}

fn philox2x32(ctr: vec2<u32>, key: u32) -> vec2<u32> {
    var c = ctr;
    var k = key;
    for (var i = 0u; i < $0u; i = i + 1u) {
        c = philox2x32_round(c, k);
        k = k + 0x9E3779B9u;
    }
    return c;
}

fn rng_from_counter(ctr: vec2<u32>, seed: u32) -> u32 {
    let result = philox2x32(ctr, seed ^ 0xDEADBEEFu);
    let state = result.x ^ result.y;
    return select(state, 0x1u, state == 0u);
}

fn init_rng(global_id: u32, seed: u32) -> u32 {
    return rng_from_counter(vec2<u32>(global_id, seed), seed);
}

fn init_rng_tiled(index: u32, tile: u32, seed: u32) -> u32 {
    return rng_from_counter(vec2<u32>(index, tile ^ seed), seed);
}

fn xorshift32(state: ptr<function, u32>) -> u32 {
    var x = *state;
    x = x ^ (x << 13u);
    x = x ^ (x >> 17u);
    x = x ^ (x << 5u);
    *state = x;
    return x;
}

fn rand_f32(state: ptr<function, u32>) -> f32 {
    return f32(xorshift32(state)) * (1.0 / 4294967296.0);
}

// ln x for a positive normal x: the exponent times ln 2 in two parts, and ln of the mantissa
// in [sqrt(1/2), sqrt(2)] as 2 atanh((m - 1) / (m + 1)) by its series.
fn ln_f32(x: f32) -> f32 {
    let bits = bitcast<u32>(x);
    var e = f32(i32(bits >> 23u) - 127);
    var m = bitcast<f32>((bits & 0x007fffffu) | 0x3f800000u);
    if (m > 1.41421356) {
        m = m * 0.5;
        e = e + 1.0;
    }
    let s = (m - 1.0) / (m + 1.0);
    let s2 = s * s;
    let series = s2 * (0.33333334 + s2 * (0.2 + s2 * (0.14285715 + s2 * 0.11111111)));
    let lnm = 2.0 * s + 2.0 * s * series;
    return e * 0.693145751953125 + (e * 1.4286068203094173e-6 + lnm);
}

// sin and cos of x, |x| <= 1e5: the quadrant from the nearest multiple of pi/2, the reduced
// argument by pi/2 in three parts (the first two short, so k times them is exact), then
// polynomials on [-pi/4, pi/4].
fn sin_cos_f32(x: f32) -> vec2<f32> {
    let k = round(x * 0.63661975);
    let r = ((x - k * 1.5703125) - k * 0.0004825592041015625) - k * 1.2675908465098473e-6;
    let r2 = r * r;
    let s = r + r * r2 * (-0.16666667 + r2 * (0.008333333 + r2 * (-0.0001984127 + r2 * 2.7557319e-6)));
    let c = 1.0 - 0.5 * r2 +
            r2 * r2 * (0.041666668 + r2 * (-0.0013888889 + r2 * (2.4801587e-5 + r2 * -2.7557319e-7)));
    let quadrant = i32(k) & 3;
    if (quadrant == 0) {
        return vec2<f32>(s, c);
    }
    if (quadrant == 1) {
        return vec2<f32>(c, -s);
    }
    if (quadrant == 2) {
        return vec2<f32>(-s, -c);
    }
    return vec2<f32>(-c, s);
}

fn rand_normal(state: ptr<function, u32>) -> f32 {
    let u1 = max(rand_f32(state), 1e-10);
    let u2 = rand_f32(state);
    return sqrt(-2.0 * ln_f32(u1)) * sin_cos_f32(6.283185307179586 * u2).y;
}

// Marsaglia and Tsang's gamma variate.
fn sample_gamma(shape: f32, scale: f32, rng: ptr<function, u32>) -> f32 {
    var s = shape;
    var boost = 1.0;
    if (s < 1.0) {
        boost = pow(max(rand_f32(rng), 1e-38), 1.0 / s);
        s = s + 1.0;
    }
    let d = s - 1.0 / 3.0;
    let c = 1.0 / sqrt(9.0 * d);
    for (var i = 0u; i < $1u; i = i + 1u) {
        let z = rand_normal(rng);
        let base = 1.0 + c * z;
        let v = base * base * base;
        if (v <= 0.0) {
            continue;
        }
        let u = rand_f32(rng);
        let z2 = z * z;
        if (u < 1.0 - 0.0331 * z2 * z2 || log(max(u, 1e-38)) < 0.5 * z2 + d * (1.0 - v + log(v))) {
            return d * v * scale * boost;
        }
    }
    return s * scale * boost;
}

// The standard normal quantile, Wichura's algorithm AS 241 in its single-precision form
// (PPND7, about 1e-7 relative), for 0 < p < 1.
fn normal_quantile(p: f32) -> f32 {
    let q = p - 0.5;
    if (abs(q) <= 0.425) {
        let r = 0.180625 - q * q;
        return q * (((59.10937472 * r + 159.29113202) * r + 50.434271938) * r + 3.3871327179) /
               (((67.1875636 * r + 78.757757664) * r + 17.895169469) * r + 1.0);
    }
    var r = sqrt(-log(min(p, 1.0 - p)));
    var x = 0.0;
    if (r <= 5.0) {
        r = r - 1.6;
        x = (((0.17023821103 * r + 1.3067284816) * r + 2.75681539) * r + 1.4234372777) /
            ((0.12021132975 * r + 0.7370016425) * r + 1.0);
    } else {
        r = r - 5.0;
        x = (((0.017337203997 * r + 0.42868294337) * r + 3.081226386) * r + 6.657905115) /
            ((0.012258202635 * r + 0.24197894225) * r + 1.0);
    }
    return select(x, -x, q < 0.0);
}
)wgsl";

// One draw of the noise family in slot `slot` of noise_params, never an empty slot. $0 is the
// floats of a slot; $1 and $2 give the Poisson draw's cap, rate + $1 sqrt(rate) + $2.
constexpr std::string_view kDrawResidual = R"wgsl(
fn draw_residual(slot: u32, rng: ptr<function, u32>) -> f32 {
    let b = $0u * slot;
    let p0 = noise_params[b + 2u];
    let p1 = noise_params[b + 3u];
    let family = noise_params[b];
    if (family == FAMILY_GAUSSIAN) {
        return p0 + p1 * rand_normal(rng);
    } else if (family == FAMILY_LOG_NORMAL) {
        return exp(p0 + p1 * rand_normal(rng));
    } else if (family == FAMILY_EXPONENTIAL) {
        return -log(max(1.0 - rand_f32(rng), 1e-38)) / p0;
    } else if (family == FAMILY_UNIFORM) {
        return p0 + (p1 - p0) * rand_f32(rng);
    } else if (family == FAMILY_DIRAC) {
        return p0;
    } else if (family == FAMILY_WEIBULL) {
        return p1 * pow(-log(max(1.0 - rand_f32(rng), 1e-38)), 1.0 / p0);
    } else if (family == FAMILY_RAYLEIGH) {
        return p0 * sqrt(-2.0 * log(max(1.0 - rand_f32(rng), 1e-38)));
    } else if (family == FAMILY_GUMBEL) {
        return p0 - p1 * log(-log(max(rand_f32(rng), 1e-38)));
    } else if (family == FAMILY_CAUCHY) {
        return p0 + p1 * tan(3.141592653589793 * (rand_f32(rng) - 0.5));
    } else if (family == FAMILY_TRUNCATED_NORMAL) {
        // By inversion on the side of the mean where the interval's mass is small: p2 is the
        // mass below the interval and p3 its mass there, p4 and p5 its ends, p1 the signed scale.
        let q = noise_params[b + 4u] + noise_params[b + 5u] * rand_f32(rng);
        let x = normal_quantile(clamp(q, 1e-37, 1.0 - 6e-8));
        return p0 + p1 * clamp(x, noise_params[b + 6u], noise_params[b + 7u]);
    } else if (family == FAMILY_GAMMA) {
        return sample_gamma(p0, p1, rng);
    } else if (family == FAMILY_BETA) {
        let gx = sample_gamma(p0, 1.0, rng);
        let gy = sample_gamma(p1, 1.0, rng);
        if (gx + gy > 0.0) {
            return gx / (gx + gy);
        }
        return 0.5;
    } else if (family == FAMILY_STUDENT_T) {
        let z = rand_normal(rng);
        let chi2 = sample_gamma(p0 * 0.5, 2.0, rng);
        let denom = max(sqrt(chi2 / p0), 1e-38);
        return p1 + noise_params[b + 4u] * z / denom;
    } else if (family == FAMILY_POISSON) {
        // The arrivals of a unit-rate process by time p0; the cap leaves out a tail of mass
        // below 1e-30.
        let cap = u32(p0 + $1 * sqrt(p0) + $2);
        var elapsed = 0.0;
        var k = 0.0;
        for (var i = 0u; i < cap; i = i + 1u) {
            elapsed = elapsed - log(rand_f32(rng));
            if (elapsed > p0) {
                break;
            }
            k = k + 1.0;
        }
        return k;
    } else {
        // A binomial draw counts the rarer outcome, whose probability the host gives in full (p1,
        // or 1 - p1 in p2).
        let trials = u32(p0);
        let flip = p1 > 0.5;
        let chance = select(p1, noise_params[b + 4u], flip);
        var count = 0.0;
        for (var i = 0u; i < trials; i = i + 1u) {
            if (rand_f32(rng) < chance) {
                count = count + 1.0;
            }
        }
        return select(count, p0 - count, flip);
    }
}
)wgsl";

}  // namespace

// Fills the random library with the Philox round count and the gamma attempt limit as bare
// integers, which the template follows with `u`. simulation_loop_bound in gpu_count.cpp adds the
// same kPhiloxRounds for seeding, so the host's loop bound matches the shader's seeding loop. A
// gamma draw that rejects kGammaAttempts times returns s * scale * boost instead of a variate.
std::string random_library_text() {
  return fill_template(kRandomLibrary,
                       {std::to_string(kPhiloxRounds), std::to_string(kGammaAttempts)});
}

// Fills draw_residual with the slot stride and the Poisson cap's two numbers. The stride must
// equal the one noise_block in gpu_count.cpp uses when it lays out slots: the family code at float
// 0, the multiplicative flag at 1, and the model's parameters from 2, which the shader reads as
// p0, p1 and on. Were the stride 8, slot 3 would start at float 24 and its p0 would be float 26.
// The truncated normal reads float b + 7, so a slot needs at least 8 floats. The cap numbers are
// formatted by structure_number_text, unlike the integer stride.
std::string draw_residual_text() {
  return fill_template(kDrawResidual, {std::to_string(kNoiseSlotFloats),
                                       structure_number_text(kPoissonCapDeviations),
                                       structure_number_text(kPoissonCapMargin)});
}

}  // namespace tolvar::gpu
