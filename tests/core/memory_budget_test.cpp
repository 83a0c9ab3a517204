#include "util/memory_budget.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <regex>
#include <string>

#include "util/number_text.hpp"

namespace tolvar {
namespace {

TEST(MemoryBudget, ByteSizesReadInTheLargestUnitReached) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {(std::uint64_t(1) << 20) - 1, "1 MiB"},  // 1023.999 KiB rounds up into the next unit
      {std::uint64_t(23.5 * (1 << 30)), "23.5 GiB"},
      {std::uint64_t(1) << 40, "1 TiB"},
      {std::uint64_t(1234) << 40, "1.21 PiB"},
      {UINT64_MAX, "16 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;
}

// The message of what `refuse` throws, which must be a std::bad_alloc.
template <class F>
std::string refusal(F&& refuse) {
  try {
    refuse();
  } catch (const MemoryRefused& refused) {
    const std::bad_alloc& as_allocation_failure = refused;
    return as_allocation_failure.what();
  }
  return "not refused";
}

TEST(MemoryBudget, RefusalsSayWhatWasAskedAndWhatItNeeds) {
  EXPECT_NO_THROW(require_memory(1 << 20, "a buffer of {} bytes", 1 << 20));
  EXPECT_EQ(buffer_elements({1000, 3}, sizeof(double), "a table of {} rows", 1000), 3000u);

  const std::string beyond = refusal([] { require_memory(UINT64_MAX - 1, "a ring of {}", 7); });
  EXPECT_TRUE(beyond.starts_with("a ring of 7 needs about 16 EiB of memory, more than ")) << beyond;
  // A count whose bytes wrap is at least the largest one.
  for (const std::uint64_t count : {std::uint64_t(1) << 61, UINT64_MAX}) {
    const std::string wrapped =
        refusal([&] { buffer_elements({count, 2}, 8, "a grid of {} by 2", count); });
    EXPECT_TRUE(wrapped.starts_with("a grid of " + std::to_string(count) +
                                    " by 2 needs at least 16 EiB of memory, more than "))
        << wrapped;
  }
}

std::uint64_t physical_memory() {
  return std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGE_SIZE));
}

// What fits_in_memory and a refusal say of `bytes` in a forked child whose address space may
// grow by `room` bytes more: "fits", or the refusal's text.
std::string answer_under_address_limit(std::uint64_t room, std::uint64_t bytes) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    std::uint64_t mapped_pages = 0;
    std::ifstream("/proc/self/statm") >> mapped_pages;
    const rlim_t cap = mapped_pages * std::uint64_t(sysconf(_SC_PAGE_SIZE)) + room;
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
    const std::string answer =
        fits_in_memory(bytes) ? "fits" : refusal([&] { require_memory(bytes, "a grid"); });
    _exit(write(pipe_ends[1], answer.data(), answer.size()) == ssize_t(answer.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string answer;
  char chunk[256];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) answer.append(chunk, got);
  close(pipe_ends[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed";
  return answer;
}

// The smaller of the machine's memory and the room the limit leaves is the bound, and the
// refusal says which it was.
TEST(MemoryBudget, AnAddressSpaceLimitBoundsRequestsWhereItLeavesLess) {
#ifdef TOLVAR_SANITIZED_BUILD
  GTEST_SKIP() << "AddressSanitizer maps far more address space than any bound";
#endif
  constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
  const std::uint64_t machine = physical_memory();
  const std::string room = " of memory, more than the [0-9.]+ MiB this process may use";
  const struct {
    std::uint64_t room, bytes;
    std::string answer;  // a pattern
  } cases[] = {
      {256 * kMiB, 64 * kMiB, "fits"},
      {256 * kMiB, 512 * kMiB, "a grid needs about 512 MiB" + room},
      // Past the machine too: the smaller bound is named.
      {256 * kMiB, 2 * machine, "a grid needs about [0-9.]+ GiB" + room},
      // A limit that leaves more than the machine has leaves the machine the bound.
      {4 * machine, 2 * machine,
       "a grid needs about [0-9.]+ GiB of memory, more than the " + byte_size_text(machine) +
           " this machine has"},
      {4 * machine, machine / 2, "fits"},
  };
  for (const auto& c : cases) {
    const std::string answer = answer_under_address_limit(c.room, c.bytes);
    EXPECT_TRUE(std::regex_match(answer, std::regex(c.answer)))
        << c.room << " " << c.bytes << ": " << answer;
  }
}

}  // namespace
}  // namespace tolvar
