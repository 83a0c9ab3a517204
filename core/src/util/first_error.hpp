#pragma once
// The error slot that the tasks of a parallel loop share: the first error offered, in time, is
// kept and later ones are dropped, so a loop can report one error however many samples failed.
#include <mutex>
#include <optional>
#include <utility>

#include "util/engine_error.hpp"

namespace tolvar {

class FirstError {
 public:
  void offer(EngineError error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  std::optional<EngineError> take() { return std::move(error_); }

 private:
  std::mutex mutex_;
  std::optional<EngineError> error_;
};

}  // namespace tolvar
