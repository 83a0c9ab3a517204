#pragma once
// A guard for buffers whose size a caller chose. Memory is handed out lazily, so a request
// larger than the machine can ever hold may still be granted and only fail once it is filled,
// when the system ends the process. Asking first turns that into std::bad_alloc (MemoryError
// at the Python boundary) before any work is done.
#include <cstdint>

namespace tolvar {

// Throws std::bad_alloc when `bytes` exceeds the machine's physical memory.
void require_memory(std::uint64_t bytes);

}  // namespace tolvar
