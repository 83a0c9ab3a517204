#pragma once
// The method entry: every callable the interpreter reaches runs its body through guarded, so no
// C++ exception ever unwinds into the interpreter. A pending Python error is handed on,
// std::bad_alloc and length errors become MemoryError (carrying the text of a size the engine
// refused up front), anything else is an internal failure raised as the internal-failure
// exception (derived from BaseException). Long engine loops run by the body poll the
// interpreter's pending signals about every 100 ms: a handler that raises (Ctrl-C's
// KeyboardInterrupt) stops the call, and its exception is what the entry reports.
//
// The guard is inline: it runs around every call, and a call as short as len() should pay for it
// no more than a few stores. What a caught exception becomes is decided out of line.
#include <utility>

#include "runtime/ref.hpp"
#include "util/stop_request.hpp"

namespace tolvar::py {

// Sets the Python error for the exception being handled; called only inside a catch block.
void raise_caught_exception() noexcept;

// The engine's stop check: the interpreter's pending signals.
extern const StopCheck kPendingSignals;

// Runs `body()` under the guard; false means the Python error indicator is set (what the body
// made, if it made anything, is then the caller's to drop).
template <class F>
bool guarded(F&& body) noexcept {
  StopRequest stop(kPendingSignals);
  try {
    std::forward<F>(body)();
  } catch (...) {
    raise_caught_exception();
    return false;
  }
  // A call asked to stop raises what the check left pending, even when the engine finished.
  return !stop.raised();
}

// The same guard without a stop request of its own, for bodies that never run a long loop and
// run far more often than calls do: dropping a value.
template <class F>
bool caught(F&& body) noexcept {
  try {
    std::forward<F>(body)();
    return true;
  } catch (...) {
    raise_caught_exception();
    return false;
  }
}

// The internal-failure exception class (created on first use).
PyObject* internal_failure_type();

}  // namespace tolvar::py
