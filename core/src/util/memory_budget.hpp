#pragma once
// Guards for buffers whose size a caller chose. Memory is handed out lazily, so a request larger
// than the machine can ever hold may still be granted and only fail once it is filled, when the
// system ends the process; under an address-space limit it fails at once, saying nothing. Asking
// first turns either into a MemoryRefused (MemoryError at the Python boundary) before any work
// is done, with a message that says what was asked and about how much memory it needs.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvar {

// A size refused up front. It is a std::bad_alloc, so code that copes with a failed allocation
// copes with it too; its text is for the person who asked.
class MemoryRefused : public std::bad_alloc {
 public:
  explicit MemoryRefused(const std::string& message) : message_(message) {}
  const char* what() const noexcept override { return message_.what(); }

 private:
  std::runtime_error message_;  // copies share the text, so copying never throws
};

// Whether `bytes` fit in the machine's physical memory (in the address space when that cannot be
// read) and, from limits::kSmallestRequestAgainstAddressLimit on, in the address space the
// process may still map under its limit. Without a limit it costs a comparison below that size
// and a system call from it on.
bool fits_in_memory(std::uint64_t bytes);

// How far `bytes` exceed what memory can hold, for a message: "about 1.5 TiB of memory, more
// than the 16 GiB this machine has", or "... the 3 GiB this process may use" when its
// address-space limit leaves less; the largest count reads "at least 16 EiB".
std::string memory_shortfall_text(std::uint64_t bytes);

// Throws MemoryRefused for `what` (a noun phrase such as "a ring buffer of 10 samples") needing
// `bytes`: "{what} needs " and the shortfall text.
[[noreturn]] void refuse_memory(std::uint64_t bytes, const std::string& what);

// Throws MemoryRefused when `bytes` do not fit in memory. `what` and `args` describe the request
// in fmt's form ("a ring buffer of {} samples", capacity); the text is written only on refusal,
// so the check costs nothing in loops.
template <class... Args>
void require_memory(std::uint64_t bytes, fmt::format_string<Args...> what, Args&&... args) {
  if (!fits_in_memory(bytes)) [[unlikely]]
    refuse_memory(bytes, fmt::format(what, std::forward<Args>(args)...));
}

// The number of elements of `element_size` bytes in a buffer of factors[0] * factors[1] * ...
// elements, as a size that cannot have wrapped; refused as require_memory refuses when the
// buffer does not fit in memory.
template <class... Args>
std::size_t buffer_elements(std::initializer_list<std::uint64_t> factors, std::size_t element_size,
                            fmt::format_string<Args...> what, Args&&... args) {
  std::uint64_t count = 1, bytes = 0;
  bool wrapped = false;
  for (std::uint64_t factor : factors) wrapped |= __builtin_mul_overflow(count, factor, &count);
  wrapped |= __builtin_mul_overflow(count, element_size, &bytes);
  if (wrapped) bytes = UINT64_MAX;
  require_memory(bytes, what, std::forward<Args>(args)...);
  return static_cast<std::size_t>(count);
}

}  // namespace tolvar
