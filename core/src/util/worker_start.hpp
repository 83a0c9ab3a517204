#pragma once
// Starting oneTBB's workers so that the library never fails to start one: it ends the process
// when a worker thread cannot start (no address space for its stack, a limit on threads). Each
// worker takes memory of its own as it starts (an arena of the C library's allocator, 64 MiB of
// address space), so room seen for all the threads at once may be gone by the time the library
// starts the later ones. The workers are therefore started one at a time, each only once a
// thread with a worker's stack has just started and ended, which leaves its stack to the
// library's next thread, with address space held back meanwhile for the loops' own memory.
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <memory>

namespace tolvar {

// Starts up to `wanted` workers in `arena` and returns how many started (0 when none can).
// The library's state must admit them (made while max_allowed_parallelism allowed wanted + 1,
// thread_stack_size limits::kWorkerStackBytes) and the arena must hold them; `parallelism` is
// then made to allow the workers that started and the calling thread.
std::size_t start_workers(tbb::task_arena& arena, std::unique_ptr<tbb::global_control>& parallelism,
                          std::size_t wanted);

}  // namespace tolvar
