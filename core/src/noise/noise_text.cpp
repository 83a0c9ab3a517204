#include "noise/noise_text.hpp"

#include <span>
#include <vector>

#include "util/number_text.hpp"

namespace tolvar {

namespace {

// Writes one kind's fields; a mixture's components are left to the caller's stack.
class FieldWriter {
 public:
  explicit FieldWriter(std::string& out) : out_(out) {}

  void field(const char* name, double value) {
    separate(name);
    append_structure_number_text(out_, value);
  }
  void field(const char* name, std::uint64_t value) {
    separate(name);
    out_ += std::to_string(value);
  }
  void field(const char* name, std::span<const double> values) {
    separate(name);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ", ";
      append_structure_number_text(out_, values[i]);
    }
    out_ += ']';
  }

  void fields(const noise::Dirac& k) { field("value", k.value); }
  void fields(const noise::Gaussian& k) { field("mean", k.mean); field("std_dev", k.std_dev); }
  void fields(const noise::Uniform& k) { field("low", k.low); field("high", k.high); }
  void fields(const noise::LogNormal& k) { field("mu", k.mu); field("sigma", k.sigma); }
  void fields(const noise::Exponential& k) { field("lambda", k.lambda); }
  void fields(const noise::Gamma& k) { field("shape", k.shape); field("scale", k.scale); }
  void fields(const noise::Beta& k) { field("alpha", k.alpha); field("beta", k.beta); }
  void fields(const noise::Weibull& k) { field("shape", k.shape); field("scale", k.scale); }
  void fields(const noise::Rayleigh& k) { field("scale", k.scale); }
  void fields(const noise::Gumbel& k) { field("location", k.location); field("scale", k.scale); }
  void fields(const noise::Cauchy& k) { field("location", k.location); field("scale", k.scale); }
  void fields(const noise::StudentT& k) {
    field("df", k.df); field("location", k.location); field("scale", k.scale);
  }
  void fields(const noise::TruncatedNormal& k) {
    field("mean", k.mean); field("std_dev", k.std_dev);
    field("lower", k.lower); field("upper", k.upper);
  }
  void fields(const noise::Poisson& k) { field("lambda", k.lambda); }
  void fields(const noise::Binomial& k) { field("n", k.n); field("p", k.p); }
  void fields(const noise::Bootstrap& k) { field("residuals", k.residuals); }
  void fields(const noise::Mixture& k) {
    field("weights", k.weights); field("total", k.total);
    separate("components");
    out_ += '[';
  }

 private:
  void separate(const char* name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string noise_model_text(const NoiseModel& model) {
  // Pending work, last first: a model to write, or a fixed text to append.
  struct Item {
    const NoiseModel* model;
    const char* text;
  };
  std::string out;
  std::vector<Item> pending{{&model, nullptr}};
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    if (!item.model) {
      out += item.text;
      continue;
    }
    out += "NoiseModel { kind: ";
    out += noise_kind_name(item.model->noise_kind());
    out += " { ";
    std::visit([&out](const auto& kind) { FieldWriter(out).fields(kind); }, item.model->kind);
    const auto* mixture = std::get_if<noise::Mixture>(&item.model->kind);
    if (!mixture) {
      out += " } }";
      continue;
    }
    pending.push_back({nullptr, "] } }"});
    const auto& components = mixture->components;
    for (std::size_t i = components.size(); i-- > 0;) {
      pending.push_back({&components[i], nullptr});
      if (i > 0) pending.push_back({nullptr, ", "});
    }
  }
  return out;
}

}  // namespace tolvar
