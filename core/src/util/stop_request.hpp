#pragma once
// A way to stop a long engine call from outside without the engine knowing who asks. A binding
// installs a StopRequest around each call on the thread that makes it, with a check of its own
// (the Python module: the interpreter's pending signals, so that Ctrl-C ends the call). Long
// loops ask stop_requested() as often as they like; on the thread that installed the request it
// runs the check at most once every limits::kStopCheckIntervalNs, and the worker pool's threads
// take up the request of the loop they work for and only read its answer. Once the check has
// said stop, every later ask in that call says stop too, on every thread, and the call ends with
// EngineError::stopped(), which the binding turns into what its check left behind
// (KeyboardInterrupt). A loop that cannot return an error may simply end early: whatever it
// returns is dropped, as every caller above it asks again.
#include <atomic>

#include "util/result.hpp"

namespace tolvar {

class StopRequest {
 public:
  // check(context) is true when the call should stop; it runs on the installing thread only.
  using Check = bool (*)(void* context);

  StopRequest(Check check, void* context) noexcept;
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Whether the check has said stop during this request.
  bool raised() const noexcept { return raised_.load(std::memory_order_relaxed); }

 private:
  friend bool stop_requested() noexcept;
  friend class WorkingFor;

  Check check_;
  void* context_;
  std::atomic<bool> raised_{false};
  long long next_check_ns_ = 0;  // read and written by the installing thread only
  StopRequest* outer_working_for_;
  StopRequest* outer_installed_;
};

// Whether the call this thread works for has been asked to stop. Cheap enough for any loop.
bool stop_requested() noexcept;

// The same for loops that return errors: EngineError::stopped() once the call was asked to stop.
inline Status poll_stop() {
  if (stop_requested()) return fail(EngineError::stopped());
  return {};
}

// Whether the request this thread installed last has said stop, without checking again: how a
// binding tells, after an engine call, that the call's outcome is to be dropped.
bool installed_stop_raised() noexcept;

// The request of the call this thread works for, or none: what a worker pool hands to the
// threads that run a loop for this one.
StopRequest* current_stop_request() noexcept;

// Makes this thread work for `request` (which may be none) while it lives: a pool's worker
// running a loop for a call on another thread.
class WorkingFor {
 public:
  explicit WorkingFor(StopRequest* request) noexcept;
  ~WorkingFor();
  WorkingFor(const WorkingFor&) = delete;
  WorkingFor& operator=(const WorkingFor&) = delete;

 private:
  StopRequest* outer_;
};

}  // namespace tolvar
