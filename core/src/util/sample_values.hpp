#pragma once
// The values of a sampling loop (util/sample_loop.hpp), one per sample in sample order. The
// samples write them as they run, so the buffer is not filled when it is made: a billion
// samples cost no seconds of filling before the first is drawn.
#include <cstddef>
#include <memory>

namespace tolvar {

template <class V>
class SampleValues {
 public:
  explicit SampleValues(std::size_t count)
      : values_(std::make_unique_for_overwrite<V[]>(count)), count_(count) {}

  std::size_t size() const { return count_; }
  const V* data() const { return values_.get(); }
  const V* begin() const { return values_.get(); }
  const V* end() const { return values_.get() + count_; }
  const V& operator[](std::size_t i) const { return values_[i]; }
  V& operator[](std::size_t i) { return values_[i]; }

 private:
  std::unique_ptr<V[]> values_;
  std::size_t count_;
};

}  // namespace tolvar
