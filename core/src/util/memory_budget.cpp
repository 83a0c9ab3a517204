#include "util/memory_budget.hpp"

#include <unistd.h>

#include <new>

#include "util/saturating.hpp"

namespace tolvar {

void require_memory(std::uint64_t bytes) {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return;  // unknown: leave it to the allocator
  const std::uint64_t physical =
      saturating_mul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
  if (bytes > physical) throw std::bad_alloc();
}

}  // namespace tolvar
