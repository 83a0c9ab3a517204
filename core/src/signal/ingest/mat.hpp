#pragma once
// A MATLAB Level 5 MAT-file as a trace: every numeric variable is a column.
#include <string_view>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// Every failure carries the path. Data elements that are neither matrices nor compressed are
// skipped with one line on standard output each.
Result<Trace> read_mat_file(std::string_view path);

}  // namespace tolvar
