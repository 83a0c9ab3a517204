#pragma once
// A process-wide cell filled once with a strong reference that is never released. A thread that
// finds another thread filling it waits with the interpreter lock released, so the filling
// thread (which needs the lock to build the object) can never deadlock against it.
#include <atomic>
#include <mutex>

#include "runtime/ref.hpp"

namespace tolvar::py {

class OnceCell {
 public:
  PyObject* get() const { return value_.load(std::memory_order_acquire); }

  // Returns the stored object (borrowed), or calls `make` (a new reference or NULL with an
  // error set) under the guard. A failure leaves the cell empty for the next attempt.
  template <class Make>
  PyObject* get_or_init(Make&& make) {
    if (PyObject* value = get()) return value;
    Py_BEGIN_ALLOW_THREADS;
    mutex_.lock();
    Py_END_ALLOW_THREADS;
    std::unique_lock lock(mutex_, std::adopt_lock);
    PyObject* value = get();
    if (!value) {
      value = make();
      if (value) value_.store(value, std::memory_order_release);
    }
    return value;
  }

 private:
  std::atomic<PyObject*> value_{nullptr};
  std::mutex mutex_;
};

}  // namespace tolvar::py
