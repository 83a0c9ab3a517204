#pragma once
// Delimited text with a header row to a trace: one column is the time axis, every other column
// a signal named by its header.
#include <string_view>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// `delimiter` is ',' for CSV and '\t' for TSV. Failures are read failures without a path; those
// about one record carry its row (the header is row 1).
Result<Trace> read_delimited(std::string_view text, char delimiter);

}  // namespace tolvar
