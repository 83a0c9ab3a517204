// _tolvar_milp_probe: a test-only module that hands out the mixed-integer program the exact
// synthesis backend builds, and what its branch and bound makes of it, so that tests and
// benchmarks can solve the very same program with another solver.
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "errors/errors_binding.hpp"
#include "formula/parser.hpp"
#include "runtime/runtime.hpp"
#include "synthesis/milp/milp_synthesis.hpp"

namespace tolvar::py {
namespace {

constexpr Signature kProgram{
    arg<Matrix>("a"),
    arg<Matrix>("b"),
    arg<std::vector<double>>("x0"),
    arg<std::vector<std::string>>("variables"),
    arg<double>("dt"),
    arg<std::uint64_t>("horizon"),
    arg<std::string>("spec"),
    arg<std::vector<double>>("lower"),
    arg<std::vector<double>>("upper"),
};

struct ProgramArguments {
  LinearModel model;
  Formula spec;
  Bounds box;
};

ProgramArguments program_arguments(Args<kProgram>& a) {
  ProgramArguments out;
  out.model = {a.get<0>(), a.get<1>(), a.get<2>(), a.get<3>(), a.get<4>(), a.get<5>()};
  or_raise(make_linear_model(out.model));
  out.spec = or_raise(parse_formula(a.get<6>()));
  out.box = or_raise(validate_bounds(a.get<7>(), a.get<8>()));
  return out;
}

using Row = std::tuple<std::vector<std::pair<std::uint64_t, double>>, double, std::uint64_t>;

// (lower, upper, objective, rows, binaries, inputs, root variable or None): each row a tuple of
// its (variable, coefficient) terms, its right-hand side and its sense (0 <=, 1 >=, 2 ==).
auto encode(Args<kProgram>& a) {
  const ProgramArguments in = program_arguments(a);
  EncodedSynthesis encoded = or_raise(encode_synthesis(in.model, *in.spec, in.box));
  MilpProblem& p = encoded.problem;
  std::vector<Row> rows;
  for (const MilpRow& row : p.rows) {
    std::vector<std::pair<std::uint64_t, double>> terms(row.terms.begin(), row.terms.end());
    rows.emplace_back(std::move(terms), row.rhs, std::uint64_t(row.sense));
  }
  std::vector<std::uint64_t> binaries(p.binaries.begin(), p.binaries.end());
  std::optional<std::uint64_t> root;
  if (!encoded.root.is_constant) root = encoded.root.variable;
  return std::make_tuple(std::move(p.lower), std::move(p.upper), std::move(p.objective),
                         std::move(rows), std::move(binaries), std::uint64_t(encoded.inputs), root);
}

// (input, objective of the point returned, whether it is integral, nodes, pivots, stopped
// relaxations, seconds); the objective is None when the root was a constant.
auto solve(Args<kProgram>& a) {
  const ProgramArguments in = program_arguments(a);
  const auto start = std::chrono::steady_clock::now();
  MilpSynthesis found = or_raise(milp_search(in.model, *in.spec, in.box));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const BranchAndBoundResult& s = found.search;
  const auto& best = s.incumbent ? s.incumbent : s.fallback;
  std::optional<double> objective;
  if (best) objective = best->objective;
  return std::make_tuple(std::move(found.input), objective, s.incumbent.has_value(), s.nodes,
                         s.pivots, s.stopped, seconds);
}

const Member kFunctions[] = {
    function<"encode", encode>("The encoded program."),
    function<"solve", solve>("The branch and bound's answer and effort."),
};

}  // namespace
}  // namespace tolvar::py

PyMODINIT_FUNC PyInit__tolvar_milp_probe() {
  using namespace tolvar::py;
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_tolvar_milp_probe", "", 0};
  PyObject* result = nullptr;
  guarded([&] {
    Ref module = owned(PyModule_Create2(&definition, 3));
    module_add_submodule(module.get(), "milp", kFunctions);
    result = module.release();
  });
  return result;
}
