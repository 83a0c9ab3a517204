#pragma once
// The cells of delimited text as numbers.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "util/result.hpp"

namespace tolvar {

// Field `index` of a record of delimited text as a number; `row` and `column` name the cell in
// messages. NaN and infinities are returned as read.
Result<double> parse_cell(std::span<const std::string_view> fields, std::size_t index,
                          std::uint64_t row, std::string_view column);

// The number grammar of cells: sign, then inf/infinity/nan (any case) or a decimal mantissa
// with an optional exponent; no blanks. Overflow gives an infinity, underflow zero.
std::optional<double> parse_number(std::string_view text);

}  // namespace tolvar
