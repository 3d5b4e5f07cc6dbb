"""Each currency's flows read that currency's rate state, whatever else is modelled: a
currency with two modelled curves (ESTR with EURIBOR6m under a USD CSA, SOFR with
TermSOFR3m under a EUR CSA) keeps its flows on the curve that carries its rate
factor, so a model for a curve a set does not read moves none of its figures, the
foreign paths vary with the foreign rate alone, and forward-starting trades stay
martingales. One configuration serves both CSA contexts: an FX entry for the
context's own currency simulates nothing."""
import functools
import math

import numpy as np
import pytest

from corvane import (CorvaneError, CrossCurrencySwap, CsaTerms, CurveConfiguration, FxStore, NettingSet,
                     PricingContext, QuoteStore, SingleCurveCSADiscountPolicy, Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
TENORS = ("1Y", "2Y", "3Y", "5Y", "10Y")
QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in zip(TENORS, (0.0395, 0.037, 0.036, 0.0355, 0.036))},
    **{f"Swap_USD_TermSOFR3m_{t}": r for t, r in zip(TENORS, (0.0400, 0.0378, 0.0368, 0.0362, 0.0366))},
    **{f"OIS_EUR_ESTR_{t}": r for t, r in zip(TENORS, (0.025, 0.023, 0.022, 0.0225, 0.024))},
    **{f"Swap_EUR_EURIBOR6m_{t}": r for t, r in zip(TENORS, (0.0265, 0.0245, 0.0236, 0.0241, 0.0258))},
    **{f"FxForward_EURUSD_{t}_AnchorOutrightPrice": r for t, r in zip(TENORS, (1.115, 1.13, 1.145, 1.17, 1.22))},
}
# Per CSA currency: its overnight index, the other currency and the collateral curve of
# the other currency's flows.
CSAS = {"USD": ("SOFR", "EUR", {"Collateral": ["EUR", "USD"]}),
        "EUR": ("ESTR", "USD", {"Collateral": ["USD", "EUR"]})}
START, END = "2027-01-06", "2030-01-06"


@functools.lru_cache(maxsize=None)
def context(csa):
    index, _, collateral = CSAS[csa]
    curves = CurveConfiguration.from_dict_list([
        *({"market_index": name, "quotes": [q for q in QUOTES if f"_{name}_" in q]}
          for name in ("SOFR", "TermSOFR3m", "ESTR", "EURIBOR6m")),
        {"market_index": collateral, "quotes": [q for q in QUOTES if q.startswith("FxForward")]}])
    quotes = QuoteStore.from_dict({"reference_date": REFERENCE,
                                   "quotes": [{"identifier": q, "mid": m} for q, m in QUOTES.items()]})
    built = PricingContext(quotes, curves, fx=FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.10}]),
                           csa_policy=SingleCurveCSADiscountPolicy(csa, index))
    built.initialize()
    return built


def own(index, sigma, lambda_=0.03):
    return {"market_index": index, "lambda": lambda_, "parameter_source": {"Fixed": {"sigma": sigma}}}


def config(csa, extra=(), fx_extra=(), frozen=False, seed=7, n_paths=256, collateral_driver=None):
    """The models of both currencies' overnight curves, the collateral curve of the
    foreign flows driven by its currency's, an FX entry for the foreign currency, and
    `extra` models or `fx_extra` entries. Frozen: the CSA currency's rate and the FX rate
    do not move, the foreign rate is the only randomness."""
    index, foreign, collateral = CSAS[csa]
    foreign_index = CSAS[foreign][0]
    return XvaConfig.from_dict({
        "model_configs": [own(index, 0.0 if frozen else 0.01), own(foreign_index, 0.008),
                          {"market_index": collateral, "driver": collateral_driver or foreign_index}, *extra],
        "fx_configs": [{"foreign_currency": foreign, "fx_vol": 0.0 if frozen else 0.1, "rho": 0.3}, *fx_extra],
        "n_paths": n_paths, "seed": seed, "frequency": "Quarterly"})


def trade(name):
    swaps = {
        "ESTR swap": lambda: Swap("E", START, END, 50e6, 0.024, "EUR", "ESTR"),
        "EURIBOR6m swap": lambda: Swap("E6", START, END, 50e6, 0.026, "EUR", "EURIBOR6m"),
        "TermSOFR3m swap": lambda: Swap("U3", START, END, 50e6, 0.037, "USD", "TermSOFR3m"),
        "cross-currency swap": lambda: CrossCurrencySwap("X", START, END, 55e6, 50e6, "USD", "EUR", "SOFR", "ESTR"),
    }
    return Trade(swaps[name](), REFERENCE, "LongReceive")


def run(csa, name, **kwargs):
    terms = CsaTerms(CSAS[csa][0], csa, 0.01, 0.4)
    return context(csa).run_xva(config(csa, **kwargs), [NettingSet("desk", [trade(name)], terms)])


def figures(result):
    frame = result.exposures[0].to_dataframe()
    return (list(result.xva_values["value"]), [list(frame[c]) for c in ("ee", "epe", "ene")],
            dict(zip(result.sensitivities["parameter"], result.sensitivities["value"])))


DRIVEN = {"ESTR": {"market_index": "EURIBOR6m", "driver": "ESTR"},
          "SOFR": {"market_index": "TermSOFR3m", "driver": "SOFR"}}
# CSA, trade, the models or FX entries the trade reads beside the base configuration,
# those it does not read, and whether it holds flows in the foreign currency.
ROWS = [
    ("USD", "ESTR swap", {}, {"extra": [DRIVEN["ESTR"]]}, True),
    ("USD", "EURIBOR6m swap", {"extra": [DRIVEN["ESTR"]]}, {"extra": [DRIVEN["SOFR"]]}, True),
    ("USD", "cross-currency swap", {}, {"extra": [DRIVEN["ESTR"]]}, True),
    ("EUR", "ESTR swap", {}, {"extra": [DRIVEN["SOFR"]], "fx_extra": [{"foreign_currency": "EUR", "fx_vol": 0.1}]},
     False),
    ("EUR", "TermSOFR3m swap", {"extra": [DRIVEN["SOFR"]]}, {"extra": [DRIVEN["ESTR"]]}, True),
    ("EUR", "cross-currency swap", {}, {"extra": [DRIVEN["SOFR"]]}, True),
]
IDS = [f"{csa} CSA, {name}" for csa, name, *_ in ROWS]


def joined(read, unread):
    return {key: [*read.get(key, []), *unread.get(key, [])] for key in ("extra", "fx_extra")}


@pytest.mark.parametrize("csa, name, read, unread, foreign", ROWS, ids=IDS)
def test_a_model_for_a_curve_the_set_does_not_read_moves_no_figure(csa, name, read, unread, foreign):
    values, exposures, sensitivities = figures(run(csa, name, **joined(read, unread)))
    alone = figures(run(csa, name, **read))
    assert (values, exposures) == alone[:2]
    # The unread curve's quotes have rows of their own, at zero.
    assert {label: sensitivities[label] for label in alone[2]} == alone[2]
    assert all(value == 0.0 for label, value in sensitivities.items() if label not in alone[2])


@pytest.mark.parametrize("csa, name, read, unread, foreign", [r for r in ROWS if r[4]],
                         ids=[i for i, r in zip(IDS, ROWS) if r[4]])
def test_with_the_domestic_rate_and_fx_frozen_the_foreign_paths_still_vary(csa, name, read, unread, foreign):
    frame = run(csa, name, frozen=True, **joined(read, unread)).exposures[0].to_dataframe()
    spread = [epe - max(ee, 0.0) for ee, epe in zip(frame["ee"], frame["epe"])]
    assert max(spread) > 1e-4 * 50e6


@pytest.mark.parametrize("csa, name, read, unread, foreign", ROWS, ids=IDS)
def test_a_forward_starting_trade_is_a_martingale_before_its_start(csa, name, read, unread, foreign):
    ctx = context(csa)
    value = ctx.evaluate(trade(name)).price
    frames = [run(csa, name, seed=seed, n_paths=1000, **joined(read, unread)).exposures[0].to_dataframe()
              for seed in range(8)]
    domestic = next(c for c in ctx.curves() if str(c.market_index) == CSAS[csa][0])
    dates = [d for d in frames[0]["date"] if d < START]
    samples = np.array([[f["ee"][j] * domestic.discount_factor(d) for j, d in enumerate(dates)] for f in frames])
    errors = samples.std(axis=0, ddof=1) / math.sqrt(len(samples))
    for d, mean, error in zip(dates, samples.mean(axis=0), errors):
        assert abs(mean - value) <= 4.0 * error + 1e-8 * 50e6, (d, mean, value, error)


@pytest.mark.parametrize("csa, name, kwargs, second, first", [
    ("USD", "EURIBOR6m swap", {}, "EURIBOR6m", "ESTR"),
    # The collateral curve takes EURIBOR6m's dynamics: EURIBOR6m carries the EUR factor.
    ("USD", "ESTR swap", {"collateral_driver": "EURIBOR6m"}, "ESTR", "EURIBOR6m"),
    ("EUR", "TermSOFR3m swap", {}, "TermSOFR3m", "SOFR"),
    ("EUR", "EURIBOR6m swap", {}, "EURIBOR6m", "ESTR"),  # beside the CSA currency's own curve
], ids=["EURIBOR6m swap", "collateral on EURIBOR6m", "EUR-CSA TermSOFR3m swap", "EUR-CSA EURIBOR6m swap"])
def test_a_read_curve_with_parameters_of_its_own_beside_its_currencys_factor_is_refused(csa, name, kwargs, second,
                                                                                       first):
    extra = [own("EURIBOR6m" if "EURIBOR6m" in (first, second) else second, 0.012, 0.05)]
    with pytest.raises(CorvaneError) as refused:
        run(csa, name, extra=extra, **kwargs)
    currency = "USD" if first == "SOFR" else "EUR"
    assert str(refused.value) == (
        f"Netting set 'desk', trade '{trade(name).instrument.identifier}': Invalid value error: {second} has a model "
        f"of its own beside {first}; give the LgmModelConfig for {second} the `driver` {first}, the curve that "
        f"carries the {currency} rate factor")
