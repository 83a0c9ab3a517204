import types

import _tolvar

# Names that have no documentation text by design; every other public name has one.
UNDOCUMENTED = {
    "_tolvar", "stats", "synthesis", "gpu",
    "stats.jeffreys_interval", "stats.agresti_coull",
    "Trace.add_signal", "Trace.add_signals", "Trace.resample",
    "PreparedTrace.resample",
    *(f"RingBuffer.{name}" for name in [
        "clear", "get", "front", "back", "pop_front", "pop_back", "mean", "variance", "std_dev",
        "min", "max", "recompute_statistics", "time_range", "at_time", "closest_to_time",
        "between", "capacity", "is_empty", "is_full",
    ]),
    *(f"{cls}.{name}" for cls in ["Expr", "SimExpr"]
      for name in ["sin", "cos", "tan", "sqrt", "exp", "log", "ln", "floor", "ceil"]),
    "Expr.call",
    *(f"Formula.{name}" for name in [
        "from_json", "to_json", "next", "until", "since", "robustness_dense_signal",
    ]),
    "MultiMonitor.add", "MultiMonitor.remove", "MultiMonitor.reset",
    "FormulaBank.add", "FormulaBank.robustness_dense",
    "Bounds.lower", "Bounds.upper", "Bounds.dimension", "SystemModel.input_dimension",
    *(f"SpecBuilder.{name}" for name in [
        "build_deterministic", "build_probabilistic", "build_formula",
        "build_probabilistic_formula", "build_lifting_registry", "available_variants",
    ]),
}


def class_members(qualified, cls):
    """The class and its own public members; enum members are instances, not documented."""
    yield qualified, cls
    for name, attribute in vars(cls).items():
        if name.startswith("_") or isinstance(attribute, cls):
            continue
        # A static method is documented by its function, not by the staticmethod wrapper.
        yield f"{qualified}.{name}", getattr(cls, name)


def public_names():
    yield "_tolvar", _tolvar
    for name in _tolvar.__all__:
        value = getattr(_tolvar, name)
        if isinstance(value, type):
            yield from class_members(name, value)
        elif isinstance(value, types.ModuleType):
            yield name, value
            for function in value.__all__:
                yield f"{name}.{function}", getattr(value, function)


def documented(value):
    return bool((value.__doc__ or "").strip())


def test_every_public_name_is_documented():
    missing = [name for name, value in public_names()
               if name not in UNDOCUMENTED and not documented(value)]
    assert missing == []


def test_undocumented_names_exist_and_stay_without_text():
    found = {name: value for name, value in public_names()}
    assert sorted(UNDOCUMENTED - found.keys()) == []
    assert [name for name in sorted(UNDOCUMENTED) if documented(found[name])] == []
