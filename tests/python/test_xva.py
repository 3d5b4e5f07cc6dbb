"""CsaTerms, NettingSet, XvaConfig, XvaResult and ExposureProfile, and
PricingContext.run_xva over netting sets of swaps."""
import abc
import functools
import gc
import json
import math
import os
import re
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import corvane
from corvane import (CapFloor, CorvaneError, CsaTerms, Currency, CurveConfiguration, MarketIndex, NettingSet,
                     PricingContext, Swap, Trade, XvaConfig, ZeroRateTermStructure, TenorBasedZeroRateTermStructure)
import market_data
from explore_market import OIS, context, quote_store

CSA = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4}
CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
          "n_paths": 64, "seed": 7, "frequency": "Quarterly"}


def swap(identifier="S1", cls=Swap):
    return cls(identifier, "2025-01-06", "2028-01-06", 1e6, 0.036, "USD", "SOFR")


def trade(instrument=None):
    return Trade(instrument if instrument is not None else swap(), "2025-01-02", "PayShort")


def curve(n):
    dates = [f"{2026 + i}-01-02" for i in range(n)]
    return ZeroRateTermStructure("2025-01-02", dates, [0.01] * n)


# ---- CsaTerms -----------------------------------------------------------------------------

def test_csa_terms_defaults():
    terms = CsaTerms("SOFR", "USD", 0.01, 0.4)
    assert (terms.funding_spread, terms.variation_margin) == (0.0, False)
    assert (terms.counterparty_threshold, terms.own_threshold, terms.minimum_transfer_amount) == (0.0, 0.0, 0.0)
    assert terms.credit_index is None and terms.funding_index is None and terms.funding_spread_curve is None
    assert terms.collateral_index == MarketIndex.SOFR and terms.collateral_currency is Currency.USD
    assert repr(terms) == ("CsaTerms(collateral_index=SOFR, collateral_currency=USD, credit_spread=0.01, "
                           "recovery=0.4, funding_spread=0)")


def test_csa_terms_keeps_every_argument():
    # A negative funding spread (funding below the discount curve) is a real case.
    terms = CsaTerms({"Collateral": ["EUR", "USD"]}, Currency.EUR, 0.0, 0.0, -2e-3, {"Credit": "ACME"}, None,
                     None, variation_margin=True, counterparty_threshold=1e6, own_threshold=0.0,
                     minimum_transfer_amount=-0.0)
    assert terms.credit_spread == 0.0 and terms.recovery == 0.0 and terms.funding_spread == -0.002
    assert terms.variation_margin is True and terms.counterparty_threshold == 1e6
    assert terms.credit_index == MarketIndex.credit("ACME")
    assert repr(terms) == ("CsaTerms(collateral_index=Collateral(EUR, USD), collateral_currency=EUR, "
                           "credit_spread=0, recovery=0, funding_spread=-0.002)")


@pytest.mark.parametrize("kwargs, text", [
    ({"funding_index": "ESTR", "funding_spread_curve": curve(2)}, "funding_index=ESTR)"),
    ({"funding_spread_curve": curve(5), "funding_spread": 1.0}, "funding_spread_curve=[5 pillars])"),
    ({"funding_spread": 0.25}, "funding_spread=0.25)"),
])
def test_csa_terms_funding_item(kwargs, text):
    assert repr(CsaTerms("SOFR", "USD", 0.01, 0.4, **kwargs)).endswith(", " + text)


def test_funding_spread_curve_comes_back_as_dated_curve():
    tenor_based = TenorBasedZeroRateTermStructure("2025-01-02", ["1Y", "2Y"], [0.01, 0.02])
    terms = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread_curve=tenor_based)
    returned = terms.funding_spread_curve
    assert type(returned) is ZeroRateTermStructure and returned is not terms.funding_spread_curve
    assert returned.zero_rate("2026-06-02") == pytest.approx(tenor_based.zero_rate("2026-06-02"))


@pytest.mark.parametrize("kwargs, error, message", [
    ({"counterparty_threshold": -1.0}, CorvaneError,
     "Invalid value error: CSA counterparty_threshold must be finite and non-negative"),
    ({"own_threshold": math.inf, "minimum_transfer_amount": math.nan}, CorvaneError,
     "Invalid value error: CSA own_threshold must be finite and non-negative"),
    ({"minimum_transfer_amount": math.nan}, CorvaneError,
     "Invalid value error: CSA minimum_transfer_amount must be finite and non-negative"),
    *[({"credit_spread": value}, CorvaneError,
       "Invalid value error: CSA credit_spread must be within [0, 1] (a decimal rate: 0.01 is 100 bp)")
      for value in (math.nan, math.inf, -math.inf, -1e-4, 1e308, 150.0)],
    *[({"recovery": value}, CorvaneError, "Invalid value error: CSA recovery must be finite, at least 0 and below 1")
      for value in (math.nan, math.inf, 1.0, 1.5, -0.1)],
    *[({"funding_spread": value}, CorvaneError,
       "Invalid value error: CSA funding_spread must be within [-1, 1] (a decimal rate: 0.01 is 100 bp)")
      for value in (math.nan, math.inf, -math.inf, 1e308, -2.0)],
    ({"collateral_index": 3, "counterparty_threshold": -1.0}, CorvaneError,
     "invalid market index: expected a MarketIndex, string, or native tagged dict, got int"),
    ({"collateral_index": 3, "funding_spread_curve": 3}, CorvaneError, "invalid zero-rate curve: "),
    ({"collateral_currency": None}, CorvaneError, "invalid currency: expected a currency enum or string, got "),
    ({"funding_spread": None}, TypeError, "while processing 'funding_spread'"),
    ({"counterparty_threshold": None}, TypeError, "while processing 'counterparty_threshold'"),
    ({"variation_margin": 1}, TypeError, "while processing 'variation_margin'"),
])
def test_csa_terms_refusals(kwargs, error, message):
    arguments = {**CSA, **kwargs}
    with pytest.raises(error) as raised:
        CsaTerms(**arguments)
    text = str(raised.value) if error is CorvaneError else raised.value.__notes__[0]
    assert text.startswith(message)


def test_csa_terms_from_dict_and_json(tmp_path):
    terms = CsaTerms.from_dict({**CSA, "credit_index": MarketIndex.credit("ACME"), "funding_spread_curve": curve(3)})
    assert terms.credit_index == MarketIndex.credit("ACME")
    assert repr(terms).endswith("funding_spread_curve=[3 pillars])")
    with pytest.raises(CorvaneError, match=r"^Invalid value error: CSA minimum_transfer_amount must be finite"):
        CsaTerms.from_dict({**CSA, "minimum_transfer_amount": -5.0})
    with pytest.raises(CorvaneError, match=r"^Invalid value error: CSA recovery must be finite, at least 0"):
        CsaTerms.from_dict({**CSA, "recovery": 1.0})
    with pytest.raises(CorvaneError, match=r"^invalid csa terms: missing field `recovery`"):
        CsaTerms.from_dict({k: v for k, v in CSA.items() if k != "recovery"})
    path = tmp_path / "csa.json"
    path.write_text(json.dumps(CSA))
    assert repr(CsaTerms.from_json(str(path))) == repr(CsaTerms(**CSA))
    path.write_text(json.dumps([CSA, CSA]))
    with pytest.raises(CorvaneError, match=re.escape(f"invalid csa terms in '{path}': ")):
        CsaTerms.from_json(str(path))
    with pytest.raises(CorvaneError, match=re.escape(f"cannot read csa terms file '{tmp_path}/missing.json': ")):
        CsaTerms.from_json(str(tmp_path / "missing.json"))
    with pytest.raises(CorvaneError, match=re.escape(f"invalid csa terms in '{path}': ")):
        CsaTerms.from_json(path)


def test_csa_terms_is_final():
    with pytest.raises(TypeError):
        type("Sub", (CsaTerms,), {})


# Stored terms load whatever their margin switch: a desk turns margin off to compare
# exposures and keeps the contractual amounts, which apply only with margin on.
AMOUNTS = {"counterparty_threshold": 1e6, "own_threshold": 5e5, "minimum_transfer_amount": 5e4}


@pytest.mark.parametrize("record", [
    {**CSA, **AMOUNTS},
    {**CSA, **AMOUNTS, "variation_margin": False},
    {**CSA, "minimum_transfer_amount": 5e4},
    {**CSA, **AMOUNTS, "variation_margin": True},
])
@pytest.mark.parametrize("load", [
    lambda record, path: CsaTerms(**record),
    lambda record, path: CsaTerms.from_dict(record),
    lambda record, path: CsaTerms.from_dict(json.loads(json.dumps(record))),
    lambda record, path: (path.write_text(json.dumps(record)), CsaTerms.from_json(str(path)))[1],
], ids=["constructor", "from_dict", "json value", "from_json"])
def test_stored_csa_terms_load_and_write_back(record, load, tmp_path):
    terms = load(record, tmp_path / "csa.json")
    written = terms.to_dict()
    for key, value in record.items():
        assert written[key] == value, key
    assert CsaTerms.from_dict(json.loads(json.dumps(written))).to_dict() == written


def test_csa_amounts_apply_only_with_margin(xva_context):
    sets = lambda csa: [NettingSet("a", [Trade(Swap("S", "2025-01-06", "2030-01-06", 1e7, 0.036, "USD", "SOFR"),
                                                "2025-01-02", "PayShort")], csa)]
    config = XvaConfig.from_dict(CONFIG)
    run = lambda **terms: xva_context.run_xva(config, sets(CsaTerms(**CSA, **terms))).xva_values
    plain = run()
    assert run(**AMOUNTS).equals(plain)
    assert not run(variation_margin=True, **AMOUNTS).equals(run(variation_margin=True))


# ---- NettingSet ---------------------------------------------------------------------------

def test_netting_set_forms():
    csa = CsaTerms(**CSA)
    empty = NettingSet("clientA", [], csa)
    assert len(empty) == 0 and empty.name == "clientA"
    assert repr(empty) == "NettingSet(name='clientA', trades=0)"
    generated = NettingSet(name="it's", trades=(trade() for _ in range(2)), csa=csa)
    assert len(generated) == 2 and repr(generated) == "NettingSet(name='it's', trades=2)"


def cap_floor():
    return CapFloor("C1", "2025-01-06", "2028-01-06", 0.04, 1e6, "USD", "SOFR", "Cap")


@pytest.mark.parametrize("trades, csa, error, message", [
    (lambda: swap(), CSA, TypeError, "'corvane.Swap' object is not iterable"),
    (lambda: [trade(), swap("S2")], CSA, TypeError,
     "Netting set 'clientA', trade 'S2': NettingSet requires Trade objects, not bare instruments"),
    (lambda: [trade(), 7], CSA, TypeError,
     "Netting set 'clientA', trade 2: NettingSet requires Trade objects, not bare instruments"),
    (lambda: [trade(cap_floor())], CSA, CorvaneError,
     "Netting set 'clientA', trade 'C1': unsupported instrument type in netting set: a Trade of CapFloor 'C1'; a "
     "netting set takes Trades of Swap, CrossCurrencySwap, BasisSwap, FixFloatCrossCurrencySwap, FixedRateBond, "
     "FloatingRateNote and FixedRateDeposit (value the others with PricingContext.evaluate)"),
    (lambda: [], None, TypeError, None),
])
def test_netting_set_refusals(trades, csa, error, message):
    terms = CsaTerms(**csa) if csa else CSA  # a dict is no CsaTerms
    with pytest.raises(error) as raised:
        NettingSet("clientA", trades(), terms)
    if message is not None:
        assert str(raised.value) == message
    else:
        assert raised.value.__notes__ == ["while processing 'csa'"]


def book_form():
    """A set's JSON form of three swaps IRS-1 to IRS-3."""
    trades = [trade(swap(f"IRS-{n}")) for n in (1, 2, 3)]
    return json.loads(json.dumps(NettingSet("BOOK-7", trades, CsaTerms(**CSA)).to_dict()))


def set_maturity(form, value):
    form["trades"][2]["instrument"]["Swap"]["maturity_date"] = value


def name_with_nul(form):
    form["trades"][2]["instrument"]["Swap"]["identifier"] = "IRS\x003"
    set_maturity(form, "2030-02-30")


def drop_identifier(form):
    del form["trades"][2]["instrument"]["Swap"]["identifier"]


@pytest.mark.parametrize("change, error, message, notes", [
    (lambda form: set_maturity(form, "2030-02-30"), CorvaneError,
     "Netting set 'BOOK-7', trade 'IRS-3': Swap 'IRS-3', field 'maturity_date': Date parsing error: input is out of "
     "range in '2030-02-30'",
     ["while processing 'maturity_date'"]),
    (name_with_nul, CorvaneError,
     "Netting set 'BOOK-7', trade 'IRS\\x003': Swap 'IRS\\x003', field 'maturity_date': Date parsing error: input "
     "is out of range in '2030-02-30'",
     ["while processing 'maturity_date'"]),
    (drop_identifier, TypeError,
     "Netting set 'BOOK-7', trade 3: Swap.__new__() missing 1 required positional argument: 'identifier'", None),
    (lambda form: form["csa"].update(counterparty_threshold=math.nan), CorvaneError,
     "Netting set 'BOOK-7': Invalid value error: CSA counterparty_threshold must be finite and non-negative", None),
    (lambda form: form["csa"].update(own_threshold=-1.0), CorvaneError,
     "Netting set 'BOOK-7': Invalid value error: CSA own_threshold must be finite and non-negative", None),
])
def test_a_refusal_inside_a_sets_form_names_the_set_and_the_trade(change, error, message, notes):
    form = book_form()
    change(form)
    with pytest.raises(error) as raised:
        NettingSet.from_dict(form)
    assert str(raised.value) == message
    assert getattr(raised.value, "__notes__", None) == notes


def test_netting_set_in_a_reference_cycle_is_collected():
    collected = []

    class Tracked(Trade):
        def __del__(self):
            collected.append(True)

    held = Tracked(swap(), "2025-01-02", "PayShort")
    held.netting_set = NettingSet("clientA", [held], CsaTerms(**CSA))
    del held
    gc.collect()
    assert collected == [True]


# ---- XvaConfig -----------------------------------------------------------------------------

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


@pytest.mark.parametrize("model, reason", [
    ({"lambda": math.nan}, "LgmModelConfig lambda must be finite and from 0 to 5, got NaN"),
    ({"lambda": -0.03}, "LgmModelConfig lambda must be finite and from 0 to 5, got -0.03"),
    ({"parameter_source": {"Fixed": {"sigma": -0.01}}},
     "Gaussian short-rate sigma must be finite and non-negative, got -0.01"),
    ({"parameter_source": {"Fixed": {"sigma": 5.0}}}, "Gaussian short-rate sigma of 5 looks off by a power of ten"),
])
def test_xva_model_parameters_outside_their_domain_are_refused_when_read(model, reason):
    entry = {**CONFIG["model_configs"][0], **model}
    with pytest.raises(CorvaneError) as info:
        XvaConfig.from_dict({**CONFIG, "model_configs": [entry]})
    assert str(info.value).startswith("invalid xva config: Invalid value error: " + reason)


@pytest.mark.parametrize("change, reason", [
    ({"n_paths": -1}, "OverflowError: can't convert negative int to unsigned (field `n_paths`)"),
    ({"seed": -1}, "OverflowError: can't convert negative int to unsigned (field `seed`)"),
    ({"seed": 2 ** 64}, "OverflowError: int too big to convert (field `seed`)"),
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
     "TypeError: must be real number, not str (field `model_configs[0].parameter_source.sigma`)"),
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
def test_xva_fx_models_outside_their_domain_are_refused_when_read(fx, reason, tmp_path):
    config = {**CONFIG, "fx_configs": [{"foreign_currency": "EUR", **fx}]}
    with pytest.raises(CorvaneError) as info:
        XvaConfig.from_dict(config)
    assert str(info.value) == ("invalid xva config: Invalid value error: FX model for EUR: " + reason +
                               " (field `fx_configs[0]`)")
    if all(math.isfinite(value) for value in fx.values()):
        path = tmp_path / "xva.json"
        path.write_text(json.dumps(config))
        with pytest.raises(CorvaneError, match=re.escape("FX model for EUR: " + reason)):
            XvaConfig.from_json(str(path))
    assert repr(XvaConfig.from_dict({**config, "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 10.0,
                                                               "rho": -1.0}]})).startswith("XvaConfig(")


@pytest.mark.parametrize("change, reason", [
    ({"fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.9},
                     {"foreign_currency": "GBP", "fx_vol": 0.1}, {"foreign_currency": "EUR", "fx_vol": 0.1}]},
     "FxModelConfig for EUR is given twice in fx_configs (fx_configs[0] and fx_configs[2]); keep one entry per currency"),
    ({"model_configs": CONFIG["model_configs"] * 2},
     "LgmModelConfig for SOFR is given twice in model_configs (model_configs[0] and model_configs[1]); keep one entry per curve"),
])
def test_an_entry_given_twice_is_read_and_refused_by_the_run(change, reason, xva_context, tmp_path):
    path = tmp_path / "xva.json"
    path.write_text(json.dumps({**CONFIG, **change}))
    for config in (XvaConfig.from_dict({**CONFIG, **change}), XvaConfig.from_json(str(path))):
        with pytest.raises(CorvaneError) as info:
            xva_context.run_xva(config, [NettingSet("clientA", [trade()], CsaTerms(**CSA))])
        assert str(info.value) == "Invalid value error: " + reason


# ---- run_xva ---------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def xva_context():
    ctx = context(simulations=[])
    with ctx:
        yield ctx


def test_run_xva_result(xva_context):
    class MySwap(Swap):
        pass

    sets = [NettingSet("clientB", [trade(swap("S2", MySwap))], CsaTerms(**CSA)),
            NettingSet("clientA", [trade(), trade(swap("S3"))], CsaTerms(**CSA)),
            NettingSet("clienta", [], CsaTerms(**CSA))]
    result = xva_context.run_xva(XvaConfig.from_dict(CONFIG), sets)
    assert repr(result) == "XvaResult(xva_values=6, exposures=3)"
    values = result.xva_values
    assert list(values.columns) == ["netting_set", "measure", "value"]
    # The engine lists its netting sets by name, whatever the order given.
    assert list(values["netting_set"]) == ["clientA", "clientA", "clientB", "clientB", "clienta", "clienta"]
    sensitivities = result.sensitivities
    assert list(sensitivities.columns) == ["parameter", "value"]
    parameters = list(sensitivities["parameter"])
    assert parameters == sorted(parameters) and "clientA.CVA.credit_spread" in parameters
    first, second = result.exposures, result.exposures
    assert [p.netting_set for p in first] == ["clientA", "clientB", "clienta"]
    assert first[0] is not second[0]
    profile = first[0]
    frame = profile.to_dataframe()
    assert list(frame.columns) == ["date", "epe", "ene", "ee"]
    assert repr(profile) == f"ExposureProfile(netting_set='clientA', dates={len(frame)})"
    assert all(re.fullmatch(r"\d{4}-\d{2}-\d{2}", d) for d in frame["date"])
    assert list(frame["ee"]) == pytest.approx(list(frame["epe"] + frame["ene"]))


def test_xva_frames_are_the_frames_of_their_values_and_reads_stay_apart(xva_context):
    pandas = pytest.importorskip("pandas")
    result = xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("clientA", [trade()], CsaTerms(**CSA))])
    profile = result.exposures[0]
    reads = [(lambda: result.xva_values, ["netting_set", "measure", "value"]),
             (lambda: result.sensitivities, ["parameter", "value"]),
             (profile.to_dataframe, ["date", "epe", "ene", "ee"])]
    for read, columns in reads:
        first = read()
        plain = pandas.DataFrame({name: first[name].tolist() for name in columns})
        pandas.testing.assert_frame_equal(first, plain)
        first.iloc[0, first.columns.get_loc(columns[-1])] = -1.0
        first["added"] = 1
        second = read()
        assert second is not first
        pandas.testing.assert_frame_equal(second, plain)


@pytest.mark.parametrize("margin", [{}, {"variation_margin": True, "counterparty_threshold": 2e4,
                                        "minimum_transfer_amount": 5e4}])
def test_a_netting_sets_figures_are_its_own(xva_context, margin):
    # Netting sets ending on different dates, off the grid and on it: each one's
    # values and profile are the same to the bit alone and beside the others.
    csa = CsaTerms(**CSA, **margin)
    trades = {"five": Trade(Swap("F", "2025-02-19", "2030-02-19", 1e7, 0.036, "USD", "SOFR"), "2025-01-02",
                            "PayShort"),
              "ten": Trade(Swap("T", "2025-01-02", "2035-01-02", 2e7, 0.035, "USD", "SOFR"), "2025-01-02",
                           "LongReceive"),
              "two": Trade(Swap("W", "2025-01-06", "2027-01-06", 5e6, 0.04, "USD", "SOFR"), "2025-01-02",
                           "PayShort")}
    config = XvaConfig.from_dict({**CONFIG, "n_paths": 32, "frequency": "Monthly"})

    def figures(result, name):
        values = result.xva_values
        profile = next(p for p in result.exposures if p.netting_set == name).to_dataframe()
        return list(values[values["netting_set"] == name]["value"]), profile

    for names in (["five", "ten", "two"], ["two", "five"], ["ten", "five"]):
        together = xva_context.run_xva(config, [NettingSet(n, [trades[n]], csa) for n in reversed(names)])
        for name in names:
            alone = xva_context.run_xva(config, [NettingSet(name, [trades[name]], csa)])
            (values, profile), (own_values, own_profile) = figures(together, name), figures(alone, name)
            assert values == own_values
            assert profile.equals(own_profile)
            assert own_profile["date"].iloc[0] == "2025-01-02" and own_profile["epe"].iloc[-1] == 0.0


def test_run_xva_over_no_netting_sets(xva_context):
    result = xva_context.run_xva(netting_sets=[], config=XvaConfig.from_dict(CONFIG))
    assert repr(result) == "XvaResult(xva_values=0, exposures=0)"
    assert list(result.xva_values.columns) == ["netting_set", "measure", "value"] and result.xva_values.empty
    assert list(result.sensitivities.columns) == ["parameter", "value"]


@pytest.mark.parametrize("config, sets, error, message", [
    (lambda: XvaConfig.from_dict(CONFIG), lambda csa: [NettingSet("x", [trade()], csa), NettingSet("x", [], csa)],
     CorvaneError, "duplicate netting set name 'x'"),
    (lambda: XvaConfig.from_dict({**CONFIG, "model_configs": []}), lambda csa: [NettingSet("x", [trade()], csa)],
     CorvaneError, None),
    (lambda: CONFIG, lambda csa: [], TypeError, "while processing 'config'"),
    (lambda: XvaConfig.from_dict(CONFIG), lambda csa: "clientA", TypeError, "while processing 'netting_sets'"),
    (lambda: XvaConfig.from_dict(CONFIG), lambda csa: [csa], TypeError, "while processing 'netting_sets'"),
])
def test_run_xva_refusals(xva_context, config, sets, error, message):
    with pytest.raises(error) as raised:
        xva_context.run_xva(config(), sets(CsaTerms(**CSA)))
    if error is TypeError:
        assert raised.value.__notes__ == [message]
    elif message is not None:
        assert str(raised.value) == message


class FeeTrade(Trade):
    pass


class SubFeeTrade(FeeTrade):
    pass


class Priced(abc.ABC):
    pass


@Priced.register
class VirtualTrade(Trade):
    pass


class FlatPricer:
    def evaluate(self, trade, requests, context):
        return corvane.EvaluationResults(context.evaluation_date, trade.instrument.identifier, price=1.0)


@pytest.mark.parametrize("registered, held, priced_by", [
    (FeeTrade, lambda: FeeTrade(swap("FEE-1"), "2025-01-02", "PayShort"), "its class FeeTrade"),
    (Swap, lambda: trade(swap("FEE-1")), "its instrument's class Swap"),
    (FeeTrade, lambda: SubFeeTrade(swap("FEE-1"), "2025-01-02", "PayShort"), "its class SubFeeTrade"),
    (Priced, lambda: VirtualTrade(swap("FEE-1"), "2025-01-02", "PayShort"), "its class VirtualTrade"),
])
def test_a_run_refuses_a_trade_that_a_python_pricer_values(registered, held, priced_by):
    ctx = context(simulations=[])
    ctx.register_pricer(registered, FlatPricer())
    deposit = trade(corvane.FixedRateDeposit("D1", "2025-01-06", "2025-04-06", 1e6, 0.04, "USD"))
    book = [NettingSet("plain", [deposit], CsaTerms(**CSA)), NettingSet("fees", [deposit, held()], CsaTerms(**CSA))]
    with ctx, pytest.raises(CorvaneError) as raised:
        ctx.run_xva(XvaConfig.from_dict(CONFIG), book)
    assert str(raised.value) == (
        f"Netting set 'fees', trade 'FEE-1': {priced_by} has a Python pricer registered on this context "
        "(FlatPricer), which run_xva does not call: the run would value the instrument's own flows without it. "
        "Value the trade with PricingContext.evaluate and leave it out of the netting set, or remove the pricer "
        "(PricingContext.unregister_pricer) to value the instrument alone")
    ctx.unregister_pricer(registered)
    with ctx:
        assert len(ctx.run_xva(XvaConfig.from_dict(CONFIG), book).exposures) == 2


def test_a_run_values_trades_beside_a_pricer_of_another_class(xva_context):
    class Unrelated:
        pass

    xva_context.register_pricer(Unrelated, FlatPricer())
    try:
        result = xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("x", [trade()], CsaTerms(**CSA))])
    finally:
        xva_context.unregister_pricer(Unrelated)
    assert list(result.xva_values["netting_set"]) == ["x", "x"]


def test_a_run_refuses_a_rate_that_no_model_forecasts():
    # Without a model of TermSOFR3m its floating leg would be worth its spread on every path.
    csa = CsaTerms(**CSA)
    term = Trade(Swap("T10", "2025-01-06", "2035-01-06", 1e8, 0.0375, "USD", "TermSOFR3m"), "2025-01-02", "PayShort")
    sets = [NettingSet("sofr book", [trade()], csa), NettingSet("term book", [term], csa)]
    with market_data.context() as ctx:
        with pytest.raises(CorvaneError) as raised:
            ctx.run_xva(XvaConfig.from_dict(CONFIG), sets)
        assert str(raised.value) == (
            "Netting set 'term book', trade 'T10': Not found error: Index TermSOFR3m, which the trade reads, has no "
            "model in the XVA engine; add an LgmModelConfig for TermSOFR3m with the `driver` SOFR, the curve that "
            "carries the USD rate factor")
        driven = {**CONFIG, "model_configs": CONFIG["model_configs"] + [{"market_index": "TermSOFR3m", "driver": "SOFR"}]}
        result = ctx.run_xva(XvaConfig.from_dict(driven), sets)
        profile = next(p for p in result.exposures if p.netting_set == "term book").to_dataframe()
        assert profile["ee"][0] == pytest.approx(ctx.evaluate(term).price, abs=1e-8 * 1e8)


def test_a_run_refuses_a_past_rate_without_its_fixing():
    # A rate that fixed before the reference date is the store's; without it the run
    # would forecast a period that has started already.
    term = Trade(Swap("T5", "2024-11-06", "2029-11-06", 1e7, 0.0375, "USD", "TermSOFR3m"), "2024-11-04")
    driven = {**CONFIG, "model_configs": CONFIG["model_configs"] + [{"market_index": "TermSOFR3m", "driver": "SOFR"}]}
    with market_data.context() as ctx:
        with pytest.raises(CorvaneError) as raised:
            ctx.run_xva(XvaConfig.from_dict(driven), [NettingSet("term book", [term], CsaTerms(**CSA))])
    assert str(raised.value) == ("Netting set 'term book', trade 'T5': Not found error: Fixings of index TermSOFR3m "
                                 "for date 2024-11-06 not found in fixings data. The context holds no fixings: give "
                                 "them to the PricingContext as fixings=FixingStore.from_dict({\"values\": "
                                 "{\"TermSOFR3m\": {\"2024-11-06\": <fixing>, ...}}}) or FixingStore.from_json(path).")


def test_run_xva_in_a_forked_child_after_the_parent_ran_one(xva_context):
    def values():
        sets = [NettingSet("x", [trade()], CsaTerms(**CSA))]
        return list(xva_context.run_xva(XvaConfig.from_dict(CONFIG), sets).xva_values["value"])

    expected = values()  # starts the worker pool in this process
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.write(write_end, json.dumps(values()).encode())
        finally:
            os._exit(0)
    os.close(write_end)
    deadline = time.monotonic() + 30
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("run_xva hung in the forked child")
        time.sleep(0.05)
    with os.fdopen(read_end) as pipe:
        assert json.loads(pipe.read()) == expected
    assert values() == expected


def test_run_xva_needs_an_initialised_context():
    ctx = context(simulations=[])
    csa = CsaTerms(**CSA)
    with pytest.raises(CorvaneError, match="^PricingContext is not initialized"):
        ctx.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("x", [], csa), NettingSet("x", [], csa)])


# ---- exposures in the forward measure of their date ----------------------------------------

LAMBDA, SIGMA = 0.03, 0.01
LGM_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": LAMBDA,
                                 "parameter_source": {"Fixed": {"sigma": SIGMA}}}],
              "seed": 7, "frequency": "Quarterly"}
HAZARD_CSA = CsaTerms("SOFR", "USD", 0.006, 0.4)  # hazard rate 0.006 / 0.6 = 1 %


def years(date):
    """Model time: Actual365 from the reference date."""
    return int((np.datetime64(date) - np.datetime64("2025-01-02")) / np.timedelta64(1, "D")) / 365.0


def lgm_h(t):
    return (1.0 - math.exp(-LAMBDA * t)) / LAMBDA


def lgm_zeta(t):
    return SIGMA ** 2 * (math.exp(2.0 * LAMBDA * t) - 1.0) / (2.0 * LAMBDA)


@pytest.fixture(scope="module")
def payer_run(xva_context):
    """A 10Y payer swap on 10m over 10,000 paths, its cash flows and the SOFR curve."""
    # It starts on the reference date, so that its reset dates lie on the exposure grid.
    trade = Trade(Swap("P10", "2025-01-02", "2035-01-02", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
    flows = xva_context.evaluate(trade, ["Cashflows"]).cashflows
    result = xva_context.run_xva(XvaConfig.from_dict({**LGM_CONFIG, "n_paths": 10000}),
                                 [NettingSet("client", [trade], HAZARD_CSA)])
    return result, flows, xva_context.curves()[0]


@pytest.mark.parametrize("date", ["2026-01-02", "2029-01-02", "2030-01-02", "2031-01-02"])
def test_exposure_at_a_reset_date_is_the_payer_swaption(payer_run, date):
    # At a reset date t the swap is worth N (1 - P(t, T_n)) - sum c_i P(t, T_i), each
    # bond P(0, T) / P(0, t) exp(-(H(T) - H(t)) x - (H(T)^2 - H(t)^2) zeta(t) / 2) in the
    # state x ~ N(0, zeta(t)) of the model's measure. Its expected positive part under
    # the t-forward measure, times P(0, t), is the payer swaption: a one-dimensional
    # integral of the value weighted by N(0) / (N(t, x) P(0, t)) = exp(-H x - H^2 zeta / 2).
    # EE(t) P(0, t) is the integral of the value itself: today's value of the flows
    # after t. The tolerances are about three standard errors of 10,000 paths.
    result, flows, curve = payer_run
    profile = result.exposures[0].to_dataframe().set_index("date")
    t, p0t = years(date), curve.discount_factor(date)
    h, z = lgm_h(t), lgm_zeta(t)
    x = np.linspace(-8.0, 8.0, 4001) * math.sqrt(z)

    def bond(maturity):
        big_h = lgm_h(years(maturity))
        return curve.discount_factor(maturity) / p0t * np.exp(-(big_h - h) * x - 0.5 * (big_h ** 2 - h ** 2) * z)

    payments = [(str(row.payment_date)[:10], row.type, row.amount) for row in flows.itertuples()]
    last = max(p for p, kind, _ in payments if kind == "FloatingRateCoupon")
    value = 1e7 * (1.0 - bond(last))
    for payment, kind, amount in payments:
        if kind == "FixedRateCoupon" and payment > date:
            value = value - amount * bond(payment)
    density = np.exp(-x * x / (2.0 * z)) / math.sqrt(2.0 * math.pi * z) * np.exp(-h * x - 0.5 * h * h * z)
    swaption = np.trapezoid(density * np.maximum(value, 0.0), x) * p0t
    remaining = np.trapezoid(density * value, x) * p0t
    assert profile.loc[date, "epe"] * p0t == pytest.approx(swaption, rel=0.015)
    assert profile.loc[date, "ee"] * p0t == pytest.approx(remaining, abs=2500.0)


def test_cva_is_the_discounted_epe_over_the_default_probabilities(payer_run):
    result, _, curve = payer_run
    profile = result.exposures[0].to_dataframe()
    survival = [math.exp(-0.01 * years(d)) for d in profile["date"]]
    expected = 0.6 * sum(profile["epe"][i] * curve.discount_factor(profile["date"][i]) * (survival[i - 1] - survival[i])
                         for i in range(1, len(profile)))
    assert result.xva_values["value"][0] == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("day_counter", ["Actual360", "Actual365"])
def test_exposure_at_the_reference_date_is_the_pricers_value(day_counter):
    configuration = CurveConfiguration.from_dict({"market_index": "SOFR", "day_counter": day_counter,
                                                  "quotes": [f"OIS_USD_SOFR_{tenor}" for tenor, _ in OIS]})
    ctx = PricingContext(quote_store(), [configuration])
    with ctx:
        for rate in (0.02, 0.035, 0.05):
            trade = Trade(Swap("S", "2025-01-06", "2030-01-06", 1e7, rate, "USD", "SOFR"), "2025-01-02", "PayShort")
            price = ctx.evaluate(trade, ["Value"]).price
            result = ctx.run_xva(XvaConfig.from_dict({**LGM_CONFIG, "n_paths": 2}),
                                 [NettingSet("c", [trade], HAZARD_CSA)])
            frame = result.exposures[0].to_dataframe()
            assert frame["date"][0] == "2025-01-02"
            assert frame["ee"][0] == pytest.approx(price, rel=1e-12, abs=1e-6)


# ---- a run in a process of its own -----------------------------------------------------------

RUN_IN_CHILD = """
import os, sys, time
sys.path.insert(0, {here!r})
{prelude}
import corvane
from corvane import CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context
ctx = context(simulations=[])
with ctx:
    trade = Trade(Swap("P", "2025-01-06", "2035-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
    config = XvaConfig.from_dict({{"model_configs": [{{"market_index": "SOFR", "lambda": 0.03,
                                   "parameter_source": {{"Fixed": {{"sigma": 0.01}}}}}}],
                                  "n_paths": {paths}, "seed": 7, "frequency": "Monthly"}})
    print("ready", flush=True)
    try:
        ctx.run_xva(config, [NettingSet("client", [trade], CsaTerms("SOFR", "USD", 0.01, 0.4))]{arguments})
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
"""


def start_child(paths, prelude="", arguments=""):
    code = RUN_IN_CHILD.format(here=os.path.dirname(os.path.abspath(__file__)), prelude=prelude, paths=paths,
                               arguments=arguments)
    # The child counts its workers from its CPUs: a cap set for the suite would hide that.
    env = {name: value for name, value in os.environ.items() if name != "CORVANE_XVA_WORKERS"}
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def test_ctrl_c_stops_a_long_run_within_a_second():
    child = start_child(paths=10_000_000)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert out.strip() == "interrupted", err
    # Ten million paths run for far longer; the bound leaves room for a loaded machine
    # and the child's own exit, and still shows the run stopped where it was.
    assert time.monotonic() - sent < 5.0


def test_a_run_on_one_processor_prints_nothing():
    child = start_child(paths=64, prelude="os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})")
    out, err = child.communicate(timeout=60)
    assert out.split() == ["ready", "finished"]
    assert err == ""


def test_a_run_starts_one_worker_per_usable_cpu():
    # Two usable CPUs: two worker threads beside the calling one (the caller only waits),
    # counted from the first progress call of a long run, which then stops it; the
    # workers end with the run.
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        pytest.skip("needs two processors")
    prelude = (f"os.sched_setaffinity(0, {set(cpus[:2])!r})\n"
               "counts = []\n"
               "def progress(done, total):\n"
               "    counts.append(len(os.listdir('/proc/self/task')))\n"
               "    raise KeyboardInterrupt\n"
               "import atexit; atexit.register(lambda: print(counts, len(os.listdir('/proc/self/task')), flush=True))")
    child = start_child(paths=10_000_000, prelude=prelude, arguments=", progress=progress")
    out, err = child.communicate(timeout=60)
    assert out.split() == ["ready", "interrupted", "[3]", "1"], err


def test_worker_cap_leaves_every_figure_unchanged(xva_context, monkeypatch):
    sets = [NettingSet("a", [trade()], CsaTerms(**CSA)), NettingSet("b", [trade(swap("S2"))], CsaTerms(**CSA))]

    def figures(cap):
        if cap is None:
            monkeypatch.delenv("CORVANE_XVA_WORKERS", raising=False)
        else:
            monkeypatch.setenv("CORVANE_XVA_WORKERS", cap)
        result = xva_context.run_xva(XvaConfig.from_dict({**CONFIG, "n_paths": 600}), sets)
        profiles = [p.to_dataframe().to_dict("list") for p in result.exposures]
        return result.xva_values.to_dict("list"), result.sensitivities.to_dict("list"), profiles

    expected = figures(None)
    for cap in ("1", "2", "3", "64", ""):
        assert figures(cap) == expected, cap


@pytest.mark.parametrize("cap", ["0", "-1", "two", "2.5"])
def test_worker_cap_refuses_what_is_not_a_positive_count(xva_context, monkeypatch, cap):
    monkeypatch.setenv("CORVANE_XVA_WORKERS", cap)
    message = f"invalid CORVANE_XVA_WORKERS: expected a whole number of at least 1, got '{cap}'"
    with pytest.raises(CorvaneError, match=re.escape(message)):
        xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("a", [trade()], CsaTerms(**CSA))])


MEMORY_CHILD = """
import resource, signal, sys
sys.path.insert(0, {here!r})
resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
import corvane
from corvane import CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context
config = XvaConfig.from_dict({{"model_configs": [{{"market_index": "SOFR", "lambda": 0.03,
                               "parameter_source": {{"Fixed": {{"sigma": 0.01}}}}}}],
                              "n_paths": {paths}, "seed": 7, "frequency": "{frequency}"}})
ctx = context(simulations=[])
with ctx:
    {run}
"""

# Twenty collateralised netting sets of a 30Y swap each, every one starting on another day,
# on a monthly grid: each asks for a remuneration discount at every date.
COLLATERALISED_SETS = """csa = CsaTerms("SOFR", "USD", 0.01, 0.4, variation_margin=True, minimum_transfer_amount=1e5)
    sets = [NettingSet(f"s{k}", [Trade(Swap(f"P{k}", f"2025-01-{6 + k:02d}", f"2055-01-{6 + k:02d}", 1e7, 0.035, "USD",
                                            "SOFR"), "2025-01-02", "PayShort")], csa) for k in range(20)]
    print(len(ctx.run_xva(config, sets).xva_values), flush=True)"""

# A billion paths of one swap, stopped after three seconds.
MANY_PATHS = """sets = [NettingSet("c", [Trade(Swap("P", "2025-01-06", "2030-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02",
                                     "PayShort")], CsaTerms("SOFR", "USD", 0.01, 0.4))]
    signal.signal(signal.SIGALRM, lambda *_: signal.raise_signal(signal.SIGINT))
    signal.setitimer(signal.ITIMER_REAL, 3.0)
    try:
        ctx.run_xva(config, sets)
    except KeyboardInterrupt:
        print("interrupted", flush=True)"""


# A book of 200 netting sets of 1 to 20 swaps each, 1 to 20 years long, some forward-starting: the sets
# run a few at a time, each worker on one of them, so the run holds about what its largest sets need
# (all of them at once took about 1.7 GB). With `big`, one more set of 1,500 30Y swaps, beyond the bound
# alone even for one worker: the run is refused, naming it, before anything of that size is made.
BOOK = """import random
    rng = random.Random(5)
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.005)
    sets = []
    for k in range(200):
        swaps = []
        for s in range(rng.randint(1, 20)):
            start = f"{{2025 + rng.randint(0, 1)}}-{{rng.randint(2, 12):02d}}-{{rng.randint(1, 28):02d}}"
            end = f"{{int(start[:4]) + rng.randint(1, 20)}}{{start[4:]}}"
            swaps.append(Trade(Swap(f"T{{k}}-{{s}}", start, end, rng.choice((1e6, 5e6, 2e7)), 0.035, "USD", "SOFR"),
                               "2025-01-02", rng.choice(("PayShort", "LongReceive"))))
        sets.append(NettingSet(f"N{{k:03d}}", swaps, csa))
    if {big}:
        starts = [f"{{2025 + k // 300}}-{{2 + k // 28 % 10:02d}}-{{1 + k % 28:02d}}" for k in range(1500)]
        sets.append(NettingSet("big", [Trade(Swap(f"B{{k}}", start, f"{{int(start[:4]) + 30}}{{start[4:]}}", 1e7, 0.035,
                                                  "USD", "SOFR"), "2025-01-02", "PayShort")
                                       for k, start in enumerate(starts)], csa))
    try:
        print(len(ctx.run_xva(config, sets).xva_values), flush=True)
    except corvane.CorvaneError as error:
        print(str(error).split(";")[0].replace(" ", "_"), flush=True)"""


# One netting set of 1,000 30Y swaps, each starting on another day, on an annual grid: about
# 30,000 distinct bonds at the first dates. Grouping a date's claims by the answers they read
# took the square of that (3.6 GB) and was refused for memory.
WIDE_DATES = """starts = [f"{2025 + k // 308}-{2 + k // 28 % 11:02d}-{1 + k % 28:02d}" for k in range(1000)]
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.005)
    sets = [NettingSet("wide", [Trade(Swap(f"W{k}", start, f"{int(start[:4]) + 30}{start[4:]}", 1e7, 0.035, "USD",
                                           "SOFR"), "2025-01-02", "PayShort") for k, start in enumerate(starts)], csa)]
    print(len(ctx.run_xva(config, sets).xva_values), flush=True)"""


@pytest.mark.parametrize("run, paths, frequency, expected", [
    (COLLATERALISED_SETS, 4, "Monthly", "40"), (MANY_PATHS, 10 ** 9, "Monthly", "interrupted"),
    (BOOK.format(big=False), 8, "Monthly", "400"),
    (BOOK.format(big=True), 8, "Monthly",
     r"Invalid_value_error:_Netting_set_'big'_needs_about_\d+_MB_of_working_memory_with_\d+_workers?,_above_the_"
     r"bound_of_4096_MB"),
    (WIDE_DATES, 8, "Annual", "2")])
def test_a_run_stays_within_its_memory(run, paths, frequency, expected):
    # Answers are kept only for the dates that read them, and paths are summed chunk by
    # chunk: the collateralised sets took about 1.7 GB before, a billion paths grew
    # without bound. Here the child's whole address space is 1.5 GB.
    code = MEMORY_CHILD.format(here=os.path.dirname(os.path.abspath(__file__)), limit=1536 << 20, paths=paths,
                               frequency=frequency, run=run)
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert re.fullmatch(expected, child.stdout.strip()), child.stderr[-2000:]


def test_a_run_beyond_the_memory_bound_is_refused_before_it_starts(xva_context):
    # Daily exposure dates over thirty years for a netting set of eighty swaps starting on
    # different days: tens of millions of answers, too many even for one worker. The small
    # set before it would run; the large one is named.
    starts = [f"2025-{2 + k // 28:02d}-{1 + k % 28:02d}" for k in range(80)]  # all after the reference date
    big = NettingSet("big", [Trade(Swap(f"P{k}", start, "2055" + start[4:], 1e7, 0.035, "USD", "SOFR"), "2025-01-02",
                                   "PayShort") for k, start in enumerate(starts)], CsaTerms(**CSA))
    config = XvaConfig.from_dict({**CONFIG, "n_paths": 2, "frequency": "Daily"})
    started = time.monotonic()
    with pytest.raises(CorvaneError, match=r"^Invalid value error: Netting set 'big' needs about \d+ MB of working "
                                           r"memory with \d+ workers?, above the bound of 4096 MB; split it"):
        xva_context.run_xva(config, [NettingSet("a", [trade()], CsaTerms(**CSA)), big])
    assert time.monotonic() - started < 30.0


def test_a_config_without_paths_is_refused_when_read(tmp_path):
    message = "invalid xva config: Invalid value error: XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0"
    with pytest.raises(CorvaneError) as info:
        XvaConfig.from_dict({**CONFIG, "n_paths": 0})
    assert str(info.value) == message
    path = tmp_path / "xva.json"
    path.write_text(json.dumps({**CONFIG, "n_paths": 0}))
    with pytest.raises(CorvaneError, match=re.escape("XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0")):
        XvaConfig.from_json(str(path))
    assert "n_paths (required): int from 1 to 2**32" in XvaConfig.__doc__


# ---- sensitivities against full rebuilds -----------------------------------------------------

CALIBRATED_LGM = {"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}},
                                 "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["5Y"], "strike": "Atm"}}}


# A funding-spread curve given directly as labelled zero rates, not bootstrapped from quotes.
FUNDING_DATES = ["2026-01-02", "2028-01-02", "2030-01-02", "2036-01-02"]
FUNDING_RATES = (0.002, 0.003, 0.004, 0.005)


def funding_spread_curve(rates):
    return ZeroRateTermStructure.from_dict({
        "reference_date": "2025-01-02", "dates": FUNDING_DATES, "rates": list(rates),
        "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
        "interpolator": "Linear", "enable_extrapolation": True,
        "pillar_labels": [f"FUNDING_USD_{date}" for date in FUNDING_DATES]})


@functools.lru_cache(maxsize=None)
def xva_total(calibrated=False, quote=None, shift=0.0, funding_rates=None, **csa_shift):
    """CVA + FVA of a 10Y payer swap and the run's sensitivities, from a context
    rebuilt with one quote shifted (funded on a spread curve of the given rates
    when there are any); the same seed on every run."""
    ctx = context(simulations=[], quotes=quote_store(quote, shift))
    terms = {"credit_spread": 0.006, "recovery": 0.4, "funding_spread": 0.004}
    for key, value in csa_shift.items():
        terms[key] += value
    if funding_rates is not None:
        terms["funding_spread_curve"] = funding_spread_curve(funding_rates)
    source = CALIBRATED_LGM if calibrated else {"Fixed": {"sigma": 0.01}}
    config = XvaConfig.from_dict({**LGM_CONFIG, "n_paths": 2000, "model_configs": [
        {"market_index": "SOFR", "lambda": LAMBDA, "parameter_source": source}]})
    with ctx:
        trade = Trade(Swap("P10", "2025-01-06", "2035-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
        result = ctx.run_xva(config, [NettingSet("client", [trade], CsaTerms("SOFR", "USD", **terms))])
    return sum(result.xva_values["value"]), dict(zip(result.sensitivities["parameter"], result.sensitivities["value"]))



@pytest.mark.parametrize("calibrated, label, bump", [
    (False, "OIS_USD_SOFR_1Y", {"quote": "OIS_USD_SOFR_1Y"}),
    (False, "OIS_USD_SOFR_2Y", {"quote": "OIS_USD_SOFR_2Y"}),
    (False, "OIS_USD_SOFR_5Y", {"quote": "OIS_USD_SOFR_5Y"}),
    (False, "OIS_USD_SOFR_10Y", {"quote": "OIS_USD_SOFR_10Y"}),
    (True, "OIS_USD_SOFR_2Y", {"quote": "OIS_USD_SOFR_2Y"}),  # the calibrated sigmas move with the curve
    (True, "OIS_USD_SOFR_5Y", {"quote": "OIS_USD_SOFR_5Y"}),
    (True, "Swaption_USD_SOFR_1Y_5Y_ATM_Normal", {"quote": "Swaption_USD_SOFR_1Y_5Y_ATM_Normal"}),
    (True, "Swaption_USD_SOFR_2Y_5Y_ATM_Normal", {"quote": "Swaption_USD_SOFR_2Y_5Y_ATM_Normal"}),
    (False, "client.CVA.credit_spread", {"credit_spread": 1.0}),
    (False, "client.CVA.recovery", {"recovery": 1.0}),
    (False, "client.FVA.funding_spread", {"funding_spread": 1.0}),
    (False, "client.FVA.funding_spread.2030-01-02", {"funding_pillar": 2}),
])
def test_sensitivity_is_the_central_difference_of_full_rebuilds(calibrated, label, bump):
    # Same seed on every run, so the difference sees the same paths. The positive
    # parts of the CVA make the difference itself uncertain by about the bump's
    # order relative to the value, hence 2e-5 and not round-off; a path whose value
    # crosses zero between the bumps puts a kink into the difference, which a step
    # of 1e-6 already shows on the 1Y quote (-64,530.13 against -64,528.80 by AD and
    # at 1e-7).
    h = 1e-7

    def shifted(sign):
        if "funding_pillar" in bump:
            rates = list(FUNDING_RATES)
            rates[bump["funding_pillar"]] += sign * h
            return {"funding_rates": tuple(rates)}
        if sign == 0.0:
            return {}
        if "quote" in bump:
            return {"quote": bump["quote"], "shift": sign * h}
        return {key: sign * h for key in bump}

    _, sensitivities = xva_total(calibrated, **shifted(0.0))
    up, _ = xva_total(calibrated, **shifted(1.0))
    down, _ = xva_total(calibrated, **shifted(-1.0))
    # A bootstrapped sigma moves with every earlier volatility quote, against the
    # later sigmas: the exposures' kinks then leave the difference uncertain by
    # about 1e-4 at this bump (it drifts from -296,501 to -296,409 as h falls from
    # 1e-4 to 1e-7 for the 1Y quote, while AD gives -296,403).
    assert sensitivities[label] == pytest.approx((up - down) / (2.0 * h), rel=1e-4 if calibrated else 2e-5)
