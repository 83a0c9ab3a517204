#pragma once
// Samples handed to streaming monitors: a dictionary from variable name to number, read in its
// iteration order into the (name, value) pairs the engine matches against a monitor's symbols.
#include <array>
#include <span>
#include <vector>

#include "monitor/stream_monitor.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {

// The pairs of one sample. The names point into the dictionary's keys, which the dictionary
// keeps alive while no Python code runs; small samples need no allocation.
class NamedSample {
 public:
  // A key that is not a str, or a value the float conversion refuses, raises the converter's
  // TypeError, without an argument name.
  explicit NamedSample(Dict values);
  NamedSample(const NamedSample&) = delete;
  NamedSample& operator=(const NamedSample&) = delete;

  std::span<const NamedValue> pairs() const { return {data_, size_}; }

 private:
  void add(PyObject* key, PyObject* value);

  static constexpr std::size_t kInline = 8;
  std::array<NamedValue, kInline> inline_{};
  std::vector<NamedValue> heap_;
  NamedValue* data_ = inline_.data();
  std::size_t size_ = 0;
};

}  // namespace tolvar::py
