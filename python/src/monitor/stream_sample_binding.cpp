/*
 * Fills a NamedSample from a dictionary, turning each key into a name view and each value into a
 * double. Storage is inline for up to eight pairs and on the heap beyond that.
 */
#include "monitor/stream_sample_binding.hpp"

namespace tolvar::py {

NamedSample::NamedSample(Dict values) {
  const Py_ssize_t count = PyDict_GET_SIZE(values.object);
  if (std::size_t(count) > kInline) {
    heap_.resize(std::size_t(count));
    data_ = heap_.data();
  }
  for_each_item(values, [&](PyObject* key, PyObject* value) { add(key, value); });
}

void NamedSample::add(PyObject* key, PyObject* value) {
  const std::string_view name = Convert<std::string_view>::from(key);
  data_[size_++] = {name, Convert<double>::from(value)};
}

}  // namespace tolvar::py
