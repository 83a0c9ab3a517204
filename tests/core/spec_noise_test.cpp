// The noise a template declares, as the lifting registry built from it: model and interaction
// names, parameters by name with their defaults, the checks of each family, and the variant's
// entries replacing the template's.
#include <gtest/gtest.h>

#include <string>

#include "noise/noise_text.hpp"
#include "spec_builder/template_noise.hpp"
#include "spec_builder/template_readers.hpp"

namespace tolvar {
namespace {

// The entries as "signal: model (+ or *)" lines, or the error's message.
std::string noise_outcome(std::string_view noise, std::string_view variant_noise = "",
                          bool with_variant = false) {
  // The smallest template the parser accepts: metadata, an empty parameter table and one
  // deterministic formula. Only the noise tables change from case to case.
  std::string text =
      "[metadata]\nname = 'n'\ndomain = 'd'\n[parameters]\n[formulas]\ndeterministic = 'x'\n";
  // An empty noise argument leaves out the [noise] table entirely rather than writing an empty
  // one. The last variant test relies on this.
  if (!noise.empty()) text += "[noise]\n" + std::string(noise) + "\n";
  // The variant table is always written, so every template has a variant v. Only with_variant
  // decides whether the builder selects it.
  text += "[variants.v]\n";
  // The variant's noise table follows its header and is written only when given.
  if (!variant_noise.empty()) text += "[variants.v.noise]\n" + std::string(variant_noise) + "\n";
  // A parse failure comes back prefixed "unreadable: ". No expected string carries that prefix, so
  // such a failure always shows up as a mismatch.
  auto spec = parse_toml_template(text);
  if (!spec) return "unreadable: " + spec.error().text;
  // The builder starts from the parsed spec with its other two members empty. Selecting the
  // variant is the only change any case makes to it.
  SpecBuilderState builder{*spec, {}, {}};
  // Selecting "v" by name is what lets its noise entries replace the template's, signal by signal.
  if (with_variant) builder.variants.push_back("v");
  // Both configuration errors and a model's own validation errors come back as the returned
  // message. A case can therefore expect either kind verbatim.
  auto registry = build_template_registry(builder);
  if (!registry) return registry.error().message();
  std::string out;
  // One line per entry: the signal, the model text, then " *" for multiplicative and " +" for any
  // other interaction. The expected strings list signals alphabetically, e.g. a before b although
  // b is declared first.
  for (const auto& [signal, entry] : registry->entries)
    out += signal + ": " + noise_model_text(entry.model) +
           (entry.interaction == NoiseInteraction::Multiplicative ? " *\n" : " +\n");
  // An empty registry yields the empty string, which the last variant check expects.
  return out;
}

// Prefix of configuration errors found while reading the template. Errors from a model's own
// checks, such as a negative scale, come without it.
constexpr std::string_view kConfig = "invalid specification configuration: ";

// Builds the full expected message of a configuration error from its particular text.
std::string config(std::string_view message) { return std::string(kConfig) + std::string(message); }

// Each case declares one entry for signal x. The cases show model names matched regardless of case
// and underscores (GAUSSIAN, student_t, log_normal), Normal accepted for Gaussian, and defaults
// filled in (Gaussian mean 0.0; StudentT location 0.0, scale 1.0). They also show an unknown extra
// key such as k ignored, and integers printed as reals except binomial n.
TEST(TemplateNoise, EveryFamilyByItsNames) {
  const struct {
    std::string_view entry, expected;
  } cases[] = {
      {"{ model = 'Gaussian', mean = 0.0, std_dev = 0.01, interaction = 'additive' }",
       "Gaussian { mean: 0.0, std_dev: 0.01 }"},
      {"{ model = 'GAUSSIAN', std_dev = 1, interaction = 'additive', k = 2 }",
       "Gaussian { mean: 0.0, std_dev: 1.0 }"},
      {"{ model = 'Normal', std_dev = 2, interaction = 'additive' }",
       "Gaussian { mean: 0.0, std_dev: 2.0 }"},
      {"{ model = 'beta', alpha = 2, beta = 3, interaction = 'additive' }",
       "Beta { alpha: 2.0, beta: 3.0 }"},
      {"{ model = 'dirac', value = -1.5, interaction = 'additive' }", "Dirac { value: -1.5 }"},
      {"{ model = 'gamma', shape = 2, scale = 0.5, interaction = 'additive' }",
       "Gamma { shape: 2.0, scale: 0.5 }"},
      {"{ model = 'gumbel', location = 1, scale = 2, interaction = 'additive' }",
       "Gumbel { location: 1.0, scale: 2.0 }"},
      {"{ model = 'cauchy', location = 1, scale = 2, interaction = 'additive' }",
       "Cauchy { location: 1.0, scale: 2.0 }"},
      {"{ model = 'uniform', low = -1, high = 1, interaction = 'additive' }",
       "Uniform { low: -1.0, high: 1.0 }"},
      {"{ model = 'Weibull', shape = 1.5, scale = 2, interaction = 'additive' }",
       "Weibull { shape: 1.5, scale: 2.0 }"},
      {"{ model = 'poisson', lambda = 3, interaction = 'additive' }", "Poisson { lambda: 3.0 }"},
      {"{ model = 'rayleigh', scale = 2, interaction = 'additive' }", "Rayleigh { scale: 2.0 }"},
      {"{ model = 'StudentT', df = 3, interaction = 'additive' }",
       "StudentT { df: 3.0, location: 0.0, scale: 1.0 }"},
      {"{ model = 'student_t', df = 3, location = 1, scale = 2, interaction = 'additive' }",
       "StudentT { df: 3.0, location: 1.0, scale: 2.0 }"},
      {"{ model = 'binomial', n = 10, p = 0.5, interaction = 'additive' }",
       "Binomial { n: 10, p: 0.5 }"},
      {"{ model = 'LogNormal', mu = 0, sigma = 1, interaction = 'additive' }",
       "LogNormal { mu: 0.0, sigma: 1.0 }"},
      {"{ model = 'log_normal', mu = 0, sigma = 1, interaction = 'additive' }",
       "LogNormal { mu: 0.0, sigma: 1.0 }"},
      {"{ model = 'exponential', lambda = 2, interaction = 'additive' }",
       "Exponential { lambda: 2.0 }"},
      {"{ model = 'TruncatedNormal', std_dev = 1, lower = -1, upper = 1, interaction = "
       "'additive' }",
       "TruncatedNormal { mean: 0.0, std_dev: 1.0, lower: -1.0, upper: 1.0 }"},
      {"{ model = 'truncated_normal', mean = 0.5, std_dev = 1, lower = -1, upper = 1, "
       "interaction = 'additive' }",
       "TruncatedNormal { mean: 0.5, std_dev: 1.0, lower: -1.0, upper: 1.0 }"},
  };
  // Every case is additive, so each expected line ends in " +". The entry text is streamed to name
  // a failing case.
  for (const auto& c : cases)
    EXPECT_EQ(noise_outcome("x = " + std::string(c.entry)),
              "x: NoiseModel { kind: " + std::string(c.expected) + " } +\n")
        << c.entry;
}

// The cases trace the order of checks. The model name comes first: Bootstrap with the bad
// interaction 'Add' reports the model. Then parameter presence and type: binomial with n = 0 and
// no p reports the missing p. Then the model's own validation, and the interaction last: std_dev =
// -1 with 'add' reports the Gaussian error, not the interaction. The given list is sorted and
// omits model and interaction, e.g. [high, low].
TEST(TemplateNoise, Failures) {
  const struct {
    std::string_view entry;
    // A std::string rather than a view, because config builds the message at run time.
    std::string expected;
  } cases[] = {
      {"{ model = 'Gaussian', mean = 0.5, interaction = 'additive' }",
       config("noise model 'Gaussian' needs a numeric parameter 'std_dev'; given [mean]")},
      {"{ model = 'Gaussian', interaction = 'additive' }",
       config("noise model 'Gaussian' needs a numeric parameter 'std_dev'; given []")},
      // A parameter that is present must be a number, optional ones included.
      {"{ model = 'Gaussian', mean = 'zero', std_dev = 1, interaction = 'additive' }",
       config("noise model 'Gaussian' needs a numeric parameter 'mean'; given [mean, std_dev]")},
      {"{ model = 'uniform', low = true, high = 1, interaction = 'additive' }",
       config("noise model 'Uniform' needs a numeric parameter 'low'; given [high, low]")},
      // The readers keep a non-finite number of a noise entry as null, which is no number.
      {"{ model = 'exponential', lambda = inf, interaction = 'additive' }",
       config("noise model 'Exponential' needs a numeric parameter 'lambda'; given [lambda]")},
      {"{ model = 'binomial', n = 2.5, p = 0.5, interaction = 'additive' }",
       config("binomial 'n' must be a non-negative integer that fits a u64, got 2.5")},
      {"{ model = 'binomial', n = -1, p = 0.5, interaction = 'additive' }",
       config("binomial 'n' must be a non-negative integer that fits a u64, got -1")},
      {"{ model = 'binomial', n = 18446744073709551616.0, p = 0.5, interaction = 'additive' }",
       config("binomial 'n' must be a non-negative integer that fits a u64, got "
              "18446744073709552000")},
      {"{ model = 'binomial', n = 0, interaction = 'additive' }",
       config("noise model 'Binomial' needs a numeric parameter 'p'; given [n]")},
      {"{ model = 'binomial', n = 0, p = 0.5, interaction = 'additive' }",
       "invalid Binomial noise model: number of trials must be positive"},
      {"{ model = 'poisson', lambda = 0, interaction = 'additive' }",
       "invalid Poisson noise model: rate must be positive, got 0"},
      {"{ model = 'rayleigh', scale = -1, interaction = 'additive' }",
       "invalid Rayleigh noise model: scale must be positive, got -1"},
      {"{ model = 'Laplace', interaction = 'additive' }",
       config("unknown noise model 'laplace'; supported: dirac, gaussian, uniform, lognormal, "
              "exponential, gamma, beta, weibull, rayleigh, gumbel, cauchy, studentt, "
              "truncatednormal, poisson, binomial. For bootstrap or mixture models, register "
              "them on a lifting registry directly")},
      {"{ model = 'Bootstrap', interaction = 'Add' }",
       config("unknown noise model 'bootstrap'; supported: dirac, gaussian, uniform, lognormal, "
              "exponential, gamma, beta, weibull, rayleigh, gumbel, cauchy, studentt, "
              "truncatednormal, poisson, binomial. For bootstrap or mixture models, register "
              "them on a lifting registry directly")},
      // Names are lower-cased by Unicode's mapping; U+0130 keeps its dot, so no new name
      // matches.
      {"{ model = '\u00DCBER', interaction = 'additive' }",
       config("unknown noise model '\u00FCber'; supported: dirac, gaussian, uniform, lognormal, "
              "exponential, gamma, beta, weibull, rayleigh, gumbel, cauchy, studentt, "
              "truncatednormal, poisson, binomial. For bootstrap or mixture models, register "
              "them on a lifting registry directly")},
      {"{ model = 'D\u0130RAC', value = 1, interaction = 'additive' }",
       config("unknown noise model 'di\u0307rac'; supported: dirac, gaussian, uniform, lognormal, "
              "exponential, gamma, beta, weibull, rayleigh, gumbel, cauchy, studentt, "
              "truncatednormal, poisson, binomial. For bootstrap or mixture models, register "
              "them on a lifting registry directly")},
      {"{ model = 'gaussian', std_dev = 1, interaction = 'Add' }",
       config("unknown noise interaction 'add'; use 'additive' or 'multiplicative'")},
      {"{ model = 'gaussian', std_dev = 1, interaction = '\u00C0DDITIVE' }",
       config("unknown noise interaction '\u00E0dditive'; use 'additive' or 'multiplicative'")},
      {"{ model = 'gaussian', std_dev = -1, interaction = 'add' }",
       "invalid Gaussian noise model: standard deviation must be non-negative, got -1"},
  };
  // Each entry goes under signal x with no variant, so the template's table alone is checked.
  for (const auto& c : cases)
    EXPECT_EQ(noise_outcome("x = " + std::string(c.entry)), c.expected) << c.entry;
}

// A variant entry replaces the template's entry of the same signal as a whole. Signals that only
// one side declares are kept or added.
TEST(TemplateNoise, VariantEntriesReplaceWholeEntries) {
  // b is declared before a and uses 'Multiplicative' in mixed case, which is accepted like
  // 'additive'.
  const std::string_view noise =
      "b = { model = 'Gaussian', mean = 1.0, std_dev = 0.1, interaction = 'Multiplicative' }\n"
      "a = { model = 'Gaussian', std_dev = 0.5, interaction = 'additive' }";
  // Replaces a with a Uniform model and adds c, which the template lacks.
  const std::string_view variant =
      "a = { model = 'Uniform', low = -1, high = 1, interaction = 'additive' }\n"
      "c = { model = 'dirac', value = 2, interaction = 'additive' }";
  // Without the variant selected, the template's two entries stand: a additive, b multiplicative.
  EXPECT_EQ(noise_outcome(noise),
            "a: NoiseModel { kind: Gaussian { mean: 0.0, std_dev: 0.5 } } +\n"
            "b: NoiseModel { kind: Gaussian { mean: 1.0, std_dev: 0.1 } } *\n");
  // With the variant: a becomes Uniform, b is kept unchanged, and c is added.
  EXPECT_EQ(noise_outcome(noise, variant, true),
            "a: NoiseModel { kind: Uniform { low: -1.0, high: 1.0 } } +\n"
            "b: NoiseModel { kind: Gaussian { mean: 1.0, std_dev: 0.1 } } *\n"
            "c: NoiseModel { kind: Dirac { value: 2.0 } } +\n");
  // No key of the replaced entry survives.
  EXPECT_EQ(noise_outcome(noise, "a = { model = 'Gaussian', interaction = 'additive' }", true),
            config("noise model 'Gaussian' needs a numeric parameter 'std_dev'; given []"));
  // Without a noise table of its own the template declares none, whatever the variant says.
  EXPECT_EQ(noise_outcome("", variant, true), "");
}

}  // namespace
}  // namespace tolvar
