// The `synthesis` submodule: soft extrema, the dense numerics of synthesis and `synthesize`.
#include "synthesis/synthesis_binding.hpp"

#include "errors/errors_binding.hpp"
#include "synthesis/numerics/linear_solve.hpp"
#include "synthesis/numerics/symmetric_eigen.hpp"
#include "synthesis/qp/quadratic_program.hpp"
#include "synthesis/search_binding.hpp"
#include "synthesis/smooth/soft_extrema.hpp"

namespace tolvar::py {
namespace {

// Both are the LogSumExp form whatever kind a SmoothConfig names; an invalid temperature gives
// the plain extreme.
constexpr Signature kSoft{arg<std::vector<double>>("values"), arg<double>("temperature")};
// The values are copied into a vector and reduced with LogSumExp at the given temperature.
double synthesis_soft_min(Args<kSoft>& a) {
  const std::vector<double> values = a.get<0>();
  return soft_min_slice(values, SoftKind::LogSumExp, a.get<1>());
}
double synthesis_soft_max(Args<kSoft>& a) {
  const std::vector<double> values = a.get<0>();
  return soft_max_slice(values, SoftKind::LogSumExp, a.get<1>());
}

constexpr Signature kSolveQp{arg<Matrix>("p"), arg<std::vector<double>>("q"), arg<Matrix>("g"),
                             arg<std::vector<double>>("h"), arg<std::uint64_t>("max_iters", 200)};
// The matrices and vectors are copied into a QuadraticProgram; `max_iters` defaults to 200, and a
// failing solve raises through or_raise.
std::vector<double> synthesis_solve_qp(Args<kSolveQp>& a) {
  QuadraticProgram program;
  program.p = a.get<0>();
  program.q = a.get<1>();
  program.g = a.get<2>();
  program.h = a.get<3>();
  const std::uint64_t max_iters = a.get<4>();
  return or_raise(solve_qp(program, max_iters));
}

constexpr Signature kSolveSpd{arg<Matrix>("matrix"), arg<std::vector<double>>("rhs")};
// Any failure reported by solve_spd is raised as a Python exception.
std::vector<double> synthesis_solve_spd(Args<kSolveSpd>& a) {
  const Matrix matrix = a.get<0>();
  const std::vector<double> rhs = a.get<1>();
  return or_raise(solve_spd(matrix, rhs));
}

constexpr Signature kEigen{arg<Matrix>("matrix")};
// Each eigenvector row becomes its own Python list; the eigenvalues return as a vector that the
// binding converts.
std::pair<std::vector<double>, std::vector<Ref>> synthesis_symmetric_eigen(Args<kEigen>& a) {
  SymmetricEigen eigen = or_raise(symmetric_eigen(a.get<0>()));
  std::vector<Ref> rows;
  rows.reserve(eigen.vectors.size());
  for (const std::vector<double>& row : eigen.vectors) rows.push_back(float_list(row));
  return {std::move(eigen.values), std::move(rows)};
}

}  // namespace

// The function table is built at each call and handed to module_add_submodule; `synthesize` is
// defined in search_binding.cpp.
void module_add_synthesis(PyObject* module) {
  const Member functions[] = {
      function<"soft_min", synthesis_soft_min>(
          "The smooth (differentiable) minimum of `values` at `temperature`."),
      function<"soft_max", synthesis_soft_max>(
          "The smooth (differentiable) maximum of `values` at `temperature`."),
      function<"solve_qp", synthesis_solve_qp>(
          "Solve the small quadratic program `min 1/2 uPu + qu` subject to `Gu <= h`."),
      function<"solve_spd", synthesis_solve_spd>(
          "Solve `A x = b` for a symmetric positive-definite `A`."),
      function<"symmetric_eigen", synthesis_symmetric_eigen>(
          "The eigenvalues, then the eigenvectors as rows, of a symmetric matrix."),
      function<"synthesize", synthesis_synthesize>(
          "Synthesize an input sequence that satisfies `spec` on `model`."),
  };
  // Registers every function above under the `synthesis` submodule of `module`.
  module_add_submodule(module, "synthesis", functions);
}

}  // namespace tolvar::py
