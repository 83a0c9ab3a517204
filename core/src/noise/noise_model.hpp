#pragma once
// A noise model: one of seventeen distribution kinds with its parameters. Every value that
// exists has passed the checks of noise_checks.hpp, so drawing, moments and printing never
// check parameters again.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace tolvar {

struct NoiseModel;

namespace noise {
// A mixture's components. They never change once the mixture is built, so copies of a mixture
// share them: copying a model costs its own fields, whatever lies below it, and a chain of
// mixtures built one level at a time costs time linear in its depth.
class Components {
 public:
  Components() = default;
  Components(std::vector<NoiseModel> models);  // implicit, as a mixture is built from one
  const std::vector<NoiseModel>& items() const;
  std::size_t size() const;
  bool empty() const;
  const NoiseModel& operator[](std::size_t index) const;
  const NoiseModel& back() const;
  std::vector<NoiseModel>::const_iterator begin() const;
  std::vector<NoiseModel>::const_iterator end() const;
  // Gives up this hold. When it was the only one, the models are moved into `pending` first,
  // so that releasing a deep model can go on without recursion.
  void release_into(std::vector<NoiseModel>& pending);

 private:
  std::shared_ptr<std::vector<NoiseModel>> shared_;
};
}  // namespace noise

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
  Components components;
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

// A value: copying copies the residuals and weights and shares a mixture's components, which
// never change. Releasing walks nested mixtures with a stack on the heap, so no depth of
// nesting recurses.
struct NoiseModel {
  using Kind =
      std::variant<noise::Dirac, noise::Gaussian, noise::Uniform, noise::LogNormal,
                   noise::Exponential, noise::Gamma, noise::Beta, noise::Weibull, noise::Rayleigh,
                   noise::Gumbel, noise::Cauchy, noise::StudentT, noise::TruncatedNormal,
                   noise::Poisson, noise::Binomial, noise::Bootstrap, noise::Mixture>;
  Kind kind;

  // Unchecked: the constructors of noise_checks.hpp are the way to build from outside values.
  explicit NoiseModel(Kind value) : kind(std::move(value)) {}
  NoiseModel(const NoiseModel& other) = default;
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

namespace noise {
inline std::size_t Components::size() const { return items().size(); }
inline bool Components::empty() const { return items().empty(); }
inline const NoiseModel& Components::operator[](std::size_t index) const {
  return (*shared_)[index];
}
inline const NoiseModel& Components::back() const { return shared_->back(); }
inline std::vector<NoiseModel>::const_iterator Components::begin() const { return items().begin(); }
inline std::vector<NoiseModel>::const_iterator Components::end() const { return items().end(); }
}  // namespace noise

}  // namespace tolvar
