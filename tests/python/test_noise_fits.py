"""NoiseModel fits: calibration residuals and the Gaussian, bootstrap, reservoir and mixture fits
from Python, with their argument conversion, and the mixture fit against a plain restatement of
its steps."""
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _tolvar
from _tolvar import EvaluationError, NoiseInteraction, NoiseModel as N


def parameters(model):
    """The fields of a printed Gaussian mixture: [(weight, mean, std_dev)]."""
    text = repr(model)
    weights = [float(w) for w in text.split("weights: [")[1].split("]")[0].split(", ")]
    gaussians = text.split("Gaussian { ")[1:]
    means = [float(g.split("mean: ")[1].split(",")[0]) for g in gaussians]
    spreads = [float(g.split("std_dev: ")[1].split(" ")[0]) for g in gaussians]
    return list(zip(weights, means, spreads))


def em_reference(samples, k, max_iters):
    """Expectation-maximisation written out step by step, sums in sample order."""
    n = len(samples)
    ordered = sorted(samples)
    chunk = n // k
    weight, mean, var = [1 / k] * k, [], []
    for j in range(k):
        part = ordered[j * chunk:(j + 1) * chunk if j + 1 < k else n]
        total = 0.0
        for x in part:
            total += x
        m = total / len(part)
        squares = 0.0
        for x in part:
            squares += (x - m) * (x - m)
        mean.append(m)
        var.append(max(squares / len(part), 1e-6))
    for _ in range(max_iters):
        resp = []
        for x in samples:
            levels = []
            for j in range(k):
                sigma = math.sqrt(var[j])
                z = (x - mean[j]) / sigma
                levels.append(math.log(weight[j]) - 0.5 * z * z - math.log(sigma)
                              - 0.9189385332046727)
            top = max(levels)
            total = 0.0
            for level in levels:
                total += math.exp(level - top)
            log_total = top + math.log(total)
            resp.append([math.exp(level - log_total) for level in levels])
        change = 0.0
        for j in range(k):
            mass = weighted = 0.0
            for x, r in zip(samples, resp):
                mass += r[j]
                weighted += x * r[j]
            if mass < 1e-9:
                continue
            m = weighted / mass
            spread = 0.0
            for x, r in zip(samples, resp):
                spread += (x - m) * (x - m) * r[j]
            v = spread / mass
            change = max(change, abs(m - mean[j]), abs(v - var[j]))
            weight[j], mean[j], var[j] = mass / n, m, max(v, 1e-6)
        if change < 1e-6:
            break
    return [(w, m, math.sqrt(v)) for w, m, v in zip(weight, mean, var) if w > 1e-6]


@pytest.mark.parametrize("k, max_iters", [(1, 0), (2, 1), (3, 2), (3, 5), (2, 60), (4, 200)])
def test_mixture_fit_follows_its_steps_exactly(k, max_iters):
    rng = np.random.default_rng(5)
    samples = list(np.concatenate([rng.normal(-2, 1, 150), rng.normal(1.5, 0.4, 90),
                                   rng.normal(6, 2, 60)])[rng.permutation(300)])
    assert parameters(N.fit_gaussian_mixture(samples, k, max_iters)) == \
        em_reference(samples, k, max_iters)


def test_fits_recover_known_parameters():
    rng = np.random.default_rng(3)
    sample = rng.normal(-1.5, 0.25, 200_000)
    fit = N.fit_gaussian(sample)
    assert fit.mean() == pytest.approx(np.mean(sample), rel=1e-12)
    assert fit.variance() == pytest.approx(np.var(sample, ddof=1), rel=1e-12)
    assert abs(fit.mean() + 1.5) < 5 * 0.25 / math.sqrt(2e5)

    # Two well separated components, 40% and 60%, interleaved.
    sample = np.where(rng.random(100_000) < 0.4, rng.normal(-10, 2, 100_000),
                      rng.normal(5, 1, 100_000))
    (w0, m0, s0), (w1, m1, s1) = parameters(N.fit_gaussian_mixture(sample, 2, 500))
    assert abs(w0 - 0.4) < 5 * math.sqrt(0.24 / 1e5) and abs(w1 - 0.6) < 5 * math.sqrt(0.24 / 1e5)
    assert abs(m0 + 10) < 5 * 2 / math.sqrt(4e4) and abs(m1 - 5) < 5 / math.sqrt(6e4)
    assert abs(s0 - 2) < 5 * 2 / math.sqrt(8e4) and abs(s1 - 1) < 5 / math.sqrt(1.2e5)

    bootstrap = N.fit_bootstrap(sample[:1000])
    assert bootstrap.mean() == pytest.approx(np.mean(sample[:1000]), rel=1e-12)
    kept = N.fit_bootstrap_reservoir(sample, 500)
    assert repr(kept) == repr(N.fit_bootstrap_reservoir(list(sample), 500))
    assert repr(N.fit_bootstrap_reservoir([3, 1, 2], 3)) == repr(N.bootstrap([3, 1, 2]))


def test_residuals_feed_the_fits():
    truth = np.linspace(1, 2, 5)
    sensor = truth * np.array([1.1, 0.9, 1.0, 1.2, 0.8])
    ratios = N.residuals(truth, sensor, NoiseInteraction.Multiplicative)
    assert ratios.dtype == np.float64 and ratios.ndim == 1 and ratios.flags.writeable
    assert ratios.tolist() == (sensor / truth).tolist()
    assert N.residuals([0, 2], [1, 3], NoiseInteraction.Multiplicative).tolist() == [1.5]
    offsets = N.residuals(truth=[1, 2], sensor=[1.5, 2.5], interaction=NoiseInteraction.Additive)
    assert offsets.tolist() == [0.5, 0.5]
    assert N.fit_gaussian(offsets).variance() == 0.0


@pytest.mark.parametrize("call, error, message", [
    (lambda: N.residuals([0, 0], [1, 2], NoiseInteraction.Multiplicative), EvaluationError,
     "could not fit a residual computation model: every ground-truth value is zero, so no "
     "multiplicative residual is defined"),
    (lambda: N.residuals([1], [1, 2], NoiseInteraction.Additive), EvaluationError,
     "could not fit a residual computation model: ground truth has 1 points but the sensor has 2"),
    (lambda: N.residuals([1], [1], 0), TypeError,
     "argument 'interaction': 'int' object cannot be cast as 'NoiseInteraction'"),
    (lambda: N.fit_gaussian([1]), EvaluationError,
     "could not fit a Gaussian MLE model: need at least 2 samples, got 1"),
    (lambda: N.fit_gaussian([1, math.inf]), EvaluationError,
     "could not fit a Gaussian MLE model: sample 1 is not finite: inf"),
    (lambda: N.fit_bootstrap([]), EvaluationError,
     "invalid Bootstrap noise model: residuals must be non-empty"),
    (lambda: N.fit_bootstrap_reservoir([], 0), EvaluationError,
     "could not fit a bootstrap reservoir model: need at least one sample"),
    (lambda: N.fit_bootstrap_reservoir([1], 0), EvaluationError,
     "could not fit a bootstrap reservoir model: max_samples must be positive"),
    (lambda: N.fit_gaussian_mixture([1, 2], 3, 10), EvaluationError,
     "could not fit a Gaussian mixture model: need at least 3 samples for 3 components, got 2"),
    (lambda: N.fit_gaussian_mixture([1, 2], 2**64 - 1, 2**64 - 1), EvaluationError,
     "could not fit a Gaussian mixture model: need at least 18446744073709551615 samples for "
     "18446744073709551615 components, got 2"),
    (lambda: N.fit_gaussian_mixture([1, 2], 1, 2**64), OverflowError, "int too big to convert"),
    (lambda: N.fit_bootstrap_reservoir([1], -1), OverflowError,
     "can't convert negative int to unsigned"),
    (lambda: N.fit_gaussian("12"), TypeError, "argument 'samples': Can't extract `str` to `Vec`"),
    (lambda: N.fit_gaussian_mixture([1, "x"], -1, 1), TypeError,
     "argument 'samples': must be real number, not str"),
    (lambda: N.fit_gaussian_mixture([1, 2], 1.0, 1), TypeError,
     "argument 'components': 'float' object cannot be interpreted as an integer"),
    (lambda: N.fit_gaussian_mixture(samples=[1, 2], components=1), TypeError,
     "NoiseModel.fit_gaussian_mixture() missing 1 required positional argument: 'max_iters'"),
])
def test_fit_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_documentation():
    assert N.fit_gaussian.__doc__ == "Maximum-likelihood Gaussian fit of a sample."
    assert N.fit_bootstrap.__doc__ == "The empirical bootstrap of a sample."
    assert N.fit_bootstrap_reservoir.__doc__ == (
        "A reservoir-sampled bootstrap that caps the retained residuals.")
    assert N.fit_gaussian_mixture.__doc__ == "A Gaussian mixture fit by expectation-maximization."
    assert N.fit_gaussian_mixture.__text_signature__ == "(samples, components, max_iters)"
    assert N.residuals.__doc__ == (
        "The residuals between ground truth and sensor readings under `interaction`.")


@pytest.mark.skipif("TOLVAR_SANITIZED" in os.environ,
                    reason="AddressSanitizer reserves far more address space than any bound")
@pytest.mark.skipif(sys.platform != "linux", reason="reads the mapped size from /proc")
def test_mixture_fit_memory_is_one_table_or_an_error():
    # 10^6 samples: two components need a 16 MB table for all their iterations; ten thousand
    # would need 80 GB, which fails with an error instead of ending the process.
    case = """
        import resource
        import numpy as np
        from _tolvar import EvaluationError, NoiseModel
        sample = np.random.default_rng(1).normal(0, 1, 10**6)
        with open("/proc/self/status") as status:
            mapped = next(int(line.split()[1]) * 1024 for line in status
                          if line.startswith("VmSize:"))
        limit = mapped + 64 * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        NoiseModel.fit_gaussian_mixture(sample, 2, 5)
        try:
            NoiseModel.fit_gaussian_mixture(sample, 10**4, 1)
            raise SystemExit("the fit did not fail")
        except EvaluationError as error:
            assert str(error) == ("could not fit a Gaussian mixture model: the responsibilities "
                                  "of 1000000 samples for 10000 components do not fit in memory")
    """
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    module_dir = os.path.dirname(_tolvar.__file__)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(case)], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr[-3000:] or f"ended by signal {-done.returncode}"
