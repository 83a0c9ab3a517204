#pragma once
// The method entry: every callable the interpreter reaches runs its body through run_guarded,
// so no C++ exception ever unwinds into the interpreter. A pending Python error is handed on,
// std::bad_alloc and length errors become MemoryError (carrying the text of a size the engine
// refused up front), anything else is an internal failure
// raised as the internal-failure exception (derived from BaseException). Long engine loops run by
// the body poll the interpreter's pending signals about every 100 ms: a handler that raises
// (Ctrl-C's KeyboardInterrupt) stops the call, and its exception is what the entry reports.
#include <utility>

#include "runtime/ref.hpp"

namespace tolvar::py {

// Runs `body(context)` under the guard; false means the Python error indicator is set (what the
// body made, if it made anything, is then the caller's to drop).
bool run_guarded(void (*body)(void*), void* context) noexcept;

template <class F>
bool guarded(F&& body) noexcept {
  return run_guarded([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); }, &body);
}

// The internal-failure exception class (created on first use).
PyObject* internal_failure_type();

}  // namespace tolvar::py
