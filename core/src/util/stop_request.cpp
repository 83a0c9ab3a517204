#include "util/stop_request.hpp"

#include <time.h>

#include "util/limits.hpp"

namespace tolvar {

namespace {

// What a thread knows of stop requests: the one whose loops it runs, and the last one it
// installed itself (the only one whose check it may run). Both are the same on a thread that
// makes a call; a worker has only the first.
struct ThreadStop {
  StopRequest* working_for = nullptr;
  StopRequest* installed = nullptr;
};
thread_local ThreadStop t_stop;

// The coarse monotonic clock: it is read on every ask of the calling thread, often once a sample,
// and reads several times faster than the precise one; its few milliseconds of resolution are
// nothing against the interval between checks.
long long now_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

StopRequest::StopRequest(Check check, void* context) noexcept
    : check_(check),
      context_(context),
      outer_working_for_(t_stop.working_for),
      outer_installed_(t_stop.installed) {
  t_stop = {this, this};
}

StopRequest::~StopRequest() { t_stop = {outer_working_for_, outer_installed_}; }

bool stop_requested() noexcept {
  const ThreadStop& stop = t_stop;
  StopRequest* request = stop.working_for;
  if (!request) return false;
  if (request->raised()) return true;
  if (request != stop.installed) return false;  // a worker: the installing thread checks
  const long long now = now_ns();
  if (now < request->next_check_ns_) return false;
  request->next_check_ns_ = now + limits::kStopCheckIntervalNs;
  if (!request->check_(request->context_)) return false;
  request->raised_.store(true, std::memory_order_relaxed);
  return true;
}

bool installed_stop_raised() noexcept { return t_stop.installed && t_stop.installed->raised(); }

StopRequest* current_stop_request() noexcept { return t_stop.working_for; }

WorkingFor::WorkingFor(StopRequest* request) noexcept : outer_(t_stop.working_for) {
  t_stop.working_for = request;
}

WorkingFor::~WorkingFor() { t_stop.working_for = outer_; }

}  // namespace tolvar
