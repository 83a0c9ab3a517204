// The RingBuffer class. A sample is handed to Python as a (time, value) tuple.
#include "signal/ring_buffer_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"

namespace tolvar::py {
namespace {

using Self = Shared<RingBufferClass>;
using Sample = std::optional<std::pair<double, double>>;

// Every accessor below that yields one sample goes through this, so a missing sample reaches
// Python as None rather than an error, and a present one as a (time, value) pair.
Sample sample_of(const std::optional<TimedSample>& s) {
  if (!s) return std::nullopt;
  return std::pair{s->time, s->value};
}

constexpr Signature kNew{arg<std::uint64_t>("capacity")};
// RingBuffer::make decides which capacities are accepted; a refusal is raised by or_raise before
// any Python object exists, so a failed constructor leaves nothing half built.
Ref buffer_new(PyTypeObject* type, Args<kNew>& a) {
  return new_object_of<RingBufferClass>(type, or_raise(RingBuffer::make(a.get<0>())));
}

// Read-only queries take borrow, the shared access, while the calls that change the buffer below
// take borrow_mut.
std::uint64_t buffer_capacity(PyObject* self) { return borrow<RingBufferClass>(self)->capacity(); }
bool buffer_is_empty(PyObject* self) { return borrow<RingBufferClass>(self)->empty(); }
bool buffer_is_full(PyObject* self) { return borrow<RingBufferClass>(self)->full(); }

constexpr Signature kPush{arg<double>("time"), arg<double>("value")};
// push can report an error, which or_raise raises; otherwise the optional sample it hands back
// (the evicted one, per the docstring) is returned as a tuple, or None when it is empty.
Sample buffer_push(PyObject* self, Args<kPush>& a) {
  auto buffer = borrow_mut<RingBufferClass>(self);
  const double time = a.get<0>(), value = a.get<1>();
  return sample_of(or_raise(buffer->push(time, value)));
}

void buffer_clear(PyObject* self) { borrow_mut<RingBufferClass>(self)->clear(); }

constexpr Signature kGet{arg<std::uint64_t>("index")};
// Unlike buffer[i], this never raises for a bad index: anything at or past size() gives None. The
// argument is unsigned, so negative indices are refused by the conversion, and it is compared
// while still 64-bit, before the cast to size_t.
Sample buffer_get(PyObject* self, Args<kGet>& a) {
  Self buffer = borrow<RingBufferClass>(self);
  const std::uint64_t index = a.get<0>();
  return index < buffer->size() ? sample_of((*buffer)[std::size_t(index)]) : std::nullopt;
}

Sample buffer_front(PyObject* self) { return sample_of(borrow<RingBufferClass>(self)->front()); }
Sample buffer_back(PyObject* self) { return sample_of(borrow<RingBufferClass>(self)->back()); }
// Both pops change the buffer, hence borrow_mut, and give None through sample_of when the buffer
// returns no sample.
Sample buffer_pop_front(PyObject* self) {
  return sample_of(borrow_mut<RingBufferClass>(self)->pop_front());
}
Sample buffer_pop_back(PyObject* self) {
  return sample_of(borrow_mut<RingBufferClass>(self)->pop_back());
}

// Each statistic comes back as an optional, which reaches Python as None when the buffer reports
// no value.
std::optional<double> buffer_mean(PyObject* self) { return borrow<RingBufferClass>(self)->mean(); }
std::optional<double> buffer_variance(PyObject* self) {
  return borrow<RingBufferClass>(self)->variance();
}
std::optional<double> buffer_std_dev(PyObject* self) {
  return borrow<RingBufferClass>(self)->std_dev();
}
std::optional<double> buffer_min(PyObject* self) { return borrow<RingBufferClass>(self)->min(); }
std::optional<double> buffer_max(PyObject* self) { return borrow<RingBufferClass>(self)->max(); }
// Takes the mutable borrow because the call rewrites the buffer's stored statistics rather than
// only reading them.
void buffer_recompute(PyObject* self) { borrow_mut<RingBufferClass>(self)->recompute_statistics(); }

std::optional<std::pair<double, double>> buffer_time_range(PyObject* self) {
  return borrow<RingBufferClass>(self)->time_range();
}

constexpr Signature kTime{arg<double>("time")};
std::optional<double> buffer_at_time(PyObject* self, Args<kTime>& a) {
  Self buffer = borrow<RingBufferClass>(self);
  return buffer->at_time(a.get<0>());
}
Sample buffer_closest(PyObject* self, Args<kTime>& a) {
  Self buffer = borrow<RingBufferClass>(self);
  return sample_of(buffer->closest_to_time(a.get<0>()));
}

constexpr Signature kBetween{arg<double>("start"), arg<double>("end")};
// between answers with positions, not samples: a half-open range [first, last) in the buffer's
// index order, which is then copied out one sample at a time. Example: first = 2 and last = 5 copy
// the samples at indices 2, 3 and 4.
std::vector<std::pair<double, double>> buffer_between(PyObject* self, Args<kBetween>& a) {
  Self buffer = borrow<RingBufferClass>(self);
  const double start = a.get<0>(), end = a.get<1>();
  const auto [first, last] = buffer->between(start, end);
  std::vector<std::pair<double, double>> samples;
  samples.reserve(last - first);
  for (std::size_t i = first; i < last; ++i)
    samples.emplace_back((*buffer)[i].time, (*buffer)[i].value);
  return samples;
}

std::size_t buffer_length(PyObject* self) { return borrow<RingBufferClass>(self)->size(); }

// A negative index counts from the newest sample.
std::pair<double, double> buffer_subscript(PyObject* self, PyObject* key) {
  Self buffer = borrow<RingBufferClass>(self);
  // Converted as a signed 64-bit value so negative keys get through, and named "index" so a
  // TypeError says which argument was wrong.
  std::int64_t index = convert_argument<std::int64_t>(key, "index");
  const auto count = static_cast<std::int64_t>(buffer->size());
  // Example with 5 samples: -1 becomes 4, the newest; -6 becomes -1 and so fails the range check
  // below, as does 5.
  if (index < 0) index += count;
  if (index < 0 || index >= count) raise(PyExc_IndexError, "ring buffer index out of range");
  const TimedSample& s = (*buffer)[std::size_t(index)];
  return {s.time, s.value};
}

std::string buffer_repr(PyObject* self) {
  Self buffer = borrow<RingBufferClass>(self);
  return fmt::format("RingBuffer(len={}, capacity={})", buffer->size(), buffer->capacity());
}

}  // namespace

// Each entry binds a Python name to one of the functions above; the three slots provide len(),
// indexing with [] and repr().
const ClassDecl RingBufferClass::decl{
    "RingBuffer",
    "A fixed-capacity window over the most recent samples, with rolling statistics.",
    {
        constructor<buffer_new>(),
        getter<"capacity", buffer_capacity>(""),
        getter<"is_empty", buffer_is_empty>(""),
        getter<"is_full", buffer_is_full>(""),
        method<"push", buffer_push>("Append a sample, returning the evicted oldest sample."),
        method<"clear", buffer_clear>(""),
        method<"get", buffer_get>(""),
        method<"front", buffer_front>(""),
        method<"back", buffer_back>(""),
        method<"pop_front", buffer_pop_front>(""),
        method<"pop_back", buffer_pop_back>(""),
        method<"mean", buffer_mean>(""),
        method<"variance", buffer_variance>(""),
        method<"std_dev", buffer_std_dev>(""),
        method<"min", buffer_min>(""),
        method<"max", buffer_max>(""),
        method<"recompute_statistics", buffer_recompute>(""),
        method<"time_range", buffer_time_range>(""),
        method<"at_time", buffer_at_time>(""),
        method<"closest_to_time", buffer_closest>(""),
        method<"between", buffer_between>(""),
        slot<Py_mp_length, buffer_length>(),
        slot<Py_mp_subscript, buffer_subscript>(),
        slot<Py_tp_repr, buffer_repr>(),
    }};

}  // namespace tolvar::py
