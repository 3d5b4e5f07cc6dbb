"""Values that no valuation can use are kept by the trade's constructor and its dict
form, and refused where a valuation reads them, naming the class, the field, the
identifier and the range that help() gives; a bool, Python's or numpy's, is never read
as an amount, a rate or a count, while numpy's numbers are the numbers they hold; a path
count has one range wherever it is read."""
import inspect
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import corvane
from corvane import (CorvaneError, CsaTerms, FixingStore, FxStore, MarketIndex, Period, PricerConfiguration,
                     SimulationConfiguration, XvaConfig)
import market_data
from test_trade_fields import INSTRUMENTS

START, END = "2025-01-06", "2030-01-06"
CDS = (corvane.CreditDefaultSwap, dict(identifier="C", start_date=START, maturity_date=END, spread=0.01,
                                       currency="USD", credit_index=MarketIndex.credit("ACME"),
                                       discount_index="SOFR", recovery=0.4))
FUTURES = (corvane.RateFutures, dict(identifier="F", start_date="2025-03-19", end_date="2025-06-18",
                                     futures_price=96.5, market_index="SOFR"))
FX_OPTION = (corvane.FxOption, dict(identifier="O", expiry_date="2026-01-05", strike=1.1, option_type="Call",
                                    base_currency="EUR", quote_currency="USD"))
EQUITY_OPTION = (corvane.EquityOption, dict(identifier="E", market_index=MarketIndex.equity("ACME"),
                                            expiry_date="2026-01-05", strike=100.0, option_type="Call"))
STEPPED = (corvane.SteppedCouponBond, dict(identifier="B", start_date=START, maturity_date=END, notional=1e6,
                                           currency="USD", coupons=[corvane.Coupon.fixed(0.04)],
                                           notional_percentages=[1.0, 0.5]))
BOND = (corvane.FixedRateBond, dict(identifier="B", start_date=START, maturity_date=END, notional=1e6, rate=0.04,
                                    currency="USD"))


def help_text(cls, field):
    """The text help() gives a constructor parameter."""
    match = re.search(rf"^    {field} \([^)]*\): (.*)$", cls.__doc__, re.MULTILINE)
    assert match, f"{cls.__name__} documents no {field}"
    return match[1]


def refusal(instrument):
    error = market_data.valuation_refusal(instrument)
    assert isinstance(error, ValueError), error
    return str(error)


# (class and good arguments, field, refused value, the range help() and the refusal give)
RANGES = [
    (CDS, "recovery", -1.0, "in [0, 1)"),
    (CDS, "recovery", 1.0, "in [0, 1)"),
    (FUTURES, "futures_price", -1.0, ">= 0"),
    (FX_OPTION, "strike", 0.0, "> 0"),
    (FX_OPTION, "strike", -1.1, "> 0"),
    (EQUITY_OPTION, "strike", 0.0, "> 0"),
    (EQUITY_OPTION, "strike", -5.0, "> 0"),
    (STEPPED, "units", -100.0, "> 0"),
    (STEPPED, "units", 0.0, "> 0"),
    # A bond without principal has no price, yield or spread.
    (STEPPED, "notional", 0.0, "> 0"),
    (BOND, "notional", 0.0, "> 0"),
]


@pytest.mark.parametrize("made, field, value, allowed", RANGES)
def test_a_value_outside_its_range_is_kept_and_refused_where_valued(made, field, value, allowed):
    cls, arguments = made
    good = cls(**arguments)
    expected = (f"{cls.__name__} {field} must be {allowed}, got {value:g} "
                f"(identifier '{arguments['identifier']}')")
    for kept in (cls(**{**arguments, field: value}), cls.from_dict({**good.to_dict(), field: value})):
        assert number_of(kept.to_dict()[field]) == value
        assert refusal(kept).startswith(expected)
    assert f"float {allowed}" in help_text(cls, field)


@pytest.mark.parametrize("made, field, value", [
    (FX_OPTION, "strike", 1e-9),
    (EQUITY_OPTION, "strike", "ATM"),
    (EQUITY_OPTION, "strike", {"Relative": -5.0}),  # the level is known only with the market
    (FUTURES, "futures_price", 0.0),
    (CDS, "recovery", 0.0),
    (CDS, "recovery", None),
    (STEPPED, "units", 1.0),
])
def test_the_edges_of_each_range_are_taken(made, field, value):
    cls, arguments = made
    made_object = cls(**{**arguments, field: value})
    assert cls.from_dict(made_object.to_dict()).to_dict() == made_object.to_dict()


@pytest.mark.parametrize("percentages, reason", [
    ([-1.0], "Outstanding-notional percentages must be in (0, 1], got -1"),
    ([1.0, 0.0], "Outstanding-notional percentages must be in (0, 1], got 0"),
    ([1.0, 1.5], "Outstanding-notional percentages must be in (0, 1], got 1.5"),
    ([0.5, 0.25], "The first outstanding-notional percentage must be 1.0"),
    ([1.0, 0.5, 0.75], "Outstanding-notional percentages must be non-increasing"),
])
def test_stepped_bond_percentages_are_held_to_the_bonds_rule_where_valued(percentages, reason):
    cls, arguments = STEPPED
    expected = "SteppedCouponBond notional_percentages refused (identifier 'B'): " + reason
    assert refusal(cls(**{**arguments, "notional_percentages": percentages})) == expected
    form = {**cls(**arguments).to_dict(), "notional_percentages": percentages}
    assert refusal(cls.from_dict(form)) == expected
    assert "in (0, 1]" in help_text(cls, "notional_percentages")


@pytest.mark.parametrize("made, field", [
    ((corvane.Swap, dict(identifier="S", start_date=START, maturity_date=END, notional=1e6, fixed_rate=0.03,
                         currency="USD", market_index="SOFR")), "notional"),
    ((corvane.Swap, dict(identifier="S", start_date=START, maturity_date=END, notional=1e6, fixed_rate=0.03,
                         currency="USD", market_index="SOFR")), "fixed_rate"),
    (FUTURES, "futures_price"),
    (CDS, "recovery"),
    (BOND, "notional"),
    (FX_OPTION, "strike"),
])
@pytest.mark.parametrize("flag", [True, False])
def test_a_bool_is_no_amount_or_rate_of_a_trade(made, field, flag):
    cls, arguments = made
    expected = f"{cls.__name__} {field} takes a number, got bool {flag} (identifier '{arguments['identifier']}')"
    for make in (lambda: cls(**{**arguments, field: flag}),
                 lambda: cls.from_dict({**cls(**arguments).to_dict(), field: flag})):
        with pytest.raises(TypeError) as info:
            make()
        assert str(info.value) == expected


CSA = dict(collateral_index="SOFR", collateral_currency="USD", credit_spread=0.01, recovery=0.4)


def number_fields(cls):
    """The fields help() gives as a float: every number argument of the class."""
    return re.findall(r"^ +(\w+) \([^)]*\): float\b", cls.__doc__, re.MULTILINE)


def remade(sample):
    """A sample's class, a maker of it with some fields replaced, and its dict form."""
    cls, form = type(sample), sample.to_dict()
    arguments = {key: form[key] for key in inspect.signature(cls).parameters if key in form}
    return cls, lambda **fields: cls(**{**arguments, **fields}), lambda made: made.to_dict()


def equity_model(dividend_rate=0.02):
    return {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": dividend_rate}}


def stored_rate(rate):
    store = FxStore()
    store.add("EUR", "USD", rate)
    return store


# Per class with number fields: the class, a maker taking fields by name, and the
# fields' values as the object holds them.
MAKERS = {
    **{name: remade(make()) for name, (_, make, _) in INSTRUMENTS.items()},
    "CsaTerms": remade(CsaTerms(**CSA)),
    "Trade": (corvane.Trade, lambda **fields: corvane.Trade(corvane.FixedRateBond(**BOND[1]), START,
                                                            **{"notional": 5e5, **fields}),
              lambda made: made.to_dict()),
    "FxStore": (FxStore, lambda rate=1.1: stored_rate(rate), lambda made: {"rate": made.rate("EUR", "USD")}),
    # A model's numbers, in the model of a simulation and of a pricer.
    "SimulationConfiguration": (SimulationConfiguration, lambda **fields: SimulationConfiguration.from_dict({
        "market_index": {"Equity": "ACME"}, "horizon": "1Y", "model": equity_model(**fields)}),
        lambda made: made.to_dict()["model"]["BrownianMotion"]),
    "PricerConfiguration": (PricerConfiguration, lambda **fields: PricerConfiguration.from_dict({
        "instrument_type": "EquityEuropeanOption", "pricer": "BlackClosedForm",
        "models": [{"market_index": {"Equity": "ACME"}, "model": equity_model(**fields)}]}),
        lambda made: made.to_dict()["models"][0]["model"]["BrownianMotion"]),
    # The models' numbers sit in the entries of its lists; it has no dict form to read back.
    "XvaConfig": (XvaConfig, lambda **fields: XvaConfig.from_dict({
        **XVA_CONFIG, "model_configs": [{**XVA_CONFIG["model_configs"][0], **{k: v for k, v in fields.items()
                                                                            if k == "lambda"}}],
        "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.2,
                        **{k: v for k, v in fields.items() if k != "lambda"}}]}), None),
}
SWEEP = [(name, field) for name, (cls, _, _) in MAKERS.items() for field in number_fields(cls)]


def test_every_class_with_number_fields_is_swept():
    assert {name for name in corvane.__all__ if number_fields(getattr(corvane, name))} <= MAKERS.keys()


@pytest.mark.parametrize("name, field", SWEEP)
@pytest.mark.parametrize("flag", [True, np.bool_(True), np.bool_(False)], ids=["True", "np.True_", "np.False_"])
def test_a_truth_value_of_any_type_is_no_number_in_any_field(name, field, flag):
    # A constructor's TypeError, or a record's refusal of the value's type.
    _, make, _ = MAKERS[name]
    with pytest.raises((TypeError, CorvaneError), match=rf"got bool( {bool(flag)})?\b|'(numpy\.)?bool' object"):
        make(**{field: flag})


def number_of(value):
    return value["Absolute"] if isinstance(value, dict) else value


# A value for each optional field the samples leave unset.
UNSET_IN_SAMPLE = {("Swap", "spread"): 0.001, ("BasisSwap", "receive_spread"): 0.001,
                   ("CreditDefaultSwap", "recovery"): 0.4, ("RateFutures", "contract_size"): 1e6,
                   ("FxForward", "forward_points"): 0.01, ("FixFloatCrossCurrencySwap", "spread"): 0.001}


@pytest.mark.parametrize("name, field", SWEEP)
def test_numpy_numbers_are_read_as_the_numbers_they_hold(name, field):
    _, make, form = MAKERS[name]
    if form is None:
        for value in (np.float32(0.25), np.float64(0.25)):
            make(**{field: value})
        return
    good = number_of(form(make())[field])
    if good is None:
        good = UNSET_IN_SAMPLE[name, field]
    given = [np.float32(good), np.float64(good)] + ([np.int64(good)] if float(good).is_integer() else [])
    for value in given:
        assert number_of(form(make(**{field: value}))[field]) == float(value), value


@pytest.mark.parametrize("make", [
    lambda flag: CsaTerms(**{**CSA, "credit_spread": flag}),
    lambda flag: CsaTerms(**{**CSA, "recovery": flag}),
    lambda flag: corvane.Trade(corvane.FixedRateBond(**BOND[1]), START, notional=flag),
    lambda flag: Period(flag, "Months"),
    lambda flag: corvane.Coupon.fixed(flag),
    lambda flag: corvane.SteppedCouponBond(**{**STEPPED[1], "notional_percentages": [flag]}),
    lambda flag: corvane.Scenario("SOFR", flag),
    lambda flag: FixingStore().add("SOFR", START, flag),
])
@pytest.mark.parametrize("flag", [True, False, np.bool_(True)], ids=["True", "False", "np.True_"])
def test_a_bool_is_refused_where_a_number_is_asked(make, flag):
    with pytest.raises(TypeError, match=rf"(\w+ takes (a number|an integer), got bool {bool(flag)}|"
                                        r"argument '\w+': expected a number, got bool)"):
        make(flag)


XVA_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                 "parameter_source": {"Fixed": {"sigma": 0.01}}}],
              "n_paths": 64, "seed": 7, "frequency": "Quarterly"}


@pytest.mark.parametrize("read, message", [
    (lambda flag: CsaTerms.from_dict({**CSA, "credit_spread": flag}),
     "object is not an instance of 'float' (field `credit_spread`)"),
    (lambda flag: XvaConfig.from_dict({**XVA_CONFIG, "fx_configs": [{"foreign_currency": "EUR", "fx_vol": flag}]}),
     "object is not an instance of 'float' (field `fx_configs[0].fx_vol`)"),
    (lambda flag: XvaConfig.from_dict({**XVA_CONFIG, "n_paths": flag}),
     "object is not an instance of 'int' (field `n_paths`)"),
    (lambda flag: SimulationConfiguration.from_dict({**SIMULATION, "n_paths": flag}),
     "object is not an instance of 'int' (field `n_paths`)"),
    (lambda flag: corvane.QuoteStore.from_dict({"reference_date": START, "quotes": [
        {"identifier": "OIS_USD_SOFR_1Y", "mid": flag}]}), "object is not an instance of 'float'"),
])
@pytest.mark.parametrize("flag", [True, np.bool_(True)], ids=["True", "np.True_"])
def test_a_bool_is_no_number_of_a_record(read, message, flag):
    with pytest.raises(CorvaneError, match=r"unexpected type: '(numpy\.)?bool' " + re.escape(message)):
        read(flag)


HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
SIMULATION = {"market_index": "SOFR", "model": HULL_WHITE, "horizon": "1Y"}
XVA_RANGE = "XvaConfig n_paths must be from 1 to 4294967296 (2**32), got "
SIMULATION_RANGE = "SimulationConfiguration n_paths must be from 0 to 4294967296 (2**32), got "


def xva_run(n_paths):
    """An XvaConfig of `n_paths` read and, when it reads, built into an engine by a run."""
    config = XvaConfig.from_dict({**XVA_CONFIG, "n_paths": n_paths})
    with market_data.context() as ctx:
        ctx.run_xva(config, [])


# Every path count where a configuration is made, from each source: (reader, the range's
# refusal, whether 0 is taken, the refusal of an int beyond 64 bits). The list form turns
# the value into JSON first, where such an int is out of range before any field is read.
# An XvaConfig keeps any count that fits its field; its run holds it to the range.
COUNT_READERS = [
    ("XvaConfig run", xva_run, XVA_RANGE, False, XVA_RANGE + "18446744073709551616 (field `n_paths`)"),
    ("SimulationConfiguration.from_dict", lambda n: SimulationConfiguration.from_dict({**SIMULATION, "n_paths": n}),
     SIMULATION_RANGE, True, SIMULATION_RANGE + "18446744073709551616 (field `n_paths`)"),
    ("SimulationConfiguration.from_dict_list",
     lambda n: SimulationConfiguration.from_dict_list([{**SIMULATION, "n_paths": n}]), SIMULATION_RANGE, True,
     "JSON number out of range (field `[0].n_paths`)"),
    ("SimulationConfiguration.from_json", lambda n: simulation_from_json(n), SIMULATION_RANGE, True,
     "expected usize"),
]
COUNTS = [-1, 0, 1, 2 ** 32, 2 ** 32 + 1, 2 ** 63, 2 ** 64]


def simulation_from_json(n_paths):
    """SimulationConfiguration.from_json of SIMULATION with `n_paths`."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "simulation.json")
        with open(path, "w") as file:
            json.dump({**SIMULATION, "n_paths": n_paths}, file)
        return SimulationConfiguration.from_json(path)


@pytest.mark.parametrize("label, read, range_text, zero_taken, too_large", COUNT_READERS,
                         ids=[r[0] for r in COUNT_READERS])
@pytest.mark.parametrize("count", COUNTS, ids=[str(c) for c in COUNTS])
def test_a_path_count_is_held_to_its_one_range_where_made(label, read, range_text, zero_taken, too_large, count):
    if 1 <= count <= 2 ** 32 or (count == 0 and zero_taken):
        read(count)
        return
    with pytest.raises(CorvaneError) as info:
        read(count)
    assert (too_large if count >= 2 ** 64 else range_text + str(count)) in str(info.value)


def test_a_simulation_too_large_to_keep_is_refused_before_its_paths():
    largest = SimulationConfiguration.from_dict({**SIMULATION, "n_paths": 2 ** 32})
    with pytest.raises(CorvaneError, match=re.escape(
            "Simulation for SOFR would keep 4294967296 paths x 12 dates, about 1900544 MiB, more than the 1024 MiB "
            "(2**30 bytes) a simulation may take; lower n_paths or the horizon")):
        with market_data.context(simulations=[largest]):
            pass


# The most paths of one date the bound takes: each path 112 bytes (two lists of 24 bytes
# and the two smallest blocks, of 32).
PATHS_AT_BOUND = 2 ** 30 // 112


def test_a_simulation_at_its_bound_is_built_within_3_gb_and_one_path_more_is_refused_at_once():
    body = f"""
import json, resource, time
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
import corvane, market_data
form = {{**{SIMULATION!r}, "horizon": "1M", "frequency": "Monthly"}}
out = []
for n in ({PATHS_AT_BOUND + 1}, {PATHS_AT_BOUND}):
    start = time.monotonic()
    try:
        with market_data.context(simulations=[corvane.SimulationConfiguration.from_dict({{**form, "n_paths": n}})]):
            out.append([None, time.monotonic() - start])
    except corvane.CorvaneError as error:
        out.append([str(error), time.monotonic() - start])
print(json.dumps(out))
"""
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run([sys.executable, "-c", body], cwd=here, capture_output=True, text=True, timeout=600,
                          env={**os.environ, "PYTHONPATH": here})
    assert done.returncode == 0, done.stderr[-2000:]
    (refusal, refused_in), (built, _) = json.loads(done.stdout)
    assert refusal.endswith(f"Simulation for SOFR would keep {PATHS_AT_BOUND + 1} paths x 1 dates, about 1024 MiB, more "
                       "than the 1024 MiB (2**30 bytes) a simulation may take; lower n_paths or the horizon")
    assert refused_in < 5.0 and built is None


# The largest XVA run the working-memory bound lets one worker take: one netting set of
# 20-year SOFR swaps on a monthly grid, each counted at about 0.943 MB (4341 swaps:
# 4095 MB), and the smallest refused, one swap more.
SWAPS_AT_XVA_BOUND = 4341


def test_the_largest_xva_run_the_bound_allows_fits_its_estimate_and_one_swap_more_is_refused_at_once():
    body = f"""
import json, os, resource, time
os.sched_setaffinity(0, {{min(os.sched_getaffinity(0))}})  # one worker
resource.setrlimit(resource.RLIMIT_AS, (5 << 30, 5 << 30))  # the bound and the process around it
from corvane import CorvaneError, CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


config = XvaConfig.from_dict({{"model_configs": [{{"market_index": "SOFR", "lambda": 0.03,
                              "parameter_source": {{"Fixed": {{"sigma": 0.01}}}}}}], "n_paths": 8, "seed": 7,
                              "frequency": "Monthly"}})
out = []
with context(simulations=[]) as ctx:
    for n in ({SWAPS_AT_XVA_BOUND + 1}, {SWAPS_AT_XVA_BOUND}):
        trades = [Trade(Swap(f"S{{k}}", "2025-01-06", "2045-01-06", 1e6, 0.035, "USD", "SOFR"), "2025-01-02")
                  for k in range(n)]
        before, start = rss(), time.monotonic()
        try:
            ctx.run_xva(config, [NettingSet("big", trades, CsaTerms("SOFR", "USD", 0.01, 0.4))])
            refusal = None
        except CorvaneError as error:
            refusal = str(error)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        out.append([refusal, time.monotonic() - start, peak - before])
print(json.dumps(out))
"""
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run([sys.executable, "-c", body], cwd=here, capture_output=True, text=True, timeout=600,
                          env={**os.environ, "PYTHONPATH": here})
    assert done.returncode == 0, done.stderr[-2000:]
    (refusal, refused_in, _), (ran, _, grown) = json.loads(done.stdout)
    needed = re.fullmatch(r"Invalid value error: Netting set 'big' needs about (\d+) MB of working memory with 1 "
                          r"worker, above the bound of 4096 MB; split it into smaller netting sets or use a coarser "
                          r"frequency \(a worker works on one netting set at a time, so only the largest counts\)",
                          refusal)
    assert needed and refused_in < 10.0, refusal
    # The estimate grows with the swaps alike: the largest allowed run's is at most 4096 MB.
    estimate = int(needed.group(1)) * SWAPS_AT_XVA_BOUND / (SWAPS_AT_XVA_BOUND + 1)
    assert ran is None and 4090 <= estimate <= 4096
    # What the run took at its peak, the trades' conversion included, stays below the
    # estimate, which counts more than a run keeps: a third to a half of it is taken.
    assert estimate / 3 < grown / 2 ** 20 < estimate / 1.5, grown / 2 ** 20


def test_the_path_count_range_is_in_help():
    assert "int from 1 to 2**32" in XvaConfig.__doc__
    assert "n_paths is an int from 0 to 2**32" in SimulationConfiguration.__doc__


def test_the_seed_is_an_integer_never_a_truth_value():
    assert "seed=1" in repr(XvaConfig.from_dict({**XVA_CONFIG, "seed": 1}))
    with pytest.raises(CorvaneError, match=r"^invalid xva config: unexpected type: 'bool' object is not an instance "
                                           r"of 'int' \(field `seed`\)$"):
        XvaConfig.from_dict({**XVA_CONFIG, "seed": True})


def fourier(grid):
    return {"instrument_type": "SteppedCouponBond", "pricer": {"BackwardFourierEvolution": grid}}


@pytest.mark.parametrize("configuration, message", [
    (fourier({"fourier_grid": {"standard_deviations": math.nan}}),
     "Fourier grid standard_deviations must be finite and positive, got NaN"),
    (fourier({"fourier_grid": {"standard_deviations": math.inf}}),
     "Fourier grid standard_deviations must be finite and positive, got inf"),
    (fourier({"fourier_grid": {"standard_deviations": -5.0}}),
     "Fourier grid standard_deviations must be finite and positive, got -5"),
    (fourier({"fourier_grid": {"standard_deviations": 0.0}}),
     "Fourier grid standard_deviations must be finite and positive, got 0"),
    (fourier({"fourier_grid": {"points": 0}}), "Fourier grid points must be a power of two and at least 8, got 0"),
    (fourier({"time_grid": {"max_steps": 0}}), "Time-grid steps_per_year and max_steps must be positive: max_steps is 0"),
    ({"instrument_type": "SteppedCouponBond", "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 0}}}},
     "Time-grid steps_per_year and max_steps must be positive: steps_per_year is 0"),
])
def test_a_pricer_grid_outside_its_range_is_kept_and_refused_by_the_context(configuration, message):
    for read in (PricerConfiguration.from_dict(configuration), PricerConfiguration.from_dict_list([configuration])[0]):
        context = market_data.context(pricer_configurations=[read])
        with pytest.raises(CorvaneError, match="^validating pricer configuration for SteppedCouponBond: .*" +
                           re.escape(message)):
            context.initialize()


@pytest.mark.parametrize("index, value", [
    (MarketIndex.equity("ACME"), -1.0),
    (MarketIndex.equity("ACME"), 0.0),
    (MarketIndex.fx_pair("EUR", "USD"), -1.1),
])
def test_a_price_fixing_at_or_below_zero_is_kept_by_the_store(index, value):
    added = FixingStore()
    added.add(index, "2025-01-02", value)
    for store in (added, FixingStore.from_dict({"values": {str(index): {"2025-01-02": value}}})):
        assert store.fixing(index, "2025-01-02") == value


def test_a_rate_fixing_may_be_negative():
    store = FixingStore()
    store.add("ESTR", "2025-01-02", -0.005)
    assert store.fixing("ESTR", "2025-01-02") == -0.005


@pytest.mark.parametrize("made", [BOND, STEPPED])
def test_a_bonds_trade_notional_is_held_to_the_face_amount_rule(made):
    cls, arguments = made
    with pytest.raises(ValueError) as info:
        corvane.Trade(cls(**arguments), "2025-01-02", notional=0.0)
    assert str(info.value) == (f"Trade notional must be > 0 for a bond, got 0 on the Trade of {cls.__name__} 'B'; "
                               "a bond without principal has no price, yield or spread")
    assert corvane.Trade(cls(**arguments), "2025-01-02", notional=5e5).notional == 5e5


def test_other_trades_take_a_zero_notional():
    swap = corvane.Swap("S", START, END, 0.0, 0.03, "USD", "SOFR")
    assert corvane.Trade(swap, "2025-01-02", notional=0.0).notional == 0.0
