#include "util/memory_budget.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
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

}  // namespace
}  // namespace tolvar
