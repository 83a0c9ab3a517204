"""synthesis.synthesize with every backend, and Formula.falsify."""
import math

import numpy as np
import pytest

import _tolvar
from _tolvar import (Backend, Bounds, CmaConfig, EvaluationError, Formula, SemanticError,
                     SmoothConfig, SoftKind, SynthesisResult, SystemModel, Trace, Witness)
from linear_systems import TWIN_SPEC, box, double_integrator, twin_states, twin_states_trace, walk
from test_small_stack import deepest, on_small_stack

synthesis = _tolvar.synthesis
INF, NAN = math.inf, math.nan


# Reach x >= 2 at step 3 or 4 with the speed below 1.5 and |a| <= 1: the best robustness is 0.625,
# and the exact search needs a few milliseconds, far inside its deadline.
REACH = Formula.parse("eventually[3, 4] (x >= 2) and always[0, 4] (v <= 1.5)")


def test_registered_and_documented():
    assert synthesis.synthesize.__text_signature__ == (
        "(model, spec, bounds=None, smooth=None, backend=..., max_iters=0, population=0)")
    assert synthesis.synthesize.__doc__ == (
        "Synthesize an input sequence that satisfies `spec` on `model`.")
    assert Formula.falsify.__text_signature__ == "($self, model, bounds, config=None, restarts=1)"
    assert Formula.falsify.__doc__ == (
        "Search for a violating trajectory with CMA-ES and random restarts.")


@pytest.mark.parametrize("backend", [Backend.Gradient, Backend.CmaEs, Backend.Milp])
def test_every_backend_reaches_and_avoids(backend):
    result = synthesis.synthesize(double_integrator(4), REACH, box(4), backend=backend)
    assert isinstance(result, SynthesisResult)
    assert result.backend == backend
    assert 0 <= result.robustness <= 0.625 + 1e-9
    assert result.holds
    assert isinstance(result.input, np.ndarray) and result.input.shape == (4,)
    assert result.input is result.input
    assert np.all(np.abs(result.input) <= 1)
    # The robustness is the exact one of the rolled-out input.
    x, v, xs, vs = 0.0, 0.0, [0.0], [0.0]
    for u in result.input:
        x, v = x + v, v + u
        xs.append(x)
        vs.append(v)
    trace = Trace([float(t) for t in range(5)], {"x": xs, "v": vs})
    assert result.robustness == pytest.approx(REACH.robustness(trace), abs=1e-12)


@pytest.mark.parametrize("backend", [Backend.Gradient, Backend.CmaEs, Backend.Milp])
def test_a_repeated_state_name_is_read_as_the_rollout_reads_it(backend):
    result = synthesis.synthesize(twin_states(), TWIN_SPEC, box(3, 2), backend=backend)
    assert result.holds
    assert result.robustness == pytest.approx(
        TWIN_SPEC.robustness(twin_states_trace(result.input)), abs=1e-12)


def test_the_exact_backend_finds_the_optimum():
    result = synthesis.synthesize(double_integrator(4), REACH, box(4), backend=Backend.Milp)
    assert result.robustness == pytest.approx(0.625, abs=1e-9)


@pytest.mark.parametrize("model, spec, bounds, backend", [
    (double_integrator(4), REACH, None, Backend.Gradient),
    (double_integrator(4), REACH, box(4), Backend.Milp),
    (double_integrator(4), REACH, Bounds([-1] * 3 + [-INF], [1] * 4), Backend.Gradient),
    (double_integrator(4), Formula.parse("always (x * v < 1)"), box(4), Backend.Gradient),
    (double_integrator(4), Formula.parse("historically (x < 1)"), box(4), Backend.Gradient),
    # Without inputs the empty box has no infinite bound.
    (SystemModel.linear([[1]], [[]], [0], ["x"], 1.0, 3), Formula.parse("x < 1"), None,
     Backend.Milp),
])
def test_auto_chooses_the_backend(model, spec, bounds, backend):
    assert synthesis.synthesize(model, spec, bounds).backend == backend


def test_settings_that_change_nothing():
    model, spec = double_integrator(3), Formula.parse("eventually[2, 3] (x > 1)")
    for backend in (Backend.Gradient, Backend.CmaEs):
        a = synthesis.synthesize(model, spec, box(3), backend=backend, max_iters=0)
        b = synthesis.synthesize(model, spec, box(3), None, backend, 200)
        assert np.array_equal(a.input, b.input) and a.robustness == b.robustness
    # A box of another dimension: only the common coordinates are clamped.
    for backend in (Backend.Gradient, Backend.CmaEs):
        wide = synthesis.synthesize(model, spec, Bounds([0.0], [0.25]), backend=backend)
        assert 0 <= wide.input[0] <= 0.25 and wide.input.shape == (3,)


def test_holds_and_repr():
    model = SystemModel.linear([[1]], [[]], [0], ["x"], 1.0, 2)
    zero = synthesis.synthesize(model, Formula.parse("x >= 0"), backend=Backend.Gradient)
    assert zero.input.shape == (0,)
    assert zero.robustness == 0 and zero.holds
    assert repr(zero) == "SynthesisResult(robustness=0, holds=true)"
    below = synthesis.synthesize(model, Formula.parse("x >= 1"))
    assert repr(below) == "SynthesisResult(robustness=-1, holds=false)"


def test_smoothing_settings():
    model, spec = double_integrator(3), Formula.parse("eventually[2, 3] (x > 1)")
    mean = SoftKind.ArithmeticGeometricMean
    assert synthesis.synthesize(model, spec, box(3), SmoothConfig(2.0, mean),
                                Backend.Gradient).holds
    # The exact backend ignores the smoothing but still checks it.
    with pytest.raises(EvaluationError, match="temperature must be finite and positive, got 0$"):
        synthesis.synthesize(model, spec, box(3), SmoothConfig(0.0, mean), Backend.Milp)


MILP = "invalid MILP synthesis configuration: "
UNSUPPORTED = "unsupported: "


@pytest.mark.parametrize("spec, bounds, error, message", [
    ("x > 0", box(3), EvaluationError,
     MILP + "bounds cover 3 inputs but the 4-step horizon with 1 inputs per step needs 4"),
    ("x > 0", Bounds([-1, -1, -INF, -1], [1, 1, 1, INF]), EvaluationError,
     MILP + "input coordinate 2 is unbounded, so the optimal robustness is unbounded and the "
     "big-M encoding has no finite value; pass a finite input box or use Backend::Gradient"),
    ("x > 0", None, EvaluationError, MILP + "input coordinate 0 is unbounded, so the optimal "
     "robustness is unbounded and the big-M encoding has no finite value; pass a finite input "
     "box or use Backend::Gradient"),
    ("y > 0", box(4), SemanticError, UNSUPPORTED + "the MILP backend's predicate names a signal "
     "the affine model does not carry as a state component"),
    ("x * v > 0", box(4), SemanticError, UNSUPPORTED + "the MILP backend supports only affine "
     "predicate terms; a product of two state-dependent terms is nonlinear"),
    ("x / v > 0", box(4), SemanticError, UNSUPPORTED + "the MILP backend divides an affine term "
     "only by a nonzero constant; a variable divisor is nonlinear"),
    ("x % 2 > 0", box(4), SemanticError, UNSUPPORTED + "the MILP backend supports only affine "
     "predicate terms; modulo and power are nonlinear"),
    ("abs(x) > 0", box(4), SemanticError, UNSUPPORTED + "the MILP backend supports only affine "
     "predicate terms; a function call is not affine"),
    ("once (x > 0)", box(4), SemanticError, UNSUPPORTED + "the MILP backend encodes only "
     "future-time STL; past operators (historically, once, since) are not yet encoded"),
    ("P>=0.5 (x > 0)", box(4), SemanticError, UNSUPPORTED + "the MILP backend does not encode the "
     "probabilistic operator"),
])
def test_exact_backend_refusals(spec, bounds, error, message):
    with pytest.raises(error) as info:
        synthesis.synthesize(double_integrator(4), Formula.parse(spec), bounds,
                             backend=Backend.Milp)
    assert str(info.value) == message


@pytest.mark.parametrize("backend", [Backend.Gradient, Backend.CmaEs])
def test_searches_refuse_what_smooth_robustness_refuses(backend):
    with pytest.raises(EvaluationError, match="the probabilistic operator `P` needs statistical"):
        synthesis.synthesize(walk(), Formula.parse("P>=0.5 (x > 0)"), backend=backend)
    with pytest.raises(SemanticError, match="no value available for variable `y`"):
        synthesis.synthesize(walk(), Formula.parse("y > 0"), backend=backend)


@pytest.mark.parametrize("call, error, prefix", [
    (lambda: synthesis.synthesize(walk(), "x > 0"), TypeError,
     "argument 'spec': 'str' object cannot be cast as 'Formula'"),
    (lambda: synthesis.synthesize(walk(), REACH, [0, 1]), TypeError,
     "argument 'bounds': 'list' object cannot be cast as 'Bounds'"),
    (lambda: synthesis.synthesize(walk(), REACH, backend=None), TypeError, "argument 'backend': "),
    (lambda: synthesis.synthesize(walk(), REACH, backend=SoftKind.LogSumExp), TypeError,
     "argument 'backend': "),
    (lambda: synthesis.synthesize(walk(), REACH, max_iters=-1), OverflowError, ""),
    (lambda: synthesis.synthesize(walk()), TypeError, ""),
    (lambda: REACH.falsify(walk(), None), TypeError, "argument 'bounds': "),
    (lambda: REACH.falsify(walk(), box(4), SmoothConfig()), TypeError,
     "argument 'config': 'SmoothConfig' object cannot be cast as 'CmaConfig'"),
    (lambda: REACH.falsify(walk(), box(4), restarts=-2), OverflowError, ""),
])
def test_argument_errors(call, error, prefix):
    with pytest.raises(error) as info:
        call()
    assert str(info.value).startswith(prefix)


def test_falsify_finds_a_violation():
    spec = Formula.parse("always (x < 3)")  # x reaches 4 with every input at 1
    witness = spec.falsify(walk(), box(4))
    assert isinstance(witness, Witness)
    assert witness.robustness < 0
    assert witness.input is witness.input and witness.trace is witness.trace
    assert witness.trace.variables == ["x"]
    assert witness.robustness == spec.robustness(witness.trace)
    again = spec.falsify(walk(), box(4), CmaConfig(), 1)
    assert np.array_equal(witness.input, again.input) and witness.robustness == again.robustness


def test_falsify_returns_the_best_it_found_when_nothing_violates():
    spec = Formula.parse("always (x < 5)")
    witness = spec.falsify(walk(), box(4), CmaConfig(max_generations=20), restarts=3)
    assert witness.robustness >= 1  # x never passes 4
    nothing = spec.falsify(walk(), box(4), CmaConfig(max_generations=0), restarts=3)
    assert np.array_equal(nothing.input, [0, 0, 0, 0]) and nothing.robustness == 5


@pytest.mark.parametrize("spec, error, message", [
    ("eventually[9, 10] (x > 0)", EvaluationError,
     "invalid cma_es_batched configuration: the objective is not finite at the start point"),
    ("P>=0.5 (x > 0)", EvaluationError, "the probabilistic operator `P` needs statistical"),
    ("y > 0", SemanticError, "no value available for variable `y`"),
])
def test_falsify_refusals(spec, error, message):
    with pytest.raises(error) as info:
        Formula.parse(spec).falsify(walk(), box(4))
    assert str(info.value).startswith(message)


# A reference CMA-ES written from the definition of the search, in plain Python floats (the fused
# multiply-add through exact fractions), with the module's Jacobi decomposition and exact
# robustness: the search and the falsifier must agree with it to the last bit.

def splitmix_normals(seed):
    mask = (1 << 64) - 1
    state = seed

    def uniform():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        return ((z ^ (z >> 31)) >> 11) * 2.0 ** -53

    def normal():
        u1 = max(uniform(), 2.0 ** -1022)
        u2 = uniform()
        return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)

    return normal


def fma(a, b, c):
    from fractions import Fraction
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def total_order_key(x):
    bits = int(np.array([x], dtype=np.float64).view(np.int64)[0])
    return bits ^ ((bits >> 63) & 0x7FFFFFFFFFFFFFFF)


def eigen_scaled_product(vectors, scales, z):
    out = [0.0] * len(z)
    for v, s in zip(vectors, scales):
        d = -0.0
        for j in range(len(z)):
            d += v[j] * z[j]
        d = d * s
        for j in range(len(z)):
            out[j] = v[j] * d + out[j]
    return out


def reference_cma(score, n, lower, upper, population, generations, sigma, tol, seed):
    clamp = lambda x: [lo if math.isnan(e) else min(hi, max(lo, e))  # noqa: E731
                       for e, lo, hi in zip(x, lower, upper)]
    mean = clamp([0.0] * n)
    best, best_score = mean, score(mean)
    lam = population or 4 + int(math.floor(3 * math.log(max(n, 1))))
    mu = max(lam // 2, 1)
    top = math.log(mu + 0.5)
    raw = [top - math.log(i + 1) for i in range(mu)]
    total = -0.0
    for w in raw:
        total += w
    weights = [w / total for w in raw]
    squares = -0.0
    for w in weights:
        squares += w * w
    mu_eff = 1.0 / squares
    cs = (mu_eff + 2.0) / (n + mu_eff + 5.0)
    ds = 1.0 + 2.0 * max(0.0, math.sqrt((mu_eff - 1.0) / (n + 1.0)) - 1.0) + cs
    cc = (4.0 + mu_eff / n) / (n + 4.0 + 2.0 * mu_eff / n)
    c1 = 2.0 / ((n + 1.3) * (n + 1.3) + mu_eff)
    cmu = min(1.0 - c1, 2.0 * (mu_eff - 2.0 + 1.0 / mu_eff) / ((n + 2.0) * (n + 2.0) + mu_eff))
    chi = math.sqrt(n) * (1.0 - 1.0 / (4.0 * n) + 1.0 / (21.0 * n * n))
    threshold = (1.4 + 2.0 / (n + 1.0)) * chi
    gain_sigma = math.sqrt(cs * (2.0 - cs) * mu_eff)
    gain_c = math.sqrt(cc * (2.0 - cc) * mu_eff)
    c = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    ps, pc = [0.0] * n, [0.0] * n
    normal = splitmix_normals(seed)
    for g in range(generations):
        values, vectors = synthesis.symmetric_eigen(c)
        d = [math.sqrt(e) if e > 0 else 0.0 for e in values]
        d_inv = [1.0 / e if e > 0 else 0.0 for e in d]
        records = []
        for k in range(lam):
            y = eigen_scaled_product(vectors, d, [normal() for _ in range(n)])
            x = clamp([fma(sigma, y[j], mean[j]) for j in range(n)])
            s = score(x)
            if s > best_score:
                best, best_score = x, s
            records.append((s, y))
        records.sort(key=lambda r: -total_order_key(r[0]))
        yw = []
        for j in range(n):
            acc = -0.0
            for i in range(mu):
                acc += weights[i] * records[i][1][j]
            yw.append(acc)
        mean = [mean[j] + sigma * yw[j] for j in range(n)]
        whitened = eigen_scaled_product(vectors, d_inv, yw)
        ps = [(1.0 - cs) * ps[j] + gain_sigma * whitened[j] for j in range(n)]
        norm = -0.0
        for e in ps:
            norm += e * e
        norm = math.sqrt(norm)
        sigma = sigma * math.exp((norm / chi - 1.0) * cs / ds)
        if tol > 0 and sigma < tol:
            break
        h = 1.0 if norm / math.sqrt(1.0 - (1.0 - cs) ** (2 * (g + 1))) < threshold else 0.0
        pc = [(1.0 - cc) * pc[j] + (h * gain_c) * yw[j] for j in range(n)]
        a = (1.0 - h) * c1 * cc * (2.0 - cc) + (1.0 - c1 - cmu)
        for i in range(n):
            for j in range(n):
                e = -0.0
                for r in range(mu):
                    e += (weights[r] * records[r][1][i]) * records[r][1][j]
                c[i][j] = ((pc[i] * c1) * pc[j] + c[i][j] * a) + e * cmu
    return best, best_score


@pytest.mark.parametrize("population, generations, seed, restarts", [
    (0, 25, 42, 1),
    (3, 15, 7, 3),  # the first run finds a violation: no restart
    (3, 15, 8, 3),  # none does: seeds 8, 9 and 10 all run, the best of them wins
    (3, 15, 10, 2),  # the restart with seed 11 finds one
])
def test_falsify_agrees_with_the_reference_search(population, generations, seed, restarts):
    spec = Formula.parse("always[0, 4] (x < 4.5 and x > -3.7)")

    def score(u):
        xs = [0.0]
        for e in u:
            xs.append(-0.0 + xs[-1] + (-0.0 + e))
        return -spec.robustness(Trace([0.0, 1.0, 2.0, 3.0, 4.0], {"x": xs}))

    best, best_score = None, -INF
    for r in range(restarts):
        if best_score > 0:
            break
        found, found_score = reference_cma(score, 4, [-1.0] * 4, [1.0] * 4, population,
                                           generations, 0.3, 1e-11, seed + r)
        if found_score > best_score:
            best, best_score = found, found_score
    witness = spec.falsify(walk(), box(4), CmaConfig(population, generations, 0.3, 1e-11, seed),
                           restarts)
    assert witness.input.tolist() == best
    assert witness.robustness == -best_score


def probe_arguments(a, b, x0, names, horizon, spec, lower, upper):
    return a, b, x0, names, 1.0, horizon, spec, lower, upper


def random_case(rng):
    """A small random model, box and formula with affine predicates inside the horizon."""
    horizon = int(rng.integers(2, 5))
    if rng.random() < 0.5:
        a, b, x0, names = [[1, 1], [0, 1]], [[0], [1]], [0, 0], ["x", "v"]
    else:
        a = np.round(rng.uniform(-1, 1, (2, 2)), 2).tolist()
        b = np.round(rng.uniform(-1, 1, (2, 2)), 2).tolist()
        x0, names = np.round(rng.uniform(-1, 1, 2), 2).tolist(), ["x", "v"]
    width = len(b[0]) * horizon
    lower = np.round(rng.uniform(-2, 0, width), 2).tolist()
    upper = np.round(rng.uniform(0, 2, width), 2).tolist()

    def predicate():
        lhs = rng.choice(["x", "v", "x + v", "2 * x - v", "(x - v) / 2"])
        return f"{lhs} {rng.choice(['<', '<=', '>', '>=', '==', '!='])} {rng.uniform(-1, 1):.2f}"

    def formula(depth):
        pick = int(rng.integers(0, 7)) if depth else 0
        if pick == 0:
            return f"({predicate()})"
        lo = int(rng.integers(0, horizon))
        hi = int(rng.integers(lo, horizon + 1))
        inner = formula(depth - 1)
        return [None, f"(not {inner})", f"({inner} and {formula(depth - 1)})",
                f"({inner} or {formula(depth - 1)})", f"(always[{lo}, {hi}] {inner})",
                f"(eventually[{lo}, {hi}] {inner})",
                f"({inner} until[{lo}, {hi}] {formula(depth - 1)})"][pick]

    return a, b, x0, names, horizon, formula(2), lower, upper


def test_exact_backend_agrees_with_highs_on_random_programs():
    from scipy.optimize import Bounds as Box, LinearConstraint, milp
    from _tolvar_milp_probe import milp as probe
    rng = np.random.default_rng(5)
    compared = 0
    while compared < 25:
        a, b, x0, names, horizon, spec, lower, upper = random_case(rng)
        arguments = probe_arguments(a, b, x0, names, horizon, spec, lower, upper)
        low, high, objective, rows, binaries, inputs, root = probe.encode(*arguments)
        # Small programs only, which the search settles far inside its deadline.
        if root is None or len(binaries) > 16:
            continue
        matrix = np.zeros((len(rows), len(low)))
        row_low, row_high = [], []
        for k, (terms, rhs, sense) in enumerate(rows):
            for variable, coefficient in terms:
                matrix[k, variable] += coefficient
            row_low.append(-INF if sense == 0 else rhs)
            row_high.append(INF if sense == 1 else rhs)
        integrality = np.zeros(len(low))
        integrality[binaries] = 1
        highs = milp(-np.array(objective), constraints=LinearConstraint(matrix, row_low, row_high),
                     integrality=integrality, bounds=Box(low, high))
        assert highs.success, spec
        _, optimum, integral, nodes, _, stopped, _ = probe.solve(*arguments)
        assert integral and stopped == 0, spec
        assert optimum == pytest.approx(-highs.fun, abs=1e-6), spec
        # The optimum is the exact robustness of the input it comes with.
        model = SystemModel.linear(a, b, x0, names, 1.0, horizon)
        result = synthesis.synthesize(model, Formula.parse(spec), Bounds(lower, upper),
                                      backend=Backend.Milp)
        assert result.robustness == pytest.approx(optimum, abs=1e-6), spec
        compared += 1


def test_deepest_formulas_encode_on_a_small_stack():
    def work():
        # Every conjunction takes an empty window on its right: the root is a constant.
        chain = deepest(Formula.parse("x > 0"),
                        lambda f: f & Formula.parse("eventually[7, 8] (x > 0)"), 9997)
        return synthesis.synthesize(walk(1), chain, box(1), backend=Backend.Milp)

    result = on_small_stack(work)
    assert result.input.tolist() == [0.0] and result.robustness == -INF
