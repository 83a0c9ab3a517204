#include "util/memory_budget.hpp"

#include <unistd.h>

#include <new>

#include "util/saturating.hpp"

namespace tolvar {

namespace {

// Read once: asking the system is a sysinfo call that takes a kernel lock, and loops that
// simulate one trajectory per sample ask for every sample from every worker thread.
std::uint64_t physical_memory_bytes() {
  static const std::uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t{0};  // unknown
    return saturating_mul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
  }();
  return bytes;
}

}  // namespace

void require_memory(std::uint64_t bytes) {
  const std::uint64_t physical = physical_memory_bytes();
  if (physical == 0) return;  // unknown: leave it to the allocator
  if (bytes > physical) throw std::bad_alloc();
}

}  // namespace tolvar
