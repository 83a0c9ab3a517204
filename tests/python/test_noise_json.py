"""NoiseModel.to_json, from_json and from_file: the Python face of the noise-model JSON form."""
import os
import threading

import pytest

from _tolvar import EvaluationError, NoiseModel as N


def chain(mixtures, leaf):
    for _ in range(mixtures):
        leaf = N.mixture([1], [leaf])
    return leaf


MODELS = [
    N.dirac(-0.0), N.gaussian(1e16, 1.5e-7), N.uniform(-1, 1), N.log_normal(0, 0),
    N.exponential(0.1), N.gamma(2, 3), N.beta(0.5, 0.5), N.weibull(1, 2), N.rayleigh(3),
    N.gumbel(0, 1), N.cauchy(0, 5e-324), N.student_t(3, 1, 2), N.truncated_normal(0, 1, -1, 2),
    N.poisson(4.5), N.binomial(2**64 - 1, 0.3), N.bootstrap([0.1, -0.2, 1e300]),
    N.mixture([2, 0, 1e-300], [N.dirac(1), N.mixture([1], [N.poisson(2)]), N.bootstrap([3])]),
    chain(31, N.dirac(1)),
]


@pytest.mark.parametrize("model", MODELS, ids=lambda m: repr(m)[20:40])
def test_every_kind_reads_back_equal(model):
    text = model.to_json()
    assert repr(N.from_json(text)) == repr(model)
    assert N.from_json(text).to_json() == text


def test_written_form():
    assert N.gaussian(0, 1).to_json() == '{"kind":{"Gaussian":{"mean":0.0,"std_dev":1.0}}}'
    assert N.binomial(10, 0.5).to_json() == '{"kind":{"Binomial":{"n":10,"p":0.5}}}'
    assert N.mixture([2, 6], [N.dirac(1), N.dirac(2)]).to_json() == (
        '{"kind":{"Mixture":{"weights":[2.0,6.0],"total":8.0,"components":['
        '{"kind":{"Dirac":{"value":1.0}}},{"kind":{"Dirac":{"value":2.0}}}]}}}')


@pytest.mark.parametrize("model", [chain(32, N.dirac(1)), chain(31, N.bootstrap([1]))])
def test_models_too_deep_to_read_back_are_not_written(model):
    with pytest.raises(EvaluationError) as info:
        model.to_json()
    assert str(info.value) == ("could not serialize the noise model: the noise model nests deeper "
                               "than the 127 JSON arrays and objects a reader accepts")


@pytest.mark.parametrize("text, message", [
    ('{"kind":{"Gaussian":{"mean":0,"std_dev":-1}}}',
     "invalid Gaussian noise model: standard deviation must be non-negative, got -1"),
    ('{"kind":{"Mixture":{"weights":[1,1],"total":2,"components":[{"kind":{"Dirac":{"value":1}}},'
     '{"kind":{"Gaussian":{"mean":0,"std_dev":-1}}}]}}}',
     "invalid Gaussian noise model: standard deviation must be non-negative, got -1 at line 1 "
     "column 136"),
    ('{"kind":{"Gaussian":{"mean":0}}}', "missing field `std_dev` at line 1 column 30"),
    ('{"kind":{"Binomial":{"n":10.0,"p":0.5}}}',
     "invalid type: floating point `10.0`, expected u64 at line 1 column 29"),
    ("", "EOF while parsing a value at line 1 column 0"),
])
def test_reading_failures(text, message):
    with pytest.raises(EvaluationError) as info:
        N.from_json(text)
    assert str(info.value) == "invalid noise model JSON: " + message


def test_reader_forms():
    assert repr(N.from_json('[{"Gaussian":[0,1]}]')) == repr(N.gaussian(0, 1))
    text = ('{"kind":{"Mixture":{"weights":[1,3],"total":99,"components":[{"kind":{"Dirac":'
            '{"value":1}}},{"kind":{"Dirac":{"value":2}}}]}}}')
    assert '"total":4.0' in N.from_json(text).to_json()


def test_files(tmp_path):
    good = tmp_path / "model.json"
    good.write_text(N.student_t(3, 0, 1).to_json())
    assert repr(N.from_file(str(good))) == repr(N.student_t(3, 0, 1))

    broken = tmp_path / "broken.json"
    broken.write_text('{"kind":{"Dirac":[]}}')
    latin1 = tmp_path / "latin1.json"
    latin1.write_bytes(b'{"caf\xe9":1}')
    missing = str(tmp_path / "missing.json")
    cases = [
        (missing, f"could not read {missing}: No such file or directory (os error 2)"),
        (str(tmp_path), f"could not read {tmp_path}: not a regular file"),
        (str(latin1), f"could not read {latin1}: stream did not contain valid UTF-8"),
        ("a\0b", "could not read a\0b: file name contained an unexpected NUL byte"),
        (str(broken), f"invalid noise model JSON in {broken}: invalid length 0, expected struct "
                      "variant Kind::Dirac with 1 element at line 1 column 19"),
    ]
    for path, message in cases:
        with pytest.raises(EvaluationError) as info:
            N.from_file(path)
        assert str(info.value) == message


def test_a_fifo_is_refused_without_waiting_for_a_writer(tmp_path):
    pipe = str(tmp_path / "pipe")
    os.mkfifo(pipe)
    outcome = []

    def read():
        try:
            N.from_file(pipe)
        except EvaluationError as error:
            outcome.append(str(error))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(10)
    if reader.is_alive():  # release the blocked reader before failing
        with open(pipe, "w"):
            pass
    assert outcome == [f"could not read {pipe}: not a regular file"]


@pytest.mark.parametrize("call, message", [
    (lambda: N.from_json(b"{}"), "argument 'text': 'bytes' object cannot be cast as 'str'"),
    (lambda: N.from_file(1), "argument 'path': 'int' object cannot be cast as 'str'"),
    (lambda: N.dirac(1).to_json(1), "NoiseModel.to_json() takes no arguments (1 given)"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_documentation():
    assert N.to_json.__text_signature__ == "($self)"
    assert N.from_json.__text_signature__ == "(text)"
    assert N.from_file.__text_signature__ == "(path)"
    assert N.from_file.__doc__ == "Load a model from a JSON file."
