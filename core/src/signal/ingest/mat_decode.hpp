#pragma once
// Decoding of MATLAB Level 5 MAT-file content: the header, data elements in either byte order,
// compressed elements, and numeric arrays converted to 64-bit floats by way of their class.
#include <span>
#include <string>
#include <vector>

#include "util/outcome.hpp"

namespace tolvar {

// A numeric array: its name and its real part, in storage (column-major) order.
struct MatArray {
  std::string name;
  std::vector<double> values;
};

enum class MatFailure { Io, Parse, Conversion, Internal };
const char* mat_failure_text(MatFailure failure);

template <class T>
using MatResult = Outcome<T, MatFailure>;

// The numeric arrays in file order. Other variables (cell arrays, structures, objects,
// characters, sparse matrices) are skipped quietly; a data element that is neither a matrix nor
// compressed is skipped with one line on standard output. Every tag, size and offset is checked
// before use, and inflation never produces more than a numeric array of the declared dimensions
// can hold.
MatResult<std::vector<MatArray>> decode_mat(std::span<const unsigned char> file);

}  // namespace tolvar
