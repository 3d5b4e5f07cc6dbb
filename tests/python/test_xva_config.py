"""XvaConfig: reading it from a dict or a file, the forms it refuses when read, and the
values and entries it keeps and the run refuses."""
import json
import math
import re

import pytest

import corvane
from corvane import CorvaneError, CsaTerms, NettingSet, XvaConfig
from xva_data import CONFIG, CSA, trade, xva_context  # noqa: F401 (fixture)


def test_xva_config_reading(tmp_path):
    config = XvaConfig.from_dict(CONFIG)
    assert repr(config) == "XvaConfig(n_paths=64, seed=7, models=1)"
    path = tmp_path / "xva.json"
    path.write_text(json.dumps(CONFIG) + "\n  ")
    assert repr(XvaConfig.from_json(str(path))) == repr(config)
    with pytest.raises(CorvaneError, match=r"^invalid xva config: "):
        XvaConfig.from_dict({**CONFIG, "n_paths": "many"})
    path.write_text(json.dumps(CONFIG) + " {}")
    with pytest.raises(CorvaneError, match=re.escape(f"invalid xva config in '{path}': ")):
        XvaConfig.from_json(str(path))
    with pytest.raises(CorvaneError, match=r"^cannot read xva config file "):
        XvaConfig.from_json(str(tmp_path / "none.json"))
    for cls in (XvaConfig, corvane.XvaResult, corvane.ExposureProfile):
        with pytest.raises(TypeError):
            cls()


def kept(made, given, key):
    """Whether the entries under `key` of the record `made` holds (the dict it pickles
    through) read back as `given` has them, NaN as NaN."""
    reader, _ = made.__reduce__()
    _, held = reader.__reduce__()[1]
    return all(repr({k: entry[k] for k in want}) == repr(want) for entry, want in zip(held[key], given[key]))


def run_refusal(xva_context, config):
    """The refusal of a run of `config`, read from its dict, on one netting set."""
    with pytest.raises(CorvaneError) as info:
        xva_context.run_xva(XvaConfig.from_dict(config), [NettingSet("clientA", [trade()], CsaTerms(**CSA))])
    return str(info.value)


SIGMA = "parameter_source.Fixed.sigma"


@pytest.mark.parametrize("model, reason, field", [
    ({"lambda": math.nan}, "LgmModelConfig lambda must be finite and from 0 to 5, got NaN", "lambda"),
    ({"lambda": -0.03}, "LgmModelConfig lambda must be finite and from 0 to 5, got -0.03", "lambda"),
    ({"parameter_source": {"Fixed": {"sigma": -0.01}}},
     "Gaussian short-rate sigma must be finite and non-negative, got -0.01", SIGMA),
    ({"parameter_source": {"Fixed": {"sigma": 5.0}}},
     "Gaussian short-rate sigma of 5 looks off by a power of ten: a normal volatility is read as a decimal rate "
     "(0.01 is 100 bp a year) and is at most 0.5", SIGMA),
])
def test_xva_model_parameters_outside_their_domain_are_kept_and_refused_by_the_run(model, reason, field,
                                                                                   xva_context):
    config = {**CONFIG, "model_configs": [{**CONFIG["model_configs"][0], **model}]}
    assert kept(XvaConfig.from_dict(config), config, "model_configs")
    assert run_refusal(xva_context, config) == f"Invalid value error: {reason} (field `model_configs[0].{field}`)"


@pytest.mark.parametrize("change, reason", [
    ({"n_paths": -1}, "XvaConfig n_paths must be from 1 to 4294967296 (2**32), got -1 (field `n_paths`)"),
    ({"seed": -1}, "OverflowError: can't convert negative int to unsigned; give an integer from 0 to 2**64-1 "
                   "(field `seed`)"),
    ({"seed": 2 ** 64}, "OverflowError: int too big to convert; give an integer from 0 to 2**64-1 (field `seed`)"),
    ({"n_paths": 1.5}, "TypeError: 'float' object cannot be interpreted as an integer (field `n_paths`)"),
    ({"n_paths": True}, "unexpected type: 'bool' object is not an instance of 'int' (field `n_paths`)"),
])
def test_xva_config_counts_name_their_field(change, reason):
    with pytest.raises(CorvaneError) as info:
        XvaConfig.from_dict({**CONFIG, **change})
    assert str(info.value) == "invalid xva config: " + reason


MODEL = CONFIG["model_configs"][0]


@pytest.mark.parametrize("change, reason", [
    ({"model_configs": {}}, "unexpected type: 'dict' object is not an instance of 'Sequence' (field `model_configs`)"),
    ({"model_configs": [MODEL, 5]},
     "unexpected type: 'int' object is not an instance of 'Mapping' (field `model_configs[1]`)"),
    ({"model_configs": [{**MODEL, "market_index": 5}]},
     "expected either a str or dict for enum (field `model_configs[0].market_index`)"),
    ({"model_configs": [{**MODEL, "parameter_source": {"Fixed": {"sigma": "x"}}}]},
     "TypeError: must be real number, not str (field `model_configs[0].parameter_source.Fixed.sigma`)"),
    ({"fx_configs": [{"foreign_currency": "EUR", "fx_vol": None}]},
     "TypeError: must be real number, not NoneType (field `fx_configs[0].fx_vol`)"),
    ({"frequency": 3}, "expected either a str or dict for enum (field `frequency`)"),
])
def test_xva_config_type_errors_name_the_field_and_the_entry(change, reason):
    with pytest.raises(CorvaneError) as info:
        XvaConfig.from_dict({**CONFIG, **change})
    assert str(info.value) == "invalid xva config: " + reason


@pytest.mark.parametrize("fx, reason", [
    ({"fx_vol": math.nan}, "fx_vol must be finite and non-negative, got NaN"),
    ({"fx_vol": -math.inf}, "fx_vol must be finite and non-negative, got -inf"),
    ({"fx_vol": -0.1}, "fx_vol must be finite and non-negative, got -0.1"),
    # Far above any currency's volatility; 1e308 made the simulation overflow.
    ({"fx_vol": 1e308}, "fx_vol of 1e308 looks off by a power of ten: a lognormal (Black) volatility is read as a "
                        "decimal (0.2 is 20 % a year) and is at most 10"),
    ({"fx_vol": 0.1, "rho": math.nan}, "rho must be finite and within [-1, 1], got NaN"),
    ({"fx_vol": 0.1, "rho": -1.5}, "rho must be finite and within [-1, 1], got -1.5"),
])
def test_xva_fx_models_outside_their_domain_are_kept_and_refused_by_the_run(fx, reason, xva_context, tmp_path):
    config = {**CONFIG, "fx_configs": [{"foreign_currency": "EUR", **fx}]}
    assert kept(XvaConfig.from_dict(config), config, "fx_configs")
    field = "fx_vol" if reason.startswith("fx_vol") else "rho"
    assert run_refusal(xva_context, config) == (
        f"Invalid value error: FX model for EUR: {reason} (field `fx_configs[0].{field}`)")
    if all(math.isfinite(value) for value in fx.values()):
        path = tmp_path / "xva.json"
        path.write_text(json.dumps(config))
        assert kept(XvaConfig.from_json(str(path)), config, "fx_configs")
    assert repr(XvaConfig.from_dict({**config, "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 10.0,
                                                               "rho": -1.0}]})).startswith("XvaConfig(")


@pytest.mark.parametrize("change, reason", [
    ({"fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.9},
                     {"foreign_currency": "GBP", "fx_vol": 0.1}, {"foreign_currency": "EUR", "fx_vol": 0.1}]},
     "FxModelConfig for EUR is given twice in fx_configs (fx_configs[0] and fx_configs[2]); keep one entry per currency: "
     "the two differ, keep the one you mean and remove the other"),
    ({"fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}, {"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.0}]},
     "FxModelConfig for EUR is given twice in fx_configs (fx_configs[0] and fx_configs[1]); keep one entry per currency: "
     "the two are equal, remove fx_configs[1]"),
    ({"model_configs": CONFIG["model_configs"] * 2},
     "LgmModelConfig for SOFR is given twice in model_configs (model_configs[0] and model_configs[1]); keep one entry per curve: "
     "the two are equal, remove model_configs[1]"),
])
def test_an_entry_given_twice_is_read_and_refused_by_the_run(change, reason, xva_context, tmp_path):
    path = tmp_path / "xva.json"
    path.write_text(json.dumps({**CONFIG, **change}))
    for config in (XvaConfig.from_dict({**CONFIG, **change}), XvaConfig.from_json(str(path))):
        with pytest.raises(CorvaneError) as info:
            xva_context.run_xva(config, [NettingSet("clientA", [trade()], CsaTerms(**CSA))])
        assert str(info.value) == "Invalid value error: " + reason


@pytest.mark.parametrize("frequency", ["Once", "NoFrequency", "OtherFrequency"])
def test_a_grid_frequency_without_a_step_is_kept_and_refused_by_the_run(frequency, xva_context, tmp_path):
    message = (f"XvaConfig frequency {frequency} has no step: give `frequency` one of Annual, Semiannual, "
               "EveryFourthMonth, Quarterly, Bimonthly, Monthly, EveryFourthWeek, Biweekly, Weekly, Daily")
    config = {**CONFIG, "frequency": frequency}
    path = tmp_path / "xva.json"
    path.write_text(json.dumps(config))
    assert json.loads(str(XvaConfig.from_json(str(path)))[len("XvaConfig("):-1])["frequency"] == frequency
    assert run_refusal(xva_context, config) == "Invalid value error: " + message + " (field `frequency`)"


def test_a_config_without_paths_is_kept_and_refused_by_the_run(xva_context, tmp_path):
    path = tmp_path / "xva.json"
    path.write_text(json.dumps({**CONFIG, "n_paths": 0}))
    assert repr(XvaConfig.from_json(str(path))).startswith("XvaConfig(n_paths=0,")
    assert run_refusal(xva_context, {**CONFIG, "n_paths": 0}) == (
        "Invalid value error: XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0 (field `n_paths`)")
    assert "n_paths (required): int from 1 to 2**32" in XvaConfig.__doc__
