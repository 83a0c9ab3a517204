#include "util/memory_budget.hpp"

#include <unistd.h>

#include <limits>
#include <optional>

#include "util/address_room.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"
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

constexpr auto kAddressable =
    static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

// The bound without a limit: the machine's memory, or the address space when it is unknown.
std::uint64_t machine_bound() {
  const std::uint64_t physical = physical_memory_bytes();
  return physical != 0 ? physical : kAddressable;
}

}  // namespace

bool fits_in_memory(std::uint64_t bytes) {
  if (bytes > machine_bound()) return false;
  // The limit and the mapped size change as the process runs, so they are read on every ask
  // that can reach them.
  if (bytes < limits::kSmallestRequestAgainstAddressLimit) return true;
  const std::optional<std::uint64_t> room = address_space_headroom();
  return !room || bytes <= *room;
}

std::string memory_shortfall_text(std::uint64_t bytes) {
  const std::uint64_t physical = physical_memory_bytes();
  const std::optional<std::uint64_t> room = address_space_headroom();
  std::string bound;
  if (room && *room < machine_bound())
    bound = fmt::format("the {} this process may use", byte_size_text(*room));
  else if (physical != 0)
    bound = fmt::format("the {} this machine has", byte_size_text(physical));
  else
    bound = "a process can address";
  return fmt::format("{} {} of memory, more than {}", bytes == UINT64_MAX ? "at least" : "about",
                     byte_size_text(bytes), bound);
}

void refuse_memory(std::uint64_t bytes, const std::string& what) {
  throw MemoryRefused(what + " needs " + memory_shortfall_text(bytes));
}

}  // namespace tolvar
