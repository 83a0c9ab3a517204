#pragma once
// The hash of the template's name maps. Names come from documents that users and other programs
// write, so the hash is keyed with a random key chosen once per process: no document can be
// made to put its names into one bucket and turn reading quadratic.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar {

struct KeyedStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept;
};

}  // namespace tolvar
