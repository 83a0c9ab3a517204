#include "runtime/entry.hpp"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "runtime/once.hpp"

namespace tolvar::py {
namespace {

thread_local int entry_depth = 0;

std::mutex deferred_mutex;
std::vector<PyObject*> deferred_releases;
std::atomic<bool> has_deferred{false};

void drain_deferred_releases() {
  if (!has_deferred.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> pending;
  {
    std::lock_guard lock(deferred_mutex);
    pending.swap(deferred_releases);
    has_deferred.store(false, std::memory_order_release);
  }
  for (PyObject* object : pending) Py_DECREF(object);
}

OnceCell internal_failure_cell;

void raise_internal_failure(const char* message) {
  PyObject* type = internal_failure_type();
  if (type) PyErr_SetString(type, message);
}

struct DepthGuard {
  DepthGuard() { ++entry_depth; }
  ~DepthGuard() { --entry_depth; }
};

}  // namespace

PyObject* internal_failure_type() {
  return internal_failure_cell.get_or_init([] {
    return PyErr_NewExceptionWithDoc(
        "_tolvar.InternalFailure",
        "An internal failure of the module (a broken invariant), not an error of the caller.",
        PyExc_BaseException, nullptr);
  });
}

void defer_release(PyObject* object) {
  std::lock_guard lock(deferred_mutex);
  deferred_releases.push_back(object);
  has_deferred.store(true, std::memory_order_release);
}

bool run_guarded(void (*body)(void*), void* context) noexcept {
  DepthGuard depth;
  try {
    drain_deferred_releases();
    body(context);
    return true;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) raise_internal_failure("an error was reported but none was set");
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    raise_internal_failure(failure.what());
  } catch (...) {
    raise_internal_failure("internal failure without a message");
  }
  return false;
}

}  // namespace tolvar::py
