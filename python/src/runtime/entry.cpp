#include "runtime/entry.hpp"

#include <new>
#include <stdexcept>

#include "runtime/once.hpp"
#include "util/memory_budget.hpp"

namespace tolvar::py {
namespace {

OnceCell internal_failure_cell;

void raise_internal_failure(const char* message) {
  PyObject* type = internal_failure_type();
  if (type) PyErr_SetString(type, message);
}

}  // namespace

// Run on the calling thread with the interpreter lock held. A handler that raises (SIGINT's
// raises KeyboardInterrupt) stops the call and leaves its exception pending for the entry to hand
// on; one that returns lets it go on.
const StopCheck kPendingSignals{[](void*) { return PyErr_CheckSignals() != 0; }, nullptr};

PyObject* internal_failure_type() {
  return internal_failure_cell.get_or_init([] {
    return PyErr_NewExceptionWithDoc(
        "_tolvar.InternalFailure",
        "An internal failure of the module (a broken invariant), not an error of the caller.",
        PyExc_BaseException, nullptr);
  });
}

void raise_caught_exception() noexcept {
  try {
    throw;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) raise_internal_failure("an error was reported but none was set");
  } catch (const MemoryRefused& refused) {
    PyErr_SetString(PyExc_MemoryError, refused.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    raise_internal_failure(failure.what());
  } catch (...) {
    raise_internal_failure("internal failure without a message");
  }
}

}  // namespace tolvar::py
