#pragma once
// A required parameter converted to any type, literal defaults or not: the unpacker has refused
// the call already when it was not passed, so the fallback is never used.
#include "runtime/runtime.hpp"

namespace tolvar::py {

template <class T>
T required_argument(const Args& a, std::size_t i) {
  return a.get_or<T>(i, T{});
}

}  // namespace tolvar::py
