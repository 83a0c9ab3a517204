#include "noise/noise_model.hpp"

#include <array>
#include <utility>

namespace tolvar {

const char* noise_kind_name(NoiseKind kind) {
  static constexpr std::array<const char*, kNoiseKindCount> names = {
      "Dirac",  "Gaussian", "Uniform",  "LogNormal", "Exponential",     "Gamma",
      "Beta",   "Weibull",  "Rayleigh", "Gumbel",    "Cauchy",          "StudentT",
      "TruncatedNormal",    "Poisson",  "Binomial",  "Bootstrap",       "Mixture"};
  return names[static_cast<std::size_t>(kind)];
}

namespace {

// The kind with a mixture's components left out; they are copied by the caller's loop.
NoiseModel::Kind shallow_copy(const NoiseModel::Kind& kind) {
  if (const auto* mixture = std::get_if<noise::Mixture>(&kind))
    return noise::Mixture{mixture->weights, mixture->total, {}, mixture->depth};
  return kind;
}

}  // namespace

NoiseModel::NoiseModel(const NoiseModel& other) : kind(shallow_copy(other.kind)) {
  std::vector<std::pair<NoiseModel*, const NoiseModel*>> pending;
  if (std::holds_alternative<noise::Mixture>(other.kind)) pending.emplace_back(this, &other);
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    const auto& source = std::get<noise::Mixture>(from->kind).components;
    auto& target = std::get<noise::Mixture>(to->kind).components;
    target.reserve(source.size());  // the addresses kept in `pending` must not move
    for (const NoiseModel& component : source) {
      target.push_back(NoiseModel(shallow_copy(component.kind)));
      if (std::holds_alternative<noise::Mixture>(component.kind))
        pending.emplace_back(&target.back(), &component);
    }
  }
}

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
  // Components are taken out before their holder goes, so each release meets an empty mixture.
  std::vector<NoiseModel> pending = std::move(mixture->components);
  while (!pending.empty()) {
    NoiseModel last = std::move(pending.back());
    pending.pop_back();
    if (auto* nested = std::get_if<noise::Mixture>(&last.kind)) {
      for (NoiseModel& component : nested->components) pending.push_back(std::move(component));
      nested->components.clear();
    }
  }
}

const std::vector<NoiseModel>& noise_components(const NoiseModel& model) {
  static const std::vector<NoiseModel> kNone;
  const auto* mixture = std::get_if<noise::Mixture>(&model.kind);
  return mixture ? mixture->components : kNone;
}

std::uint32_t NoiseModel::depth() const {
  const auto* mixture = std::get_if<noise::Mixture>(&kind);
  return mixture ? mixture->depth : 1;
}

}  // namespace tolvar
