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
#include <limits>

#include "util/result.hpp"

namespace tolvar {

class StopRequest;

namespace stop_detail {

// What a thread knows of stop requests: the one whose loops it runs, and the last one it
// installed itself (the only one whose check it may run). Both are the same on a thread that
// makes a call; a worker has only the first.
struct ThreadStop {
  StopRequest* working_for = nullptr;
  StopRequest* installed = nullptr;
};

// Initial-exec, and read inline: every call from Python installs a request and takes it down
// again, and in a shared object a thread-local of the default model is reached through a call to
// __tls_get_addr on every access. This one is a fixed offset from the thread pointer; the module's
// thread-locals (a few dozen bytes) then come from the static TLS space that the loader keeps for
// shared objects opened later (512 bytes in glibc).
[[gnu::tls_model("initial-exec")]] extern thread_local constinit ThreadStop t_stop;

}  // namespace stop_detail

// What a request asks, on the installing thread only: test(context) is true when the call should
// stop. It outlives every request that names it.
struct StopCheck {
  bool (*test)(void* context);
  void* context;
};

class StopRequest {
 public:
  // Installing and taking down are four stores, so that a call which never reaches a long loop
  // pays next to nothing for being stoppable. Their number shows: the calls of the Python module
  // take borrows with locked instructions, which wait for every store before them.
  explicit StopRequest(const StopCheck& check) noexcept
      : check_(&check), outer_(stop_detail::t_stop) {
    stop_detail::t_stop = {this, this};
  }
  ~StopRequest() { stop_detail::t_stop = outer_; }
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Whether the check has said stop during this request.
  bool raised() const noexcept { return next_check_ns_.load(std::memory_order_relaxed) == kRaised; }

 private:
  friend bool stop_requested() noexcept;
  static constexpr long long kRaised = std::numeric_limits<long long>::max();

  const StopCheck* check_;
  // When the installing thread runs the check next, on the coarse monotonic clock; kRaised once it
  // has said stop (the one answer the worker threads read).
  std::atomic<long long> next_check_ns_{0};
  stop_detail::ThreadStop outer_;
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
inline bool installed_stop_raised() noexcept {
  const StopRequest* installed = stop_detail::t_stop.installed;
  return installed && installed->raised();
}

// The request of the call this thread works for, or none: what a worker pool hands to the
// threads that run a loop for this one.
inline StopRequest* current_stop_request() noexcept { return stop_detail::t_stop.working_for; }

// Makes this thread work for `request` (which may be none) while it lives: a pool's worker
// running a loop for a call on another thread.
class WorkingFor {
 public:
  explicit WorkingFor(StopRequest* request) noexcept : outer_(stop_detail::t_stop.working_for) {
    stop_detail::t_stop.working_for = request;
  }
  ~WorkingFor() { stop_detail::t_stop.working_for = outer_; }
  WorkingFor(const WorkingFor&) = delete;
  WorkingFor& operator=(const WorkingFor&) = delete;

 private:
  StopRequest* outer_;
};

}  // namespace tolvar
