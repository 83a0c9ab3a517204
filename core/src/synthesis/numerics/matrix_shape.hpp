#pragma once
// Shape checks of the matrices the synthesis functions take as rows of floats. Rows are counted
// from 0. A matrix whose row count and first row are right is refused by the row that is not:
// its "RxC" summary would only repeat the shape asked for.
#include <cstddef>
#include <optional>
#include <string_view>

#include "synthesis/numerics/matrix.hpp"
#include "util/result.hpp"

namespace tolvar {

// The index of the first row of `rows` that does not have `width` entries.
std::optional<std::size_t> first_row_not_of_width(const Matrix& rows, std::size_t width);

// Refuses, under `context`, `rows` unless it has `count` rows of `width` entries each. The message
// is `rule` followed by ", but it is {rows}x{entries of row 0}" (0 with no rows) when the row count
// or row 0 is off, else by ", but row {} has {} entries" for the first row that is.
Status check_shape(const Matrix& rows, std::size_t count, std::size_t width, std::string_view rule,
                   const char* context);

// The first row whose length is not the row count, as the refusal of a non-square matrix under
// `context`.
Status check_square(const Matrix& rows, const char* context);

}  // namespace tolvar
