/*
 * Finds the first row of the wrong length and turns it into an invalid-configuration failure,
 * either as a summary of the whole shape or as a report on that one row.
 */
#include "synthesis/numerics/matrix_shape.hpp"

#include "fmt/format.h"

namespace tolvar {

std::optional<std::size_t> first_row_not_of_width(const Matrix& rows, std::size_t width) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != width) return i;
  return std::nullopt;
}

Status check_shape(const Matrix& rows, std::size_t count, std::size_t width, std::string_view rule,
                   const char* context) {
  const std::optional<std::size_t> wrong = first_row_not_of_width(rows, width);
  // A wrong row count or a bad row 0 gives the summary: a matrix of two rows of two, checked
  // against 2x3, reads "..., but it is 2x2".
  if (rows.size() != count || wrong == 0)
    return fail(EngineError::invalid_config(
        fmt::format("{}, but it is {}x{}", rule, rows.size(), rows.empty() ? 0 : rows[0].size()),
        context));
  if (wrong)
    return fail(EngineError::invalid_config(
        fmt::format("{}, but row {} has {} entries", rule, *wrong, rows[*wrong].size()), context));
  return {};
}

Status check_square(const Matrix& rows, const char* context) {
  const std::size_t n = rows.size();
  // Each row is compared with the row count, so an empty matrix passes as square.
  if (const std::optional<std::size_t> wrong = first_row_not_of_width(rows, n))
    return fail(EngineError::invalid_config(
        fmt::format("matrix must be square: it has {} rows but row {} has {} entries", n, *wrong,
                    rows[*wrong].size()),
        context));
  return {};
}

}  // namespace tolvar
