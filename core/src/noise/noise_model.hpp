#pragma once
// A noise model: one of seventeen distribution kinds with its parameters. Every value that
// exists has passed the checks of noise_checks.hpp, so drawing, moments and printing never
// check parameters again.
#include <cstdint>
#include <variant>
#include <vector>

namespace tolvar {

struct NoiseModel;

// The kinds, in the order that drawing, moments, the JSON form and the GPU family codes
// dispatch on; a kind's index in NoiseModel::Kind is its number.
namespace noise {
struct Dirac {
  double value;
};
struct Gaussian {
  double mean, std_dev;
};
struct Uniform {
  double low, high;
};
struct LogNormal {
  double mu, sigma;
};
struct Exponential {
  double lambda;
};
struct Gamma {
  double shape, scale;
};
struct Beta {
  double alpha, beta;
};
struct Weibull {
  double shape, scale;
};
struct Rayleigh {
  double scale;
};
struct Gumbel {
  double location, scale;
};
struct Cauchy {
  double location, scale;
};
struct StudentT {
  double df, location, scale;
};
struct TruncatedNormal {
  double mean, std_dev, lower, upper;
};
struct Poisson {
  double lambda;
};
struct Binomial {
  std::uint64_t n;
  double p;
};
struct Bootstrap {
  std::vector<double> residuals;
};
// Component j is chosen with probability weights[j] / total; the weights stay unnormalised.
struct Mixture {
  std::vector<double> weights;
  double total;
  std::vector<NoiseModel> components;
  // Models on the longest path down to a plain model, this mixture and that model included;
  // kept so that building a mixture checks the depth limit without walking its components.
  std::uint32_t depth;
};
}  // namespace noise

enum class NoiseKind : std::uint8_t {
  Dirac,
  Gaussian,
  Uniform,
  LogNormal,
  Exponential,
  Gamma,
  Beta,
  Weibull,
  Rayleigh,
  Gumbel,
  Cauchy,
  StudentT,
  TruncatedNormal,
  Poisson,
  Binomial,
  Bootstrap,
  Mixture,
};
inline constexpr std::size_t kNoiseKindCount = 17;

// The kind's display name, used in messages and in the printed form.
const char* noise_kind_name(NoiseKind kind);

// A value: copying copies the residuals, weights and components deeply. Copying and releasing
// walk nested mixtures with a stack on the heap, so no depth of nesting recurses.
struct NoiseModel {
  using Kind = std::variant<noise::Dirac, noise::Gaussian, noise::Uniform, noise::LogNormal,
                            noise::Exponential, noise::Gamma, noise::Beta, noise::Weibull,
                            noise::Rayleigh, noise::Gumbel, noise::Cauchy, noise::StudentT,
                            noise::TruncatedNormal, noise::Poisson, noise::Binomial,
                            noise::Bootstrap, noise::Mixture>;
  Kind kind;

  // Unchecked: the constructors of noise_checks.hpp are the way to build from outside values.
  explicit NoiseModel(Kind value) : kind(std::move(value)) {}
  NoiseModel(const NoiseModel& other);
  NoiseModel(NoiseModel&& other) noexcept : kind(std::move(other.kind)) {}
  NoiseModel& operator=(const NoiseModel& other);
  // Swaps, so that the old value is released by `other`'s iterative destructor.
  NoiseModel& operator=(NoiseModel&& other) noexcept;
  ~NoiseModel();

  NoiseKind noise_kind() const { return static_cast<NoiseKind>(kind.index()); }
  // The nesting depth: 1 for a plain model.
  std::uint32_t depth() const;
};

// A mixture's components, none for a plain model: the children of the walks over models.
const std::vector<NoiseModel>& noise_components(const NoiseModel& model);

}  // namespace tolvar
