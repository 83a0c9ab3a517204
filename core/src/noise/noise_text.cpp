/*
 * Builds the printed form of a model by a tour over the model tree that calls back with a step
 * number on each visit. At step 0 a model's header and fields are written. A plain model is closed
 * at once, while a mixture's fields end with its components array left open. Later steps, which
 * the callback expects only for mixtures, put a comma between consecutive components and close the
 * array and braces after the last one.
 */
#include "noise/noise_text.hpp"

#include <span>
#include <vector>

#include "util/number_text.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

// Writes one kind's fields; a mixture's components are written by the tour around it.
class FieldWriter {
 public:
  explicit FieldWriter(std::string& out) : out_(out) {}

  void field(const char* name, double value) {
    separate(name);
    append_structure_number_text(out_, value);
  }
  // Chosen for Binomial's n by its uint64_t type, so the count prints as a plain integer rather
  // than in number form.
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
    // Leaves the bracket open; the components and the closing "] } }" are written by the tour in
    // noise_model_text.
    separate("components");
    out_ += '[';
  }

 private:
  void separate(const char* name) {
    // first_ starts true in each writer, and a fresh writer is made for each model, so every
    // kind's field list begins without a comma.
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
  std::string out;
  walk_tour(model, noise_components, [&out](const NoiseModel& m, std::size_t step) {
    const auto* mixture = std::get_if<noise::Mixture>(&m.kind);
    if (step == 0) {
      out += "NoiseModel { kind: ";
      out += noise_kind_name(m.noise_kind());
      out += " { ";
      std::visit([&out](const auto& kind) { FieldWriter(out).fields(kind); }, m.kind);
      if (!mixture) out += " } }";
    } else if (step < mixture->components.size()) {
      out += ", ";
    } else {
      out += "] } }";
    }
  });
  return out;
}

}  // namespace tolvar
