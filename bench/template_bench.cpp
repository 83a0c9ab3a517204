// Throughput of the three template readers on generated templates of 1 MiB and 10 MiB (many
// variables, parameters and noise entries), beside the formula JSON reader on formula texts of
// the same sizes. Reading is one pass, so the time per byte at 10 MiB is reported as a ratio of
// the time per byte at 1 MiB (near 1 when linear); each figure is the median of 5 repetitions.
//
// The clock runs for the read alone: the texts are made before, and the records are released
// with the clock stopped (their release is reported beside, as release_ms). `Records` builds the
// same records as the templates read to without any text: what holding them costs at each size,
// whatever the reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formula/formula_json.hpp"
#include "spec_builder/template_readers.hpp"
#include "wide_formula.hpp"

namespace {

using namespace tolvar;

constexpr long kOneMiB = 1 << 20;
constexpr long kTenMiB = 10 << 20;

struct Texts {
  std::string toml, json, yaml;
  std::size_t entries = 0;  // of each of variables, parameters and noise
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
  for (std::size_t& i = t.entries;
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

// The records the generated texts read to, built entry by entry in document order into maps
// sized beforehand, as a reader that knew the counts would.
SpecTemplate generated_records(std::size_t entries) {
  SpecTemplate t;
  t.metadata = {"Generated", "bench", {}, {}};
  t.formulas.deterministic = "x > 0";
  auto& variables = t.variables.emplace();
  auto& noise = t.noise.emplace();
  variables.reserve(entries);
  t.parameters.reserve(entries);
  noise.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    variables.insert_or_assign("signal_" + n, VariableDef{"m", "Signal number " + n});
    t.parameters.insert_or_assign("param_" + n,
                                  ParameterDef{"float", static_cast<double>(i) + 0.25, "s",
                                               ParameterRange{0.0, 1000000.0}, "Bound " + n});
    NoiseDef entry{"Gaussian", "additive", {}};
    entry.further.reserve(2);
    entry.further.insert_or_assign("std_dev", UntypedValue{0.5});
    entry.further.insert_or_assign("mean", UntypedValue{static_cast<std::int64_t>(i)});
    noise.insert_or_assign("signal_" + n, std::move(entry));
  }
  return t;
}

const Texts& texts(long bytes) {
  static const Texts one = generated_template(kOneMiB), ten = generated_template(kTenMiB);
  return bytes == kOneMiB ? one : ten;
}

const std::string& formula_text(long bytes) {
  auto written = [](long size) {
    std::string text;
    (void)write_formula_json(*wide_formula(static_cast<std::size_t>(size)), text);
    return text;
  };
  static const std::string one = written(kOneMiB), ten = written(kTenMiB);
  return bytes == kOneMiB ? one : ten;
}

// The three texts must read, and read alike, to the records `Records` builds.
bool readings_agree(const Texts& t) {
  auto toml = parse_toml_template(t.toml);
  auto json = parse_json_template(t.json);
  auto yaml = parse_yaml_template(t.yaml);
  return toml && json && yaml && *toml == *json && *toml == *yaml &&
         *toml == generated_records(t.entries);
}

// The processor time of this thread, which the rates are computed from as well.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times `make` alone; what it made is released with the clock stopped.
template <class Make>
void timed(benchmark::State& state, std::size_t bytes, Make make) {
  double release_seconds = 0;
  for (auto _ : state) {
    std::optional<decltype(make())> made;
    made.emplace(make());
    benchmark::DoNotOptimize(made);
    state.PauseTiming();
    const double start = thread_seconds();
    made.reset();
    release_seconds += thread_seconds() - start;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["release_ms"] =
      benchmark::Counter(release_seconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}

template <class Read>
void read_template(benchmark::State& state, const std::string Texts::*format, Read read) {
  const Texts& t = texts(state.range(0));
  static std::map<long, bool> agree;  // checked once per size
  if (!agree.contains(state.range(0))) agree[state.range(0)] = readings_agree(t);
  if (!agree[state.range(0)]) {
    state.SkipWithError("the three formats did not read to the same template");
    return;
  }
  const std::string& text = t.*format;
  timed(state, text.size(), [&] { return read(text); });
}

void Toml(benchmark::State& state) { read_template(state, &Texts::toml, parse_toml_template); }
void Json(benchmark::State& state) { read_template(state, &Texts::json, parse_json_template); }
void Yaml(benchmark::State& state) { read_template(state, &Texts::yaml, parse_yaml_template); }

void FormulaJson(benchmark::State& state) {
  const std::string& text = formula_text(state.range(0));
  if (!read_formula_json(text)) {
    state.SkipWithError("the formula text did not read");
    return;
  }
  timed(state, text.size(), [&] { return read_formula_json(text); });
}

// Per byte of the TOML text that holds the same entries.
void Records(benchmark::State& state) {
  const Texts& t = texts(state.range(0));
  timed(state, t.toml.size(), [&] { return generated_records(t.entries); });
}

void at_both_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(kOneMiB)->Arg(kTenMiB)->Unit(benchmark::kMillisecond)->Repetitions(5);
}
BENCHMARK(Toml)->Apply(at_both_sizes);
BENCHMARK(Json)->Apply(at_both_sizes);
BENCHMARK(Yaml)->Apply(at_both_sizes);
BENCHMARK(FormulaJson)->Apply(at_both_sizes);
BENCHMARK(Records)->Apply(at_both_sizes);

// Keeps the medians of each case's bytes per second and release time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Median {
    double mb_per_s = 0, release_ms = 0, text_mb = 0;
    // Seconds per MB of reading and then releasing the records.
    double with_release() const { return 1 / mb_per_s + release_ms / 1e3 / text_mb; }
  };
  std::map<std::string, Median> medians;  // by case and size, e.g. "Toml/1048576"
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
        continue;
      Median& m = medians[run.run_name.function_name + "/" + run.run_name.args];
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
        m.mb_per_s = it->second.value / 1e6;
      if (auto it = run.counters.find("release_ms"); it != run.counters.end())
        m.release_ms = it->second.value;
      if (auto it = run.counters.find("text_MB"); it != run.counters.end())
        m.text_mb = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of all cases run in shuffled order, so that a change in the machine's load
  // touches both sizes alike; a later flag on the command line overrides this one.
  std::string interleaved = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, interleaved.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"Toml", "Json", "Yaml", "FormulaJson", "Records"}) {
    auto small = reporter.medians.find(name + ("/" + std::to_string(kOneMiB)));
    auto large = reporter.medians.find(name + ("/" + std::to_string(kTenMiB)));
    if (small == reporter.medians.end() || large == reporter.medians.end()) continue;
    const auto& [one, ten] = std::pair(small->second, large->second);
    std::printf(
        "%s: %.1f MB/s at 1 MiB, %.1f MB/s at 10 MiB; time per byte at 10 MiB / at 1 MiB = "
        "%.2f (%.2f with the release of the records: %.2f ms, %.2f ms)\n",
        name, one.mb_per_s, ten.mb_per_s, one.mb_per_s / ten.mb_per_s,
        ten.with_release() / one.with_release(), one.release_ms, ten.release_ms);
  }
  benchmark::Shutdown();
}
