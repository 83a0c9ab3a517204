#include "noise/noise_model.hpp"

#include <array>
#include <utility>

namespace tolvar {

const char* noise_kind_name(NoiseKind kind) {
  static constexpr std::array<const char*, kNoiseKindCount> names = {
      "Dirac",    "Gaussian",  "Uniform", "LogNormal", "Exponential", "Gamma",           "Beta",
      "Weibull",  "Rayleigh",  "Gumbel",  "Cauchy",    "StudentT",    "TruncatedNormal", "Poisson",
      "Binomial", "Bootstrap", "Mixture"};
  return names[static_cast<std::size_t>(kind)];
}

namespace noise {

Components::Components(std::vector<NoiseModel> models)
    : shared_(std::make_shared<std::vector<NoiseModel>>(std::move(models))) {}

const std::vector<NoiseModel>& Components::items() const {
  static const std::vector<NoiseModel> kNone;
  return shared_ ? *shared_ : kNone;
}

void Components::release_into(std::vector<NoiseModel>& pending) {
  // With the only hold, nobody else can see the models while they are moved out.
  if (shared_ && shared_.use_count() == 1)
    for (NoiseModel& model : *shared_) pending.push_back(std::move(model));
  shared_.reset();
}

}  // namespace noise

NoiseModel& NoiseModel::operator=(const NoiseModel& other) {
  if (this != &other) *this = NoiseModel(other);
  return *this;
}

NoiseModel& NoiseModel::operator=(NoiseModel&& other) noexcept {
  kind.swap(other.kind);
  return *this;
}

NoiseModel::~NoiseModel() {
  auto* mixture = std::get_if<noise::Mixture>(&kind);
  if (!mixture || mixture->depth <= 2) return;  // plain components release without nesting
  // Components held only here are taken out before their holder goes, so each release meets
  // an empty mixture; components shared with another copy only lose a hold.
  std::vector<NoiseModel> pending;
  mixture->components.release_into(pending);
  while (!pending.empty()) {
    NoiseModel last = std::move(pending.back());
    pending.pop_back();
    if (auto* nested = std::get_if<noise::Mixture>(&last.kind))
      nested->components.release_into(pending);
  }
}

const std::vector<NoiseModel>& noise_components(const NoiseModel& model) {
  static const std::vector<NoiseModel> kNone;
  const auto* mixture = std::get_if<noise::Mixture>(&model.kind);
  return mixture ? mixture->components.items() : kNone;
}

std::uint32_t NoiseModel::depth() const {
  const auto* mixture = std::get_if<noise::Mixture>(&kind);
  return mixture ? mixture->depth : 1;
}

}  // namespace tolvar
