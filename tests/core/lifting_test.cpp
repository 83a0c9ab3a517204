/*
 * Tests for lifting a trace: `register_noise` keeps one noise model and interaction per signal
 * name, a later registration of the same name replacing the earlier one. `lift_with_seed` and
 * `lift_trace` then perturb each registered signal the trace holds with draws from one generator.
 * The tests fix the order of those draws, show that identity models and an empty registry return
 * the trace unchanged, and show that the seed alone decides the result. They also check that a
 * column draw matches single draws one by one, and that both lifting entry points refuse a
 * non-finite result with the same error.
 */
#include "noise/lifting.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/sample_noise.hpp"

namespace tolvar {
namespace {

// Three samples at times 0, 1 and 2 for the signals "a" and "b"; `value()` assumes `build_trace`
// accepts them.
Trace two_signals() {
  return build_trace({0, 1, 2}, {{"a", {1, 2, 3}}, {"b", {-1, 0.5, 4}}}).value();
}

// Every listed name gets the same interaction, and entries are registered in list order.
LiftingRegistry registry_of(std::initializer_list<std::pair<const char*, NoiseModel>> entries,
                            NoiseInteraction interaction = NoiseInteraction::Additive) {
  LiftingRegistry registry;
  for (const auto& [name, model] : entries) register_noise(registry, name, model, interaction);
  return registry;
}

TEST(Lifting, RegisteringReplacesAndListsNamesInByteOrder) {
  LiftingRegistry registry;
  register_noise(registry, "a", make_gaussian(0, 1).value(), NoiseInteraction::Additive);
  register_noise(registry, "B", make_dirac(2).value(), NoiseInteraction::Additive);
  register_noise(registry, "", make_dirac(0).value(), NoiseInteraction::Additive);
  register_noise(registry, "a", make_dirac(3).value(), NoiseInteraction::Multiplicative);
  // Names come back in byte order, so "" sorts first and the uppercase "B" sorts before "a". The
  // second "a" replaced the first instead of adding a name.
  EXPECT_EQ(registry_variables(registry), (std::vector<std::string>{"", "B", "a"}));
  const LiftingEntry& a = registry.entries.at("a");
  EXPECT_EQ(a.model.noise_kind(), NoiseKind::Dirac);
  EXPECT_EQ(a.interaction, NoiseInteraction::Multiplicative);
}

// Identity entries and an empty registry give back the trace; an empty registry does not read
// the generator at all.
TEST(Lifting, IdentityLiftsCopyTheTrace) {
  const Trace trace = two_signals();
  // Adding a Dirac at 0 or multiplying by a Dirac at 1 leaves each value as it was, so all three
  // registries should return the input trace.
  const LiftingRegistry identities[] = {
      {},
      registry_of({{"a", make_dirac(0).value()}, {"b", make_dirac(0).value()}}),
      registry_of({{"a", make_dirac(1).value()}}, NoiseInteraction::Multiplicative),
  };
  for (const LiftingRegistry& registry : identities) {
    const Trace lifted = lift_with_seed(registry, trace, 7).value();
    EXPECT_EQ(lifted.times, trace.times);
    EXPECT_EQ(lifted.signals, trace.signals);
  }
  // Both generators start from the same seed, so their next values can only differ if `lift_trace`
  // consumed draws from `used`.
  SampleRng used = rng_from_seed(7), fresh = rng_from_seed(7);
  Trace output = trace;
  ASSERT_TRUE(lift_trace({}, trace, used, output).has_value());
  EXPECT_EQ(used.next_u64(), fresh.next_u64());
}

// Draws are taken signal by signal in name order, sample by sample, and a registered name the
// trace lacks draws nothing.
TEST(Lifting, DrawOrderIsSignalBySignalInNameOrder) {
  const Trace trace = two_signals();
  const NoiseModel gaussian = make_gaussian(0, 1).value();
  const NoiseModel scale = make_uniform(0.5, 2).value();
  LiftingRegistry registry;
  register_noise(registry, "b", scale, NoiseInteraction::Multiplicative);
  register_noise(registry, "absent", gaussian, NoiseInteraction::Additive);
  register_noise(registry, "a", gaussian, NoiseInteraction::Additive);

  // The expected values are built by hand, with "a" drawn before "b" even though "b" was
  // registered first.
  SampleRng rng = rng_from_seed(42);
  std::vector<double> a, b;
  for (double v : *trace.lookup("a")) a.push_back(v + sample_noise(gaussian, rng));
  for (double v : *trace.lookup("b")) b.push_back(v * sample_noise(scale, rng));

  const Trace lifted = lift_with_seed(registry, trace, 42).value();
  EXPECT_EQ(*lifted.lookup("a"), a);
  EXPECT_EQ(*lifted.lookup("b"), b);
  EXPECT_FALSE(lifted.contains("absent"));

  // The same through the per-sample step, which refills the scratch copy's storage in place.
  Trace output = trace;
  // The address of the buffer is kept here, so the test can check that `lift_trace` overwrites the
  // existing values rather than replacing the vector.
  const double* storage = output.signals.at("a").data();
  SampleRng step_rng = rng_from_seed(42);
  ASSERT_TRUE(lift_trace(registry, trace, step_rng, output).has_value());
  EXPECT_EQ(output.signals, lifted.signals);
  EXPECT_EQ(output.signals.at("a").data(), storage);
}

TEST(Lifting, SeedsDecideTheDraws) {
  const Trace trace = two_signals();
  const LiftingRegistry registry = registry_of({{"a", make_gaussian(0, 1).value()}});
  EXPECT_EQ(lift_with_seed(registry, trace, 42).value().signals,
            lift_with_seed(registry, trace, 42).value().signals);
  EXPECT_NE(lift_with_seed(registry, trace, 42).value().signals,
            lift_with_seed(registry, trace, 43).value().signals);
}

// The column draw gives the values of one draw at a time, mixtures included.
TEST(Lifting, ColumnDrawsMatchSingleDraws) {
  // The bootstrap and the Gaussian/Poisson mixture take different paths through the generator, so
  // each path is checked for matching column and single draws.
  const NoiseModel models[] = {
      make_gaussian(1, 2).value(),
      make_cauchy(0, 1).value(),
      make_bootstrap({-1, 0.5, 2}).value(),
      make_mixture({1, 2}, {make_gaussian(-2, 1).value(), make_poisson(3).value()}).value(),
  };
  for (const NoiseModel& model : models) {
    SampleRng single = rng_from_seed(5), column = rng_from_seed(5);
    std::vector<double> expected(100), drawn(100);
    for (double& x : expected) x = sample_noise(model, single);
    sample_noise_column(model, column, drawn);
    EXPECT_EQ(drawn, expected);
    // Equal next values show that the column draw used up exactly as much of the generator as the
    // 100 single draws did.
    EXPECT_EQ(column.next_u64(), single.next_u64());
  }
}

TEST(Lifting, NonFiniteValuesAreRefused) {
  // 1e308 times any factor from 10 to 20 overflows to infinity, so the second sample fails
  // whatever value is drawn.
  const Trace trace = build_trace({0, 1}, {{"x", {1, 1e308}}}).value();
  const LiftingRegistry registry =
      registry_of({{"x", make_uniform(10, 20).value()}}, NoiseInteraction::Multiplicative);
  const auto lifted = lift_with_seed(registry, trace, 1);
  ASSERT_FALSE(lifted.has_value());
  EXPECT_EQ(lifted.error().message(), "a trace value was not finite: inf");
  Trace output = trace;
  SampleRng rng = rng_from_seed(1);
  // The per-sample step must report an error equal to the one from the seeded call.
  EXPECT_EQ(lift_trace(registry, trace, rng, output).error(), lifted.error());
}

}  // namespace
}  // namespace tolvar
