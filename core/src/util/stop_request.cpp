#include "util/stop_request.hpp"

#include <time.h>

#include "util/limits.hpp"

namespace tolvar {

namespace {

// The coarse monotonic clock: it is read on every ask of the calling thread, often once a sample,
// and reads several times faster than the precise one; its few milliseconds of resolution are
// nothing against the interval between checks.
long long now_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

namespace stop_detail {
constinit thread_local ThreadStop t_stop;
}  // namespace stop_detail

bool stop_requested() noexcept {
  const stop_detail::ThreadStop& stop = stop_detail::t_stop;
  StopRequest* request = stop.working_for;
  if (!request) return false;
  const long long next_check = request->next_check_ns_.load(std::memory_order_relaxed);
  if (next_check == StopRequest::kRaised) return true;
  if (request != stop.installed) return false;  // a worker: the installing thread checks
  const long long now = now_ns();
  if (now < next_check) return false;
  // Set before the check runs: it may run code that asks again.
  request->next_check_ns_.store(now + limits::kStopCheckIntervalNs, std::memory_order_relaxed);
  if (!request->check_->test(request->check_->context)) return false;
  request->next_check_ns_.store(StopRequest::kRaised, std::memory_order_relaxed);
  return true;
}

}  // namespace tolvar
