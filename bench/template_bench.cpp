// Throughput of the three template readers on generated templates of 1 MiB and 10 MiB (many
// variables, parameters and noise entries). Reading is one pass, so the time per byte at
// 10 MiB is reported as a ratio of the time per byte at 1 MiB (near 1 when linear). Before
// timing, the three texts must read to the same template.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "spec_builder/template_readers.hpp"
#include "text_size_ratio.hpp"

namespace {

using namespace tolvar;

constexpr long kOneMiB = 1 << 20;
constexpr long kTenMiB = 10 << 20;

struct Texts {
  std::string toml, json, yaml;
};

// Entries are added until the TOML text reaches `bytes`; the other two hold the same entries.
Texts generated_template(std::size_t bytes) {
  Texts t;
  t.toml = "[metadata]\nname = 'Generated'\ndomain = 'bench'\n";
  std::string toml_variables = "[variables]\n", toml_parameters = "[parameters]\n",
              toml_noise = "[noise]\n";
  std::string json_variables, json_parameters, json_noise;
  std::string yaml_variables = "variables:\n", yaml_parameters = "parameters:\n",
              yaml_noise = "noise:\n";
  for (std::size_t i = 0;
       t.toml.size() + toml_variables.size() + toml_parameters.size() + toml_noise.size() < bytes;
       ++i) {
    const std::string n = std::to_string(i);
    const std::string v = "signal_" + n, p = "param_" + n, d = n + ".25";
    toml_variables += v + " = { unit = 'm', description = 'Signal number " + n + "' }\n";
    toml_parameters += p + " = { type = 'float', default = " + d +
                       ", unit = 's', range = [0.0, 1000000.0], description = 'Bound " + n +
                       "' }\n";
    toml_noise += v +
                  " = { model = 'Gaussian', interaction = 'additive', std_dev = 0.5, mean = " + n +
                  " }\n";
    const char* comma = i ? ",\n" : "\n";
    json_variables +=
        comma + ("\"" + v + "\": {\"unit\": \"m\", \"description\": \"Signal number " + n + "\"}");
    json_parameters += comma + ("\"" + p + "\": {\"type\": \"float\", \"default\": " + d +
                                ", \"unit\": \"s\", \"range\": [0.0, 1000000.0], "
                                "\"description\": \"Bound " +
                                n + "\"}");
    json_noise += comma + ("\"" + v +
                           "\": {\"model\": \"Gaussian\", \"interaction\": \"additive\", "
                           "\"std_dev\": 0.5, \"mean\": " +
                           n + "}");
    yaml_variables += "  " + v + ": {unit: m, description: Signal number " + n + "}\n";
    yaml_parameters += "  " + p + ": {type: float, default: " + d +
                       ", unit: s, range: [0.0, 1000000.0], description: Bound " + n + "}\n";
    yaml_noise +=
        "  " + v + ": {model: Gaussian, interaction: additive, std_dev: 0.5, mean: " + n + "}\n";
  }
  t.toml += toml_variables + toml_parameters + "[formulas]\ndeterministic = 'x > 0'\n" + toml_noise;
  t.json = "{\"metadata\": {\"name\": \"Generated\", \"domain\": \"bench\"},\n\"variables\": {" +
           json_variables + "},\n\"parameters\": {" + json_parameters +
           "},\n\"formulas\": {\"deterministic\": \"x > 0\"},\n\"noise\": {" + json_noise + "}}\n";
  t.yaml = "metadata: {name: Generated, domain: bench}\n" + yaml_variables + yaml_parameters +
           "formulas: {deterministic: x > 0}\n" + yaml_noise;
  return t;
}

const Texts& texts(long bytes) {
  static const Texts one = generated_template(kOneMiB), ten = generated_template(kTenMiB);
  return bytes == kOneMiB ? one : ten;
}

// The three texts must read, and read alike.
bool readings_agree(const Texts& t) {
  auto toml = parse_toml_template(t.toml);
  auto json = parse_json_template(t.json);
  auto yaml = parse_yaml_template(t.yaml);
  return toml && json && yaml && *toml == *json && *toml == *yaml;
}

template <class Read>
void run(benchmark::State& state, const std::string Texts::*format, Read read) {
  const Texts& t = texts(state.range(0));
  if (!readings_agree(t)) {
    state.SkipWithError("the three formats did not read to the same template");
    return;
  }
  const std::string& text = t.*format;
  for (auto _ : state) benchmark::DoNotOptimize(read(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Toml(benchmark::State& state) { run(state, &Texts::toml, parse_toml_template); }
void Json(benchmark::State& state) { run(state, &Texts::json, parse_json_template); }
void Yaml(benchmark::State& state) { run(state, &Texts::yaml, parse_yaml_template); }

void at_both_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(kOneMiB)->Arg(kTenMiB)->Unit(benchmark::kMillisecond);
}
BENCHMARK(Toml)->Apply(at_both_sizes);
BENCHMARK(Json)->Apply(at_both_sizes);
BENCHMARK(Yaml)->Apply(at_both_sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  text_size_ratio::PerByteReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"Toml", "Json", "Yaml"}) {
    auto small = reporter.ns_per_byte.find(name + ("/" + std::to_string(kOneMiB)));
    auto large = reporter.ns_per_byte.find(name + ("/" + std::to_string(kTenMiB)));
    if (small == reporter.ns_per_byte.end() || large == reporter.ns_per_byte.end()) continue;
    std::printf(
        "%s: %.1f MB/s at 1 MiB, %.1f MB/s at 10 MiB; time per byte at 10 MiB / at 1 MiB "
        "= %.2f\n",
        name, 1e3 / small->second, 1e3 / large->second, large->second / small->second);
  }
  benchmark::Shutdown();
}
