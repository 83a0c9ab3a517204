#pragma once
// Small strictly convex quadratic programs, min 1/2 x'Px + q'x subject to Gx <= h, solved by
// projected gradient ascent on the Lagrange dual. The safety filter and the controller project
// onto their constraints with it.
//
// There is no feasibility test: an infeasible program makes the dual unbounded, and the x that
// comes back need not satisfy the rows; neither does the x of a feasible program exactly.
// Callers clamp, repair and check.
#include <cstdint>
#include <vector>

#include "synthesis/numerics/matrix.hpp"
#include "util/result.hpp"

namespace tolvar {

struct QuadraticProgram {
  Matrix p;  // n x n, symmetric positive-definite; only the lower triangle is read
  std::vector<double> q;
  Matrix g;  // m x n
  std::vector<double> h;
};

// The minimiser, after at most `max_iters` ascent trials (0: the unconstrained minimiser
// -P^-1 q). Refuses wrong shapes (context "quadratic program") and a P that is not
// positive-definite (context "linear solve").
Result<std::vector<double>> solve_qp(const QuadraticProgram& program, std::uint64_t max_iters);

}  // namespace tolvar
