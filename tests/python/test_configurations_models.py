"""Volatility, pricer and simulation configurations: defaults, the tagged forms of
pricer and model choices in dicts, every refusal, and dict/JSON round trips."""
import dataclasses
import json
import math
import re

import pytest

import corvane
import market_data
from corvane import (CorvaneError, PricerConfiguration, SimulationConfiguration, VolatilityCubeConfiguration,
                     VolatilitySurfaceConfiguration)

HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
CALIBRATED_LGM = {"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {
    "source": {"Cube": {"market_index": "SOFR"}},
    "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": None, "strike": {"Relative": 0.01}}}}}}
BROWNIAN = {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": None}}
VOLATILITY = {"market_index": "SOFR", "volatility_type": "Normal", "smile_type": "LogMoneyness",
              "quotes": ["SWAPTION_1", "SWAPTION_2"], "extrapolation_policy": "Flat"}
PRICER = {"instrument_type": "SteppedCouponBond",
          "pricer": {"BackwardFourierEvolution": {
              "time_grid": {"steps_per_year": 12, "max_steps": 100, "day_counter": "Thirty360"},
              "fourier_grid": {"points": 512, "standard_deviations": 7.5}}},
          "models": [{"market_index": "SOFR", "model": CALIBRATED_LGM},
                     {"market_index": {"Equity": "ACME"}, "model": BROWNIAN}]}
SIMULATION = {"market_index": "SOFR", "model": HULL_WHITE, "n_paths": 0, "seed": 18446744073709551615,
              "horizon": "18M", "frequency": "Quarterly", "day_counter": "Actual360"}

VOLATILITY_CLASSES = [(VolatilitySurfaceConfiguration, "volatility surface configuration"),
                      (VolatilityCubeConfiguration, "volatility cube configuration")]


@pytest.mark.parametrize("cls, record", [
    (VolatilitySurfaceConfiguration, VOLATILITY), (VolatilityCubeConfiguration, VOLATILITY),
    (PricerConfiguration, PRICER), (SimulationConfiguration, SIMULATION),
])
def test_dict_and_json_round_trips(cls, record, tmp_path):
    configuration = cls.from_dict(record)
    assert configuration.to_dict() == record
    assert list(configuration.to_dict()) == list(record)
    text = repr(configuration)
    assert text.startswith(cls.__name__ + "(") and text.endswith(")") and " " not in text.replace("\" \"", "")
    body = json.loads(text[len(cls.__name__) + 1:-1])
    assert body == json.loads(json.dumps(record))
    (again,) = cls.from_dict_list(body)
    assert again.to_dict() == record
    path = tmp_path / "configurations.json"
    path.write_text(json.dumps({"wrapped": [record, record]}))
    assert [c.to_dict() for c in cls.from_json(str(path))] == [record, record]


def test_defaults():
    for cls, _ in VOLATILITY_CLASSES:
        assert cls.from_dict({"market_index": "SOFR", "quotes": []}).to_dict() == {
            "market_index": "SOFR", "volatility_type": None, "smile_type": "Strike", "quotes": [],
            "extrapolation_policy": "Reject"}
    pricer = PricerConfiguration.from_dict({"instrument_type": "Swap", "pricer": "DiscountedCashflow"})
    assert pricer.to_dict() == {"instrument_type": "Swap", "pricer": "DiscountedCashflow", "models": []}
    tree = PricerConfiguration.from_dict({"instrument_type": "SteppedCouponBond", "pricer": {"TreeBased": {}}})
    assert repr(tree) == ('PricerConfiguration({"instrument_type":"SteppedCouponBond","pricer":{"TreeBased":'
                          '{"time_grid":{"steps_per_year":48,"max_steps":2048,"day_counter":"Actual365"}}},'
                          '"models":[]})')
    fourier = PricerConfiguration.from_dict({"instrument_type": "SteppedCouponBond", "pricer": {
        "BackwardFourierEvolution": {"time_grid": {}}}})
    assert fourier.to_dict()["pricer"]["BackwardFourierEvolution"]["fourier_grid"] == {
        "points": 1024, "standard_deviations": 10.0}
    # A variant without data ignores whatever the dict holds beside its name.
    assert PricerConfiguration.from_dict({"instrument_type": "FixedRateBond", "pricer": {"Bond": 5}}).to_dict()[
        "pricer"] == "Bond"
    simulation = SimulationConfiguration.from_dict({"market_index": "SOFR", "model": HULL_WHITE,
                                                    "horizon": corvane.Period(5, corvane.TimeUnit.Years), "comment": object()})
    assert simulation.to_dict() == {"market_index": "SOFR", "model": HULL_WHITE, "n_paths": 1000, "seed": 42,
                                    "horizon": "5Y", "frequency": "Monthly", "day_counter": "Actual365"}
    calibration = PricerConfiguration.from_dict({"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                                                 "models": [{"market_index": "SOFR", "model": {"HullWhite": {
                                                     "alpha": 0.1, "parameter_source": {"Calibrated": {
                                                         "source": {"Surface": {"market_index": "SOFR"}}}}}}}]})
    assert calibration.to_dict()["models"][0]["model"]["HullWhite"]["parameter_source"]["Calibrated"][
        "calibration_basket"] == {"expiries": None, "tenors": None, "strike": None}


@dataclasses.dataclass
class VolatilityFields:
    market_index: str
    volatility_type: str
    smile_type: str
    quotes: list
    extrapolation_policy: str


@dataclasses.dataclass
class WithExtra(VolatilityFields):
    extra: int = 0


def test_dataclass_instances_read_like_dicts():
    fields = VolatilityFields("SOFR", "Normal", "LogMoneyness", ["SWAPTION_1", "SWAPTION_2"], "Flat")
    assert VolatilitySurfaceConfiguration.from_dict(fields).to_dict() == VOLATILITY
    with pytest.raises(CorvaneError, match="unknown field `extra`"):
        VolatilityCubeConfiguration.from_dict(WithExtra(*dataclasses.astuple(fields)))


VOLATILITY_FIELDS = "`market_index`, `volatility_type`, `smile_type`, `quotes`, `extrapolation_policy`"


@pytest.mark.parametrize("obj, reason", [
    ({}, "missing field `market_index`"),
    ({"market_index": "SOFR"}, "missing field `quotes`"),
    ({"market_index": "SOFR", "quotes": [], "volatility_type": 1},
     "expected either a str or dict for enum (field `volatility_type`)"),
    ({**VOLATILITY, "Quotes": []}, "unknown field `Quotes`, expected one of " + VOLATILITY_FIELDS),
    ({**VOLATILITY, "smile_type": "strike"},
     "unknown variant `strike`, expected one of `Strike`, `Delta`, `LogMoneyness` (field `smile_type`)"),
    ({"market_index": "SOFR", "quotes": "Q"}, None),  # a str is a sequence of texts
])
def test_volatility_refusals(obj, reason):
    for cls, label in VOLATILITY_CLASSES:
        if reason is None:
            assert cls.from_dict(obj).to_dict()["quotes"] == ["Q"]
            continue
        with pytest.raises(CorvaneError) as info:
            cls.from_dict(obj)
        assert str(info.value) == f"invalid {label}: {reason}"


def test_surface_and_cube_share_their_keys():
    surface = VolatilitySurfaceConfiguration.from_dict(VOLATILITY)
    (cube,) = VolatilityCubeConfiguration.from_dict_list(surface.to_dict())
    assert VolatilitySurfaceConfiguration.from_dict_list(cube.to_dict())[0].to_dict() == VOLATILITY
    with pytest.raises(CorvaneError) as info:
        VolatilityCubeConfiguration.from_dict_list([["SOFR", "Normal"]])
    assert str(info.value) == ("invalid volatility cube configuration: invalid length 3, expected struct "
                               "VolatilityCubeConfiguration with 5 elements")


def pricer_with(**fields):
    return {"instrument_type": "Swap", "pricer": "DiscountedCashflow", **fields}


def model_entry(model):
    return pricer_with(models=[{"market_index": "SOFR", "model": model}])


@pytest.mark.parametrize("obj, reason", [
    ({"models": []}, "missing field `instrument_type`"),
    ({"instrument_type": "Swap"}, "missing field `pricer`"),
    (pricer_with(models=None), "unexpected type: 'None' is not an instance of 'Sequence'"),
    ({"bogus": 1, "pricer": 5}, "unknown field `bogus`, expected one of `instrument_type`, `pricer`, `models`"),
    (pricer_with(extra=1), "unknown field `extra`, expected one of `instrument_type`, `pricer`, `models`"),
    (pricer_with(instrument_type="FxOption"), "unknown variant `FxOption`, expected one of `FixedRateBond`, "
     "`SteppedCouponBond`, `FloatingRateNote`, `FixedRateDeposit`, `Swap`, `OIS`, `BasisSwap`, "
     "`FloatFloatCrossCurrencySwap`, `FixFloatCrossCurrencySwap`, `FxForward`, `FxEuropeanOption`, "
     "`EquityEuropeanOption`, `CreditDefaultSwap`, `CapFloor`, `CapletFloorlet`, `EuropeanSwaption`, `RateFutures`"),
    (pricer_with(pricer="TreeBased"), "invalid type: unit variant, expected struct variant"),
    (pricer_with(pricer={"TreeBased": None}), "unexpected type: 'None' is not an instance of 'Mapping'"),
    (pricer_with(pricer={"TreeBased": {"fourier_grid": {}}}), "unknown field `fourier_grid`, expected `time_grid`"),
    (pricer_with(pricer={"BackwardFourierEvolution": {"grid": {}}}),
     "unknown field `grid`, expected `time_grid` or `fourier_grid`"),
    (pricer_with(pricer={"TreeBased": {"time_grid": {"Steps_per_year": 1}}}),
     "unknown field `Steps_per_year`, expected one of `steps_per_year`, `max_steps`, `day_counter`"),
    (pricer_with(pricer={"BackwardFourierEvolution": {"fourier_grid": {"pts": 1}}}),
     "unknown field `pts`, expected `points` or `standard_deviations`"),
    (pricer_with(pricer={"Bond": None, "Swap": None}), "expected tagged enum dict to have exactly 1 key"),
    (model_entry("HullWhite"), "invalid type: unit variant, expected struct variant"),
    (model_entry({"HullWhite": {"alpha": 0.03}}), "missing field `parameter_source`"),
    (model_entry({"HullWhite": {"alpha": 0.03, "parameter_source": "Fixed"}}),
     "invalid type: unit variant, expected newtype variant"),
    (model_entry({"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"volatility": 0.01}}}}),
     "unknown field `volatility`, expected `sigma`"),
    (model_entry({"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01, "alpha": 1}}}}),
     "unknown field `alpha`, expected `sigma`"),
    (model_entry({"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {}}}}), "missing field `sigma`"),
    (model_entry({"BrownianMotion": {"parameter_source": {"Fixed": {"sigma": 0.2}}}}),
     "unknown field `sigma`, expected `volatility`"),
    (model_entry({"BrownianMotion": {"dividend_rate": 0.01, "x": 1}}),
     "unknown field `x`, expected `parameter_source` or `dividend_rate`"),
    (model_entry({"Lgm": {"lambda": 0.01, "alpha": 1}}), "unknown field `alpha`, expected `lambda` or `parameter_source`"),
    (model_entry({"HullWhite": {"alpha": 0.03, "beta": 1}}), "unknown field `beta`, expected `alpha` or `parameter_source`"),
    (model_entry({"Vasicek": {}}), "unknown variant `Vasicek`, expected one of `HullWhite`, `BrownianMotion`, `Lgm`"),
    (model_entry({"Lgm": {"lambda": 0.01, "parameter_source": {"Calibrated": {"calibration_basket": {}}}}}),
     "missing field `source`"),
    (model_entry({"Lgm": {"lambda": 0.01, "parameter_source": {"Calibrated": {
        "source": {"Surface": {"market_index": "SOFR"}}, "calibration_basket": None}}}}),
     "unexpected type: 'None' is not an instance of 'Mapping'"),
    (model_entry({"Lgm": {"lambda": 0.01, "parameter_source": {"Calibrated": {
        "source": {"Surface": {"market_index": "SOFR"}}, "calibration_basket": {"strikes": "Atm"}}}}}),
     "unknown field `strikes`, expected one of `expiries`, `tenors`, `strike`"),
    (model_entry({"Lgm": {"lambda": 0.01, "parameter_source": {"Calibrated": {
        "source": {"Volume": {"market_index": "SOFR"}}}}}}), "unknown variant `Volume`, expected `Surface` or `Cube`"),
    (model_entry({"Lgm": {"lambda": 0.01, "parameter_source": {"Calibrated": {
        "source": {"Surface": {"market_index": "SOFR"}}, "calibration_basket": {"expiries": ["1X"]}}}}}),
     "Period "),
    (pricer_with(models=[{}]), "missing field `market_index`"),
    (pricer_with(models=[{"market_index": "SOFR"}]), "missing field `model`"),
    (pricer_with(models=[{"market_index": "SOFR", "model": HULL_WHITE, "comment": 1}]),
     "unknown field `comment`, expected `market_index` or `model`"),
])
def test_pricer_refusals(obj, reason):
    with pytest.raises(CorvaneError) as info:
        PricerConfiguration.from_dict(obj)
    assert str(info.value).startswith("invalid pricer configuration: " + reason)


def test_pairings_are_not_checked_when_read():
    # A pricer the instrument type does not take and a model given twice are refused
    # when the configuration is used; the grids are held to their ranges when read.
    odd = PricerConfiguration.from_dict({"instrument_type": "Swap", "pricer": {"BackwardFourierEvolution": {
        "fourier_grid": {"points": 16, "standard_deviations": 3.0}}},
        "models": [{"market_index": "SOFR", "model": HULL_WHITE}] * 2})
    assert odd.to_dict()["pricer"]["BackwardFourierEvolution"]["fourier_grid"] == {"points": 16,
                                                                                   "standard_deviations": 3.0}
    basket = {"expiries": []}
    calibrated = {"Lgm": {"lambda": 0.0, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": basket}}}}
    read = PricerConfiguration.from_dict(model_entry(calibrated)).to_dict()["models"][0]["model"]
    assert read["Lgm"]["parameter_source"]["Calibrated"]["calibration_basket"] == {"expiries": [], "tenors": None,
                                                                                   "strike": None}


def gaussian(kind, reversion, sigma):
    key = "alpha" if kind == "HullWhite" else "lambda"
    return {kind: {key: reversion, "parameter_source": {"Fixed": {"sigma": sigma}}}}


def brownian(volatility, dividend_rate=None):
    return {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": volatility}},
                               "dividend_rate": dividend_rate}}


def refused(model, reason):
    return f"Invalid value error: {reason}; in the {next(iter(model))} model for SOFR"


ALPHA = "alpha must be finite and from -0.05 to 5, got "
LAMBDA = "lambda must be finite and from 0 to 5, got "
SIGMA_RANGE = "Gaussian short-rate sigma must be finite and non-negative, got "
SIGMA_CAP = ("Gaussian short-rate sigma of {} looks off by a power of ten: a normal volatility is read as a decimal "
             "rate (0.01 is 100 bp a year) and is at most 0.5")
LOGNORMAL_CAP = ("Lognormal volatility of {} looks off by a power of ten: a lognormal (Black) volatility is read as a "
                 "decimal (0.2 is 20 % a year) and is at most 10")
LOGNORMAL = "Lognormal volatility must be finite and non-negative, got "
DIVIDEND = "dividend_rate must be finite and from -1 to 1 (a decimal yield: 0.02 is 2 % a year), got "


def callable_bond():
    bond = corvane.SteppedCouponBond(
        identifier="CB", start_date="2025-01-02", maturity_date="2030-01-02", notional=100.0, currency="USD",
        coupons=[{"Fixed": {"rate": 0.04}}], notional_percentages=[1.0],
        call_schedule=[{"start_date": "2026-01-02", "end_date": "2029-01-02", "strike": 100.0}])
    return corvane.Trade(bond, "2025-01-02", pricing_anchor={"OAS": 0.0})


def use_refusal(simulation=None, pricer=None):
    """The refusal of a context that builds `simulation`, or that values a callable bond
    under the lattice configuration `pricer`."""
    with pytest.raises(CorvaneError) as info:
        with market_data.context(simulations=[simulation] if simulation else [],
                                 pricer_configurations=[pricer] if pricer else []) as ctx:
            ctx.evaluate(callable_bond())
    return str(info.value)


# (model, the refusal before "; in the <Model> model for SOFR"): every parameter no
# valuation takes. The texts a rule of the valuation words give their numbers in plain
# decimals, up to 20 characters. The readers keep each; the simulation build and the
# bond pricer that read the model refuse it.
@pytest.mark.parametrize("model, reason", [
    (gaussian("HullWhite", math.nan, 0.01), ALPHA + "NaN"),
    (gaussian("HullWhite", -0.0500001, 0.01), ALPHA + "-0.0500001"),
    (gaussian("HullWhite", math.inf, 0.01), ALPHA + "inf"),
    (gaussian("HullWhite", 5.5, 0.01), ALPHA + "5.5"),
    (gaussian("HullWhite", 1e300, 0.01), ALPHA + "1e300"),
    (gaussian("Lgm", math.nan, 0.01), LAMBDA + "NaN"),
    (gaussian("Lgm", -1.0, 0.01), LAMBDA + "-1"),
    (gaussian("Lgm", 6.0, 0.01), LAMBDA + "6"),
    (gaussian("HullWhite", 0.03, math.nan), SIGMA_RANGE + "NaN"),
    (gaussian("HullWhite", 0.03, -0.01), SIGMA_RANGE + "-0.01"),
    (gaussian("HullWhite", 0.03, -1e-5), SIGMA_RANGE + "-0.00001"),
    (gaussian("Lgm", 0.03, -1e-19), SIGMA_RANGE + "-1e-19"),
    (gaussian("HullWhite", 0.03, -1e-300), SIGMA_RANGE + "-1e-300"),
    (gaussian("Lgm", 0.03, math.inf), SIGMA_RANGE + "inf"),
    (gaussian("HullWhite", 0.03, 5.0), SIGMA_CAP.format("5")),
    (gaussian("Lgm", 0.03, 0.9), SIGMA_CAP.format("0.9")),
    (brownian(100.0), LOGNORMAL_CAP.format("100")),
    (brownian(math.nan), LOGNORMAL + "NaN"),
    (brownian(math.inf), LOGNORMAL + "inf"),
    (brownian(-math.inf), LOGNORMAL + "-inf"),
    (brownian(-0.2), LOGNORMAL + "-0.2"),
    (brownian(-1e-7), LOGNORMAL + "-0.0000001"),
    (brownian(0.2, math.nan), DIVIDEND + "NaN"),
    (brownian(0.2, math.inf), DIVIDEND + "inf"),
    (brownian(0.2, -1.5), DIVIDEND + "-1.5"),
])
def test_model_parameters_outside_their_domain_are_kept_when_read_and_refused_where_used(model, reason):
    record = {**SIMULATION, "model": model}
    (listed,) = SimulationConfiguration.from_dict_list([record])
    for simulation in (SimulationConfiguration.from_dict(record), listed):
        assert repr(simulation.to_dict()["model"]) == repr(model)
        assert use_refusal(simulation=simulation).endswith(refused(model, reason))
    pricer = PricerConfiguration.from_dict({**model_entry(model), "instrument_type": "SteppedCouponBond",
                                            "pricer": {"TreeBased": {}}})
    assert repr(pricer.to_dict()["models"][0]["model"]) == repr(model)
    assert use_refusal(pricer=pricer).endswith(refused(model, reason))


@pytest.mark.parametrize("model, reason", [(gaussian("HullWhite", -0.1, 0.01), ALPHA + "-0.1"),
                                           (brownian(0.2, 1.5), DIVIDEND + "1.5")])
def test_model_parameters_read_from_json_files_are_kept_and_refused_where_used(tmp_path, model, reason):
    path = tmp_path / "configurations.json"
    path.write_text(json.dumps([{**SIMULATION, "model": model}]))
    (simulation,) = SimulationConfiguration.from_json(str(path))
    assert simulation.to_dict()["model"] == model
    assert use_refusal(simulation=simulation).endswith(refused(model, reason))
    path.write_text(json.dumps([model_entry(model)]))
    (pricer,) = PricerConfiguration.from_json(str(path))
    assert pricer.to_dict()["models"][0]["model"] == model


@pytest.mark.parametrize("model", [gaussian("HullWhite", -0.05, 0.0), gaussian("HullWhite", 0.0, 0.01),
                                   gaussian("HullWhite", -0.0, 0.01), gaussian("HullWhite", 1e-300, 0.01),
                                   gaussian("Lgm", 0.0, 0.5),
                                   gaussian("HullWhite", 5.0, -0.0), gaussian("Lgm", 5.0, 0.01),
                                   brownian(0.0, -1.0), brownian(10.0, 1.0)])
def test_model_parameters_at_the_edges_of_their_domain_are_kept_and_read_back(model):
    made = SimulationConfiguration.from_dict({**SIMULATION, "model": model})
    assert made.to_dict()["model"] == model
    assert SimulationConfiguration.from_dict(made.to_dict()).to_dict() == made.to_dict()
    (listed,) = SimulationConfiguration.from_dict_list([json.loads(repr(made)[len("SimulationConfiguration("):-1])])
    assert listed.to_dict() == made.to_dict()


@pytest.mark.parametrize("cls", [SimulationConfiguration, PricerConfiguration])
def test_help_gives_the_ranges_the_refusals_give(cls):
    for line in ("HullWhite alpha: float from -0.05 to 5", "Lgm lambda: float from 0 to 5",
                 "float from 0 to 0.5", "finite float from 0 to 10", "dividend_rate (BrownianMotion, optional): float from -1 to 1"):
        assert line in cls.__doc__, line


@pytest.mark.parametrize("obj, reason", [
    ({"horizon": "1Y"}, "missing field `market_index`"),
    ({"market_index": "SOFR", "model": HULL_WHITE}, "missing field `horizon`"),
    ({"market_index": "SOFR", "horizon": "1Y"}, "missing field `model`"),
    ({**SIMULATION, "n_paths": -1}, "SimulationConfiguration n_paths must be from 0 to 4294967296 (2**32), got -1"),
    ({**SIMULATION, "seed": 1.5}, "TypeError: "),
    ({**SIMULATION, "horizon": "ten years"}, "Period "),
    ({**SIMULATION, "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"volatility": 1}}}}},
     "unknown field `volatility`, expected `sigma`"),
])
def test_simulation_refusals(obj, reason):
    with pytest.raises(CorvaneError) as info:
        SimulationConfiguration.from_dict(obj)
    assert str(info.value).startswith("invalid simulation configuration: " + reason)


def test_simulation_list_forms_go_through_json_values():
    with pytest.raises(CorvaneError) as info:
        SimulationConfiguration.from_dict_list([{**SIMULATION, "comment": object()}])
    assert str(info.value).startswith("invalid simulation configuration: ")
    with pytest.raises(CorvaneError) as info:
        SimulationConfiguration.from_dict_list([["SOFR", HULL_WHITE]])
    assert str(info.value) == ("invalid simulation configuration: invalid length 4, expected struct "
                               "SimulationConfiguration with 7 elements")


@pytest.mark.parametrize("cls", [VolatilitySurfaceConfiguration, VolatilityCubeConfiguration, PricerConfiguration,
                                 SimulationConfiguration])
def test_classes_cannot_be_called(cls):
    with pytest.raises(TypeError):
        cls()
