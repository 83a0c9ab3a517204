import math

import pytest

from _tolvar import EvaluationError, RingBuffer


def filled(capacity, samples):
    buffer = RingBuffer(capacity)
    for t, v in samples:
        buffer.push(t, v)
    return buffer


def test_class_and_empty_buffer():
    assert RingBuffer.__doc__ == (
        "A fixed-capacity window over the most recent samples, with rolling statistics.")
    assert RingBuffer.__text_signature__ == "(capacity)"
    assert RingBuffer.push.__doc__.endswith("Append a sample, returning the evicted oldest sample.")
    buffer = RingBuffer(4)
    assert repr(buffer) == "RingBuffer(len=0, capacity=4)"
    assert (len(buffer), buffer.capacity, buffer.is_empty, buffer.is_full, bool(buffer)) == (
        0, 4, True, False, False)
    for query in (buffer.front, buffer.back, buffer.pop_front, buffer.pop_back, buffer.mean,
                  buffer.variance, buffer.std_dev, buffer.min, buffer.max, buffer.time_range):
        assert query() is None
    assert buffer.at_time(0.0) is None and buffer.closest_to_time(0.0) is None
    assert buffer.between(0.0, 1.0) == [] and list(buffer) == []


@pytest.mark.parametrize(
    "capacity, error, message",
    [
        (0, EvaluationError, "^invalid ring buffer configuration: capacity must be at least 1$"),
        (-1, OverflowError, None),
        (1.5, TypeError, "^argument 'capacity'"),
    ],
)
def test_capacity_failures(capacity, error, message):
    with pytest.raises(error, match=message):
        RingBuffer(capacity)


def test_pushes_evict_the_oldest_and_keep_statistics():
    one = RingBuffer(1)
    assert one.push(0.0, 5.0) is None
    assert one.push(1.0, 6.0) == (0.0, 5.0)
    assert list(one) == [(1.0, 6.0)]

    buffer = filled(3, [(0, 1), (1, 2), (2, 3)])
    assert (buffer.mean(), buffer.variance(), buffer.is_full) == (2.0, 1.0, True)
    assert buffer.push(3, 4) == (0.0, 1.0)
    assert (buffer.mean(), buffer.variance(), buffer.std_dev()) == (3.0, 1.0, 1.0)
    assert (buffer.min(), buffer.max(), buffer.time_range()) == (2.0, 4.0, (1.0, 3.0))
    single = filled(3, [(0, 7)])
    assert (single.mean(), single.variance(), single.std_dev()) == (7.0, None, None)


def test_push_failures_change_nothing():
    buffer = filled(3, [(1.0, 1.0)])
    with pytest.raises(EvaluationError, match="^a trace time was not finite: NaN$"):
        buffer.push(math.nan, 1.0)
    with pytest.raises(EvaluationError, match="^a trace value was not finite: inf$"):
        buffer.push(2.0, math.inf)
    with pytest.raises(EvaluationError, match="^trace times must strictly increase, but time "
                       "0.999999998 does not follow 1$"):
        buffer.push(1.0 - 2e-9, 1.0)
    with pytest.raises(TypeError, match="^argument 'value': must be real number, not str$"):
        buffer.push(2.0, "1")
    assert list(buffer) == [(1.0, 1.0)] and buffer.mean() == 1.0
    assert buffer.push(1.0, 2.0) is None  # an equal time passes, and one 5e-10 earlier
    assert buffer.push(1.0 - 5e-10, 3.0) is None
    buffer.pop_back()
    buffer.pop_back()
    buffer.push(1.0 - 5e-10, 4.0)  # compared with the newest left
    buffer.clear()
    assert buffer.push(-10.0, 0.0) is None and len(buffer) == 1


def test_positions():
    buffer = filled(3, [(0, 0), (1, 10), (2, 20), (3, 30)])  # wrapped once
    assert list(buffer) == [(1.0, 10.0), (2.0, 20.0), (3.0, 30.0)]
    assert (buffer[0], buffer[-1], buffer[-3]) == ((1.0, 10.0), (3.0, 30.0), (1.0, 10.0))
    assert buffer.get(3) is None and buffer.get(0) == (1.0, 10.0)
    for index in (3, -4):
        with pytest.raises(IndexError, match="^ring buffer index out of range$"):
            buffer[index]
    with pytest.raises(OverflowError):
        buffer.get(-1)
    assert (2.0, 20.0) in buffer and (2.0, 21.0) not in buffer
    assert (buffer.front(), buffer.back()) == ((1.0, 10.0), (3.0, 30.0))
    assert buffer.pop_front() == (1.0, 10.0) and buffer.pop_back() == (3.0, 30.0)
    assert list(buffer) == [(2.0, 20.0)] and buffer.mean() == 20.0


def test_time_queries():
    buffer = filled(8, [(0, 10), (1, 11), (2, 12), (4, 14)])
    assert buffer.at_time(1 + 5e-10) == 11.0 and buffer.at_time(1 + 2e-9) is None
    assert buffer.at_time(math.nan) is None
    assert buffer.closest_to_time(3.0) == (2.0, 12.0)  # midway: the earlier
    assert buffer.closest_to_time(-5.0) == (0.0, 10.0) and buffer.closest_to_time(9.0) == (4.0, 14.0)
    assert buffer.closest_to_time(math.nan) == (0.0, 10.0)
    assert buffer.between(5.0, 3.0) == []
    assert buffer.between(1.0, 2.0) == [(1.0, 11.0), (2.0, 12.0)]
    assert buffer.between(math.nan, 1.0) == [(0.0, 10.0), (1.0, 11.0)]
    assert buffer.between(0.0, math.nan) == []


def test_recompute_statistics_gives_the_two_pass_values():
    buffer = RingBuffer(10)
    values = [1e9 + (i * 7919 % 1000) / 7.0 for i in range(1000)]
    for i, v in enumerate(values):
        buffer.push(float(i), v)
    assert buffer.recompute_statistics() is None
    held = values[-10:]
    mean = 0.0
    for v in held:
        mean += v
    mean /= 10
    m2 = 0.0
    for v in held:
        m2 += (v - mean) ** 2
    assert buffer.mean() == mean and buffer.variance() == m2 / 9


def test_reentrant_push_is_refused():
    buffer = RingBuffer(2)

    class Sneaky:
        def __float__(self):
            buffer.mean()
            return 1.0

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        buffer.push(0.0, Sneaky())
    assert len(buffer) == 0
