#pragma once
// Runs test code on a thread with a small stack, as worker pools give their threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

#include "util/limits.hpp"

namespace tolvar::testing {

// The stack the worker pool gives its threads.
inline constexpr std::size_t kWorkerStackBytes = limits::kWorkerStackBytes;
// A small thread stack, as a Python thread gets after threading.stack_size(256 * 1024).
inline constexpr std::size_t kSmallStackBytes = 256 << 10;

// Runs `work` on a thread whose stack is `bytes` large and waits for it.
inline void run_with_stack(std::size_t bytes, void (*work)()) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto body = [](void* w) -> void* {
    reinterpret_cast<void (*)()>(w)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, reinterpret_cast<void*>(work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace tolvar::testing
