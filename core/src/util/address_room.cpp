/*
 * Reports how much address space is left under the soft RLIMIT_AS limit: the limit minus the
 * mapped size read from /proc/self/statm, or nothing when no limit is set or a read fails.
 */
#include "util/address_room.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace tolvar {
namespace {

// The process's mapped size: the first field of /proc/self/statm, in pages.
std::optional<std::uint64_t> mapped_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return std::nullopt;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  // The file is closed before the read is checked, so a failed read still releases it.
  std::fclose(statm);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (!read || page_size <= 0) return std::nullopt;
  return pages * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::optional<std::uint64_t> address_space_headroom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::optional<std::uint64_t> mapped = mapped_bytes();
  if (!mapped) return std::nullopt;
  const std::uint64_t cap = limit.rlim_cur;
  // A mapped size at or above the cap gives 0 rather than wrapping around.
  return cap > *mapped ? cap - *mapped : 0;
}

}  // namespace tolvar
