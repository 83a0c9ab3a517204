#pragma once
// How a harness reports a broken property: the input and what went wrong on standard error,
// then an abort, which libFuzzer and the replay runner both treat as a crash.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tolvar::fuzz {

[[noreturn]] inline void property_broken(std::string_view what, std::string_view first,
                                         std::string_view second = {}) {
  std::fprintf(stderr, "%.*s\n--- %.*s\n--- %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()),
               second.data());
  std::abort();
}

}  // namespace tolvar::fuzz
