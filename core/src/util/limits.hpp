#pragma once
// Every limit of the engine, with why it has its value.
#include <cstddef>
#include <cstdint>

namespace tolvar::limits {

// Deepest formula or term tree accepted when a tree is built (formula nodes plus the term
// depth below them). The one walk that recurses, evaluate_expr, takes under 100 bytes a level,
// about 1 MiB at this depth, a quarter of a 4 MiB worker thread's stack; the other walks keep
// their pending nodes on explicit stacks.
inline constexpr std::size_t kMaxTreeDepth = 10000;

// Deepest nesting of noise-model mixtures accepted when a mixture is built, counting the plain
// model at the bottom; the same bound as formula trees, so a model read from any source can be
// released, printed, drawn from and summarised by walks whose stacks live on the heap.
inline constexpr std::size_t kMaxNoiseDepth = kMaxTreeDepth;

// Sizes a caller chooses (buffer capacities, sample, particle and population counts, horizons,
// dimensions) and the copies a streaming monitor makes of shared subformulas are bounded by the
// machine's physical memory and by the address space the process may still map under its limit,
// both read by util/memory_budget: a request beyond the first could only end with the system
// killing the process once its pages are touched, one beyond the second with a failed allocation
// that says nothing, so either is refused before any work.
// Each use of a shared temporal subformula compiles to a copy of its own (copies that a failed
// step reached and did not reach must not share their state), so sharing nodes n levels deep
// makes 2^n copies; they are allowed as long as they fit, as the formula spelled out would be.

// Requests smaller than this are measured against the machine's memory alone, not against an
// address-space limit: reading what the process has mapped takes a /proc file, some
// microseconds, which loops that ask per sample or per term would pay every time, and a request
// this small is refused by the limit only where any allocation may fail. From this size on the
// reading is small beside filling the request.
inline constexpr std::uint64_t kSmallestRequestAgainstAddressLimit = std::uint64_t(1) << 20;

// The formula parser's nesting counter; it bounds recursion on text of any size.
inline constexpr std::size_t kMaxParseNesting = 256;

// JSON arrays and objects open at once while reading; it bounds the depth a reader can build
// and the recursion that builds it. The formula writer refuses to pass it, so that what it
// writes always reads back.
inline constexpr std::size_t kMaxJsonNesting = 127;

// Absolute slack, in time units, when a window or horizon decides whether a sample lies inside
// it: sums like 0.7 + 0.1 fall a rounding step short of 0.8, and a window must not lose that
// sample. Trace times themselves are compared exactly.
inline constexpr double kTimeSlack = 1e-9;

// Bytes of forward signals the reverse pass of smooth robustness keeps for the nodes that read
// their operands' values (connectives and windows). Keeping them makes the gradient cost about
// one more evaluation whatever the formula's depth; past this a formula of thousands of nodes
// over a long trace would hold gigabytes, so each such node recomputes its operands instead.
inline constexpr std::size_t kMaxRetainedSmoothBytes = std::size_t(256) << 20;

// Bytes of the dense tableau of one relaxation of the mixed-integer synthesis backend. A pivot
// touches the whole tableau and a relaxation takes at least a pivot per row, so one this large
// (about 4000 rows by 8000 columns) could not be solved within the search's 5-second deadline
// anyway; a larger one is given up before it is allocated.
inline constexpr std::size_t kMaxSimplexTableauBytes = std::size_t(256) << 20;

// Synthesis searches run on the caller's thread, so each of their loops ends by a count below
// (the mixed-integer search and the controller also by a clock).

// Relaxations one mixed-integer search solves, and its wall-clock deadline. A search cut short
// by either returns the best point found so far. The count is the same on every machine; the
// deadline bounds a search over large relaxations, which the count alone would let run for
// minutes while the caller waits.
inline constexpr std::uint64_t kMaxMilpNodes = 200000;
inline constexpr long long kMilpDeadlineNs = 5'000'000'000;

// Pivots of one relaxation, per row and column of its tableau. The search's relaxations take
// under one pivot per row and column; the entering and leaving rules work with tolerances, so
// near-ties can cycle or stall, and a relaxation that reaches fifty times as many is taken to be
// cycling: it is reported stopped and its node dropped.
inline constexpr std::uint64_t kMaxSimplexPivotsPerLine = 50;

// Pivots between two readings of the clock by a relaxation: at most this many, and fewer on a
// large tableau, so that they update about kSimplexCellsBetweenClockReads cells in all (a
// millisecond or two). No relaxation outlives the search's deadline by more than that.
inline constexpr std::uint64_t kMaxSimplexPivotsBetweenClockReads = 256;
inline constexpr std::uint64_t kSimplexCellsBetweenClockReads = std::uint64_t(1) << 22;

// Dual iterations of the quadratic program that the controller's convex planner solves at each
// control step. The planner reads no clock, so this count bounds its time: an iteration costs
// about (N + 1) times (N + 1 + rows) multiply-adds for a plan of N inputs, and at this count a
// plan of 50 inputs takes some 40 ms, one of 100 about 0.2 s.
inline constexpr std::uint64_t kMaxControllerQpIterations = 4000;

// Ascent steps in one chunk of the controller's anytime planner. The deadline is tested between
// chunks only, and chunks follow the time a step has taken so far; this bounds a chunk, and so
// the overrun of the deadline, also while that time is not yet known (each step costs 2n + 1
// rollouts for n inputs).
inline constexpr std::uint64_t kMaxAnytimeChunkSteps = 8;

// The safety filter's quadratic program: the dual iterations (and repair passes) of its first
// attempt, and the factor by which its second attempt has more, for programs whose ascent had
// not settled well enough for the repair to finish the job. Over a few inputs and barriers the
// two attempts together take at most tens of milliseconds.
inline constexpr std::uint64_t kSafetyFilterQpIterations = 500;
inline constexpr std::uint64_t kSafetyFilterRetryFactor = 40;

// Changes of the active rows (one added or dropped) that the safety filter's exact projection,
// its last attempt, may make per row of its program (plus one). In exact arithmetic the method
// needs a few per row; past this its rounding is taken to cycle, and the point reached so far
// is judged as it stands.
inline constexpr std::uint64_t kMaxActiveSetChangesPerRow = 20;

// Sweeps of the cyclic Jacobi eigendecomposition that CMA-ES runs on its covariance every
// generation. Random symmetric matrices up to 100 rows, at scales from 1e-6 to 1e4, converge
// within a dozen sweeps; a matrix with a NaN entry never does and runs all of them.
inline constexpr int kMaxJacobiSweeps = 100;

// Bytes of a MAT-file matrix read before its class and dimensions are known (flags, dimensions
// and name). Real headers take well under 1 KiB; the cap stops a compressed element from
// inflating without bound before the dimensions can justify its size.
inline constexpr std::size_t kMaxMatHeaderBytes = 64 * 1024;

// Levels of nesting in a TOML or YAML template document: tables, arrays, mappings and
// sequences open at once (in TOML, also each segment of a dotted key or table header). Templates
// nest about five deep; the bound keeps the trees built from a document shallow enough that
// destroying them, which recurses, costs a few kilobytes of stack at most.
inline constexpr std::size_t kMaxTemplateNesting = 128;

// Events that YAML aliases may replay in one document, all aliases together. Templates reuse a
// few parameter blocks; the bound stops aliases of aliases ("billion laughs") from expanding a
// small document exponentially in time and memory.
inline constexpr std::size_t kMaxYamlAliasEvents = 1'000'000;

// Bytes a conversion from a Python sequence reserves up front from its len(). A len() is only a
// claim (any class may answer any number; iteration decides the items), so a longer sequence
// grows as its items arrive instead of reserving room it may never fill.
inline constexpr std::size_t kMaxReservedSequenceBytes = std::size_t(16) << 20;

// Threads of the worker pool that TOLVAR_NUM_THREADS may ask for. Each thread reserves a stack
// (below), so a mistyped setting such as 1000000 must not reserve terabytes; a thousand threads
// already exceed every machine the ensemble loops are meant for.
inline constexpr std::size_t kMaxWorkerThreads = 1024;

// The stack of each worker thread: discrete robustness of a formula at the depth limit needs
// about 1 MiB of it (see kMaxTreeDepth); oneTBB's default is the same, fixed here so that the
// bound does not depend on the library's version.
inline constexpr std::size_t kWorkerStackBytes = std::size_t(4) << 20;

// GPU kernels. A device compiler inlines every function into each kernel, unrolls loops of a
// known count and keeps private arrays in registers where it can; the software device runs that
// compiler (LLVM) on the host at the first dispatch and ends the process when an allocation
// fails there. So what a generated kernel may hold and run is bounded before any device work.

// Bytes of one generated WGSL module. The shared library takes about 7 KiB and every lowered
// node a line of about 30 bytes; past this (some 8000 statements) parsing, validating and
// compiling one module take seconds, and the driver's memory grows with it.
inline constexpr std::size_t kMaxGpuShaderBytes = std::size_t(256) << 10;

// Floats of private memory one invocation of the counting kernel keeps for a temporal formula:
// the noisy trace (variables times samples) and, separately, one array of the samples per node
// are each bounded by this; so is the state of an atemporal formula (one float per variable).
inline constexpr std::uint64_t kMaxGpuPrivateCells = 8192;

// Trace samples the counting kernel evaluates a temporal formula over: a window node loops over
// every sample for each sample, so its work grows with the square of this.
inline constexpr std::uint64_t kMaxGpuTemporalSamples = 512;

// Floats of private memory one splitting invocation keeps: three copies of the state (the
// kernel's, `advance`'s result and its copy) and, for a function that draws twice or more, its
// draws and their slots. The software device keeps these in registers, and its compile time
// grows faster than the state past this: a run over 64 variables with one draw each (320
// floats) takes about 4 s there, one over 128 variables 15 s.
inline constexpr std::uint64_t kMaxSplittingPrivateCells = 320;

// Loop iterations one kernel invocation may run, all its loops together (nested loops
// multiply). A GPU thread runs a few hundred million simple iterations a second: past this one
// invocation takes a tenth of a second or more even on a fast device, and a dispatch of many
// waves of them nears the two seconds after which drivers reset the device. It stops, for
// example, a binomial draw of billions of trials.
inline constexpr std::uint64_t kMaxGpuLoopIterations = std::uint64_t(1) << 24;

// The software device silently ends an invocation's loops after this many iterations in all,
// which would change the results without an error: such kernels do not run there.
inline constexpr std::uint64_t kSoftwareGpuLoopIterations = 65535;

// Invocations one workgroup of a generated module may have, in all and along any one
// dimension: the WebGPU default limit on a workgroup's invocations, so every device grants it
// (the kernels take gpu::kWorkgroupSize, 256, along x).
inline constexpr std::uint64_t kMaxGpuWorkgroupInvocations = 256;

// Workgroups one dispatch may have in its one dimension: the WebGPU default limit, so every
// device grants it. With 256 invocations a group, a dispatch covers 16776960 particles.
inline constexpr std::uint64_t kMaxGpuWorkgroups = 65535;

// Address space a GPU run needs free before it starts, when the process runs under a limit: the
// software device maps about 600 MiB for its threads (a stack and a heap arena each) and up to
// 300 MiB more to compile the largest kernel the bounds above admit, and it ends the process
// instead of failing when a mapping is refused. Counting then declines; splitting is refused.
inline constexpr std::uint64_t kMinGpuAddressHeadroom = std::uint64_t(1) << 30;

// Rounds of event processing a blocking WebGPU request waits for its callback. The library
// answers at the next round; a callback still missing after this many never comes, and the
// request fails instead of hanging. The rounds after the first few wait a little, growing to a
// millisecond, so a dispatch that a software device works through for seconds is waited for (up
// to a quarter of an hour) without spinning.
inline constexpr int kMaxGpuEventRounds = 1'000'000;
inline constexpr int kGpuEventRoundsWithoutWaiting = 64;
inline constexpr long long kLongestGpuEventWaitUs = 1000;

// Resampling rounds of GPU splitting. Each round keeps at least half the particles, so the
// estimate can shrink by at most a factor of two a round; 64 rounds reach about 5e-20, past any
// probability a few thousand particles resolve, and bound a run at 65 passes.
inline constexpr std::uint32_t kMaxSplittingRounds = 64;

// Noise the GPU counting path draws as the processor does. A Poisson draw on the device counts
// the arrivals of a unit-rate process, one loop step each, in 32-bit floats; up to this rate
// the loop stays short and the float sum's rounding moves the count by far less than its
// spread. Past it the processor draws.
inline constexpr double kMaxGpuPoissonRate = 1e4;

// Binomial trials of one GPU draw: the device counts successes in a 32-bit float, which holds
// every whole number up to 2^24.
inline constexpr std::uint64_t kMaxGpuBinomialTrials = std::uint64_t(1) << 24;

// Standard deviations between a truncated normal's mean and the nearer end of its interval up
// to which the GPU draws it by inversion: the normal mass beyond that end must stay a normal
// 32-bit float with room to spare (about 2e-28 at 11).
inline constexpr double kMaxGpuTruncatedNormalTail = 11;

// Share of a truncated normal's interval mass by which the GPU's 32-bit inversion may misplace a
// draw: about what it comes to for a wide interval at the tail limit above, so no narrower
// interval is drawn less exactly. Where the density is flat across the interval the GPU draws
// uniformly instead; a narrow interval between the two declines.
inline constexpr double kMaxGpuTruncatedNormalError = 0x1p-15;

// Sum of a beta's two shapes from which the GPU draws it. The ratio of its two 32-bit gamma draws
// loses its precision when both fall below 2^-102, which happens with a chance of about
// 2^(-102 (alpha + beta)): below 1e-9 from a sum of 0.3. Smaller shapes draw on the processor.
inline constexpr double kMinGpuBetaShapeSum = 0.3;

// Address space the worker pool keeps free while it starts its threads, so that in a process
// near its address-space limit the last thread that fits does not take the last bytes: the
// loops the threads run (a copy of the trace per task, the loop's own results) still have room.
// Where even this is not free, loops run on the calling thread alone.
inline constexpr std::size_t kPoolHeadroomBytes = std::size_t(64) << 20;

// How long starting the worker pool waits for each of the worker library's threads to come, in
// nanoseconds of the monotonic clock: a thread starts in tens of microseconds; should the
// library not start one (another arena in the process holds its workers), the pool goes on
// with those that came, held up no longer than this.
inline constexpr long long kPoolStartWaitNs = 1'000'000'000;

// Address space left free, besides its stack, for what a worker of the library allocates as it
// starts (a few pages when the C library's allocator can no longer make an arena for it): a
// worker is only started where this fits too.
inline constexpr std::size_t kWorkerStartBytes = std::size_t(4) << 20;

// How often a long call asks its binding whether to stop (Ctrl-C pending, say), in nanoseconds
// of the monotonic clock: a person sees the call end at once, and the check (a few tens of
// nanoseconds with the clock read) is lost in the work done between two of them.
inline constexpr long long kStopCheckIntervalNs = 100'000'000;

}  // namespace tolvar::limits
