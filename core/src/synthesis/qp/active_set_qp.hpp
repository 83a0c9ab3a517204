#pragma once
// The exact Euclidean projection of a point onto a polyhedron {x : Gx <= h}, by the dual
// active-set method of Goldfarb and Idnani with P = I: start at the point itself (the
// unconstrained minimiser), add one violated row at a time, and drop an active row whenever its
// multiplier would turn negative. The active rows are kept as a QR factorisation, so a new row
// that depends on them shows as a null primal step (and a drop) rather than a singular solve.
// It finishes in a bounded number of active-set changes where the dual ascent of solve_qp can
// stall, e.g. in a thin wedge of nearly opposite rows.
#include <cstdint>
#include <vector>

#include "synthesis/numerics/matrix.hpp"

namespace tolvar {

enum class ActiveSetStatus {
  solved,      // every row met up to rounding; x is the projection
  infeasible,  // a violated row could be neither reached nor traded for an active one
  unfinished,  // the change budget ran out, or the call was asked to stop; x is the last iterate
};

struct ActiveSetSolution {
  ActiveSetStatus status = ActiveSetStatus::unfinished;
  std::vector<double> x;
};

// The projection of `target` onto the rows, after at most `max_changes` additions and drops of
// active rows. `g` holds one row of target.size() finite entries per entry of `h`.
ActiveSetSolution project_onto_rows(const std::vector<double>& target, const Matrix& g,
                                    const std::vector<double>& h, std::uint64_t max_changes);

}  // namespace tolvar
