// The NoiseModel class: one static factory per distribution kind, each running the engine's
// checks; fits to calibration data; the model's printed form, moments and JSON form.
#include "noise/noise_binding.hpp"

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "errors/errors_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "noise/noise_checks.hpp"
#include "noise/noise_fit.hpp"
#include "noise/noise_json.hpp"
#include "noise/noise_moments.hpp"
#include "noise/noise_residuals.hpp"
#include "noise/noise_text.hpp"

namespace tolvar::py {
namespace {

// A factory converts its arguments in signature order (so the first bad argument is the one
// reported), then hands them to the engine's checked constructor.
template <auto Make, const auto& S>
NoiseModel checked_factory(Args<S>& a) {
  // count is the number of parameters in S, so the index sequence below has one index per
  // argument.
  constexpr std::size_t count = std::remove_cvref_t<decltype(S)>::size;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::tuple converted{a.template get<I>()...};  // a braced list converts left to right
    // std::apply spreads the tuple into Make's parameters. or_raise turns a refusal from the
    // checked constructor into a Python exception.
    return or_raise(std::apply(Make, std::move(converted)));
  }
  (std::make_index_sequence<count>());
}

// Each signature names the Python keywords of its factories. kRate, kShapeScale and kLocationScale
// are each shared by two distributions: exponential and poisson, gamma and weibull, gumbel and
// cauchy.
constexpr Signature kValue{arg<double>("value")};
constexpr Signature kRate{arg<double>("rate")};
constexpr Signature kScale{arg<double>("scale")};
constexpr Signature kMeanStdDev{arg<double>("mean"), arg<double>("std_dev")};
constexpr Signature kLowHigh{arg<double>("low"), arg<double>("high")};
constexpr Signature kMuSigma{arg<double>("mu"), arg<double>("sigma")};
constexpr Signature kShapeScale{arg<double>("shape"), arg<double>("scale")};
constexpr Signature kAlphaBeta{arg<double>("alpha"), arg<double>("beta")};
constexpr Signature kLocationScale{arg<double>("location"), arg<double>("scale")};
constexpr Signature kStudentT{arg<double>("df"), arg<double>("location"), arg<double>("scale")};
constexpr Signature kTruncatedNormal{arg<double>("mean"), arg<double>("std_dev"),
                                     arg<double>("lower"), arg<double>("upper")};
// trials is the only integer parameter among the factories; every other parameter is a double or a
// list of doubles.
constexpr Signature kBinomial{arg<std::uint64_t>("trials"), arg<double>("probability")};
constexpr Signature kBootstrap{arg<std::vector<double>>("residuals")};

// The components are type-checked while the sequence is read, then each is copied out of its
// object; the checks run on the copies.
constexpr Signature kMixture{arg<std::vector<double>>("weights"),
                             arg<std::vector<Held<NoiseModelClass>>>("components")};
NoiseModel mixture(Args<kMixture>& a) {
  std::vector<double> weights = a.get<0>();
  // Each Held keeps its Python component referenced while its model is read below.
  const std::vector<Held<NoiseModelClass>> held = a.get<1>();
  std::vector<NoiseModel> components;
  components.reserve(held.size());
  for (const Held<NoiseModelClass>& component : held)
    components.push_back(*borrow<NoiseModelClass>(component.object.get()));
  // Weights and components are moved in together; make_mixture checks them against each other.
  return or_raise(make_mixture(std::move(weights), std::move(components)));
}

// noise_mean and noise_variance may produce no value, which Python receives as None.
std::optional<double> mean(PyObject* self) { return noise_mean(*borrow<NoiseModelClass>(self)); }
std::optional<double> variance(PyObject* self) {
  return noise_variance(*borrow<NoiseModelClass>(self));
}
// The repr is the engine's text form of the model, not a string assembled here.
std::string repr(PyObject* self) { return noise_model_text(*borrow<NoiseModelClass>(self)); }

// Fits

constexpr Signature kSamples{arg<std::vector<double>>("samples")};
NoiseModel gaussian_fit(Args<kSamples>& a) { return or_raise(fit_gaussian(a.get<0>())); }
// The fits pass the converted samples straight to the engine and raise its refusal through
// or_raise.
NoiseModel bootstrap_fit(Args<kSamples>& a) { return or_raise(fit_bootstrap(a.get<0>())); }

constexpr Signature kReservoir{arg<std::vector<double>>("samples"),
                               arg<std::uint64_t>("max_samples")};
NoiseModel reservoir_fit(Args<kReservoir>& a) {
  const std::vector<double> samples = a.get<0>();
  // max_samples caps how many residuals the resulting bootstrap keeps.
  return or_raise(fit_bootstrap_reservoir(samples, a.get<1>()));
}

constexpr Signature kMixtureFit{arg<std::vector<double>>("samples"),
                                arg<std::uint64_t>("components"), arg<std::uint64_t>("max_iters")};
NoiseModel mixture_fit(Args<kMixtureFit>& a) {
  const std::vector<double> samples = a.get<0>();
  const std::uint64_t components = a.get<1>();
  // samples, components and max_iters are converted in signature order before the fit runs, so the
  // first bad argument is the one reported.
  return or_raise(fit_gaussian_mixture(samples, components, a.get<2>()));
}

constexpr Signature kCalibration{arg<std::vector<double>>("truth"),
                                 arg<std::vector<double>>("sensor"),
                                 arg<NoiseInteraction>("interaction")};
std::vector<double> residuals(Args<kCalibration>& a) {
  const std::vector<double> truth = a.get<0>(), sensor = a.get<1>();
  // The result is a plain list of doubles, the same type that bootstrap and fit_bootstrap accept,
  // so residuals can feed those directly.
  return or_raise(noise_residuals(truth, sensor, a.get<2>()));
}

// JSON

std::string to_json(PyObject* self) {
  auto model = borrow<NoiseModelClass>(self);
  std::string out;
  // Reserving 128 bytes spares small models early regrowth; larger models grow the string as
  // usual.
  out.reserve(128);
  if (auto written = write_noise_json(*model, out); !written)
    raise_evaluation_error("could not serialize the noise model: " + written.error().message());
  return out;
}

constexpr Signature kText{arg<std::string_view>("text")};
NoiseModel from_json(Args<kText>& a) {
  auto model = read_noise_json(a.get<0>());
  // A parse failure raises an evaluation error with the parser's message after a fixed prefix.
  if (!model) raise_evaluation_error("invalid noise model JSON: " + model.error().message());
  return std::move(*model);
}

constexpr Signature kPath{arg<std::string_view>("path")};
NoiseModel from_file(Args<kPath>& a) {
  auto model = read_noise_json_file(a.get<0>());
  // Unlike from_json, the engine's error is passed whole, with no prefix added.
  if (!model) raise_evaluation_error(model.error());
  return std::move(*model);
}

}  // namespace

// Only to_json, mean and variance are instance methods. Every other named member is a static
// factory, fit or helper that needs no existing model.
const ClassDecl NoiseModelClass::decl{
    "NoiseModel",
    "A fitted or declared sensor noise distribution.",
    {
        static_method<"dirac", checked_factory<make_dirac, kValue>>("A point mass at `value`."),
        static_method<"gaussian", checked_factory<make_gaussian, kMeanStdDev>>(
            "A normal distribution with the given mean and standard deviation."),
        static_method<"uniform", checked_factory<make_uniform, kLowHigh>>(
            "A uniform distribution over [low, high]."),
        static_method<"log_normal", checked_factory<make_log_normal, kMuSigma>>(
            "A log-normal distribution from the underlying normal's mu and sigma."),
        static_method<"exponential", checked_factory<make_exponential, kRate>>(
            "An exponential distribution with the given rate."),
        static_method<"gamma", checked_factory<make_gamma, kShapeScale>>(
            "A gamma distribution with the given shape and scale."),
        static_method<"beta", checked_factory<make_beta, kAlphaBeta>>(
            "A beta distribution with the given alpha and beta shape parameters."),
        static_method<"weibull", checked_factory<make_weibull, kShapeScale>>(
            "A Weibull distribution with the given shape and scale."),
        static_method<"rayleigh", checked_factory<make_rayleigh, kScale>>(
            "A Rayleigh distribution with the given scale."),
        static_method<"gumbel", checked_factory<make_gumbel, kLocationScale>>(
            "A Gumbel distribution with the given location and scale."),
        static_method<"cauchy", checked_factory<make_cauchy, kLocationScale>>(
            "A Cauchy distribution."),
        static_method<"student_t", checked_factory<make_student_t, kStudentT>>(
            "A Student's t distribution with `df` degrees of freedom, location, and scale."),
        static_method<"truncated_normal", checked_factory<make_truncated_normal, kTruncatedNormal>>(
            "A normal distribution restricted to [lower, upper]."),
        static_method<"poisson", checked_factory<make_poisson, kRate>>(
            "A Poisson distribution with the given rate."),
        static_method<"binomial", checked_factory<make_binomial, kBinomial>>(
            "A binomial distribution over `trials` with success probability `probability`."),
        static_method<"bootstrap", checked_factory<make_bootstrap, kBootstrap>>(
            "The empirical distribution of a set of residuals, resampled with replacement."),
        static_method<"mixture", mixture>("A weighted mixture of component models."),
        static_method<"fit_gaussian", gaussian_fit>("Maximum-likelihood Gaussian fit of a sample."),
        static_method<"fit_bootstrap", bootstrap_fit>("The empirical bootstrap of a sample."),
        static_method<"fit_bootstrap_reservoir", reservoir_fit>(
            "A reservoir-sampled bootstrap that caps the retained residuals."),
        static_method<"fit_gaussian_mixture", mixture_fit>(
            "A Gaussian mixture fit by expectation-maximization."),
        static_method<"residuals", residuals>(
            "The residuals between ground truth and sensor readings under `interaction`."),
        method<"to_json", to_json>("The model in its JSON form."),
        static_method<"from_json", from_json>("Read a model from its JSON form."),
        static_method<"from_file", from_file>("Load a model from a JSON file."),
        method<"mean", mean>("The mean of the distribution."),
        method<"variance", variance>("The variance of the distribution."),
        slot<Py_tp_repr, repr>(),
    }};

}  // namespace tolvar::py
