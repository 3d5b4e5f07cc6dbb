"""A curve's `driver` names a model of its own currency that has no driver itself:
every other driver is refused when the engine is built, with the entry, its driver
and the driver to give, whatever the order of the entries; and no figure or row of
a run depends on the order of `model_configs` or `fx_configs`."""
import functools

import pytest

from corvane import (CorvaneError, CsaTerms, CurveConfiguration, FxStore, NettingSet, PricingContext, QuoteStore,
                     SingleCurveCSADiscountPolicy, Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
TENORS = ("1Y", "2Y", "3Y", "5Y")
CURVES = {  # index: (quote prefix, rates by tenor)
    "SOFR": ("OIS_USD_SOFR", (0.0395, 0.037, 0.036, 0.0355)),
    "ESTR": ("OIS_EUR_ESTR", (0.025, 0.023, 0.022, 0.0225)),
    "TONAR": ("OIS_JPY_TONAR", (0.004, 0.005, 0.006, 0.007)),
    "TIBOR3m": ("Swap_JPY_TIBOR3m", (0.005, 0.006, 0.007, 0.008)),
    "TIBOR6m": ("Swap_JPY_TIBOR6m", (0.006, 0.007, 0.008, 0.009)),
}
FORWARDS = {  # pair: outright forwards by tenor
    "EURUSD": (1.115, 1.13, 1.145, 1.17),
    "USDJPY": (145.0, 140.0, 136.0, 130.0),
    "EURJPY": (161.0, 158.0, 155.0, 152.0),
}
# Per CSA currency: its overnight index and the forwards of its collateral curves.
CSAS = {"USD": ("SOFR", {"EUR": "EURUSD", "JPY": "USDJPY"}),
        "EUR": ("ESTR", {"USD": "EURUSD", "JPY": "EURJPY"}),
        "JPY": ("TONAR", {"USD": "USDJPY", "EUR": "EURJPY"})}


def quote_names(prefix):
    suffix = "_AnchorOutrightPrice" if prefix.startswith("FxForward") else ""
    return [f"{prefix}_{tenor}{suffix}" for tenor in TENORS]


def collateral(currency, csa):
    return {"Collateral": [currency, csa]}


@functools.lru_cache(maxsize=None)
def context(csa):
    index, pairs = CSAS[csa]
    quotes = {name: rate for prefix, rates in CURVES.values() for name, rate in zip(quote_names(prefix), rates)}
    quotes.update({name: rate for pair, rates in FORWARDS.items()
                   for name, rate in zip(quote_names(f"FxForward_{pair}"), rates)})
    curves = CurveConfiguration.from_dict_list([
        *({"market_index": name, "quotes": quote_names(prefix)} for name, (prefix, _) in CURVES.items()),
        *({"market_index": collateral(currency, csa), "quotes": quote_names(f"FxForward_{pair}")}
          for currency, pair in pairs.items())])
    built = PricingContext(
        QuoteStore.from_dict({"reference_date": REFERENCE,
                              "quotes": [{"identifier": q, "mid": m} for q, m in quotes.items()]}),
        curves, fx=FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.10},
                                      {"base": "USD", "quote": "JPY", "rate": 150.0}]),
        csa_policy=SingleCurveCSADiscountPolicy(csa, index))
    built.initialize()
    return built


def own(index, sigma=0.01):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}


def driven(index, driver):
    return {"market_index": index, "driver": driver}


def config(models, fx=(), n_paths=64):
    return XvaConfig.from_dict({"model_configs": list(models), "fx_configs": list(fx), "n_paths": n_paths,
                                "seed": 11, "frequency": "Quarterly"})


TRADES = {
    "TIBOR6m": lambda: Swap("J6", "2026-01-06", "2028-01-06", 1e9, 0.008, "JPY", "TIBOR6m"),
    "SOFR": lambda: Swap("U", "2025-07-07", "2027-07-07", 10e6, 0.036, "USD", "SOFR"),
}


def netting_set(csa, names):
    return NettingSet("desk", [Trade(TRADES[name](), REFERENCE, "LongReceive") for name in names],
                      CsaTerms(CSAS[csa][0], csa, 0.01, 0.4))


TIBOR6M_ON_TONAR = "give the LgmModelConfig for TIBOR6m the `driver` TONAR, the curve that carries the JPY rate factor"
# CSA, entries beside the CSA's own curve, and the refusal.
MISTAKES = {
    "another currency, USD CSA": (
        "USD", [own("TONAR"), driven("TIBOR6m", "SOFR")],
        "Invalid value error: LgmModelConfig for TIBOR6m: its `driver` SOFR is a USD curve, but TIBOR6m is a JPY "
        "curve, read on the JPY rate factor; " + TIBOR6M_ON_TONAR),
    "another currency, JPY CSA": (
        "JPY", [own("SOFR"), driven("TIBOR6m", "SOFR")],
        "Invalid value error: LgmModelConfig for TIBOR6m: its `driver` SOFR is a USD curve, but TIBOR6m is a JPY "
        "curve, read on the JPY rate factor; " + TIBOR6M_ON_TONAR),
    "another currency, none of its own": (
        "USD", [driven("TIBOR6m", "SOFR")],
        "Invalid value error: LgmModelConfig for TIBOR6m: its `driver` SOFR is a USD curve, but TIBOR6m is a JPY "
        "curve, read on the JPY rate factor; let TONAR, a curve every context of JPY builds, carry the JPY rate "
        "factor: add an LgmModelConfig for TONAR with its own `lambda` and `parameter_source`; give the "
        "LgmModelConfig for TIBOR6m the `driver` TONAR; add an LgmModelConfig for COLL:JPY/USD with the `driver` "
        "TONAR"),
    "a chain": (
        "USD", [own("TONAR"), driven("TIBOR3m", "TONAR"), driven("TIBOR6m", "TIBOR3m")],
        "Not found error: Driver model TIBOR3m for TIBOR6m must be configured as a non-derived LgmModelConfig; "
        "TIBOR3m itself takes the dynamics of TONAR, a chain of drivers; " + TIBOR6M_ON_TONAR),
    "a collateral curve through a driven curve": (
        "USD", [own("TONAR"), driven("TIBOR6m", "TONAR"), driven(collateral("JPY", "USD"), "TIBOR6m")],
        "Not found error: Driver model TIBOR6m for COLL:JPY/USD must be configured as a non-derived "
        "LgmModelConfig; TIBOR6m itself takes the dynamics of TONAR, a chain of drivers; give the LgmModelConfig "
        "for COLL:JPY/USD the `driver` TONAR, the curve that carries the JPY rate factor"),
    "itself": (
        "JPY", [driven("TIBOR6m", "TIBOR6m")],
        "Invalid value error: LgmModelConfig for TIBOR6m names its own curve as its `driver`; " + TIBOR6M_ON_TONAR),
    "no entry": (
        "USD", [own("TIBOR3m"), driven("TIBOR6m", "TONAR")],
        "Not found error: Driver model TONAR for TIBOR6m must be configured as a non-derived LgmModelConfig; "
        "model_configs has no entry for TONAR: give the LgmModelConfig for TIBOR6m the `driver` TIBOR3m, the curve "
        "that carries the JPY rate factor"),
}


@pytest.mark.parametrize("order", ["listed", "reversed"])
@pytest.mark.parametrize("csa, entries, message", MISTAKES.values(), ids=MISTAKES.keys())
def test_a_driver_of_another_currency_a_chain_itself_or_no_entry_is_refused(csa, entries, message, order):
    models = [own(CSAS[csa][0]), *entries]
    if order == "reversed":
        models.reverse()
    with pytest.raises(CorvaneError) as refused:
        context(csa).run_xva(config(models), [netting_set(csa, ["TIBOR6m"])])
    assert str(refused.value) == message


@pytest.mark.parametrize("csa, models", [
    ("USD", [own("SOFR"), own("TONAR"), driven(collateral("JPY", "USD"), "TONAR")]),
    ("JPY", [own("TONAR")]),
], ids=["USD CSA", "JPY CSA"])
def test_a_curve_without_a_model_is_refused_naming_the_driver_to_give(csa, models):
    fx = [{"foreign_currency": "JPY", "fx_vol": 0.1}] if csa == "USD" else []
    with pytest.raises(CorvaneError) as refused:
        context(csa).run_xva(config(models, fx), [netting_set(csa, ["TIBOR6m"])])
    assert str(refused.value) == (
        "Netting set 'desk', trade 'J6': Not found error: Index TIBOR6m, which the trade reads, has no model in the "
        "XVA engine; add an LgmModelConfig for TIBOR6m with the `driver` TONAR, the curve that carries the JPY rate "
        "factor")


# A EUR-CSA set with USD and JPY flows: the JPY spot is made of the stored EUR/USD and
# USD/JPY rates, so EUR/USD is read by two routes and its row sums both.
EUR_MODELS = [own("ESTR"), own("SOFR", 0.012), own("TONAR", 0.005), driven("TIBOR6m", "TONAR"),
              driven(collateral("USD", "EUR"), "SOFR"), driven(collateral("JPY", "EUR"), "TONAR")]
EUR_FX = [{"foreign_currency": "USD", "fx_vol": 0.1, "rho": 0.3},
          {"foreign_currency": "JPY", "fx_vol": 0.12, "rho": -0.2},
          {"foreign_currency": "EUR", "fx_vol": 0.1}]


def rows(result):
    frame = result.exposures[0].to_dataframe()
    return (list(zip(result.xva_values["measure"], result.xva_values["value"])),
            {column: list(frame[column]) for column in frame.columns},
            list(zip(result.sensitivities["parameter"], result.sensitivities["value"])))


@pytest.mark.parametrize("permutation", [(5, 4, 3, 2, 1, 0), (3, 0, 5, 1, 4, 2)], ids=["reversed", "shuffled"])
def test_the_order_of_the_entries_moves_no_figure_and_no_row(permutation):
    ctx = context("EUR")
    entries = netting_set("EUR", ["SOFR", "TIBOR6m"])
    listed = rows(ctx.run_xva(config(EUR_MODELS, EUR_FX), [entries]))
    assert "EUR/USD" in dict(listed[2])
    for fx in (EUR_FX, EUR_FX[::-1], [EUR_FX[k] for k in (1, 2, 0)]):
        moved = rows(ctx.run_xva(config([EUR_MODELS[k] for k in permutation], fx), [entries]))
        assert moved == listed
