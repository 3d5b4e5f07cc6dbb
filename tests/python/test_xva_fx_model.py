"""The FX model of an XVA run: rho correlates the domestic rate factor with the FX
factor in the shocks as in the drift, so foreign flows stay martingales for any rho
and its sensitivity is the same-seed bump's; a correlation that is not positive
semi-definite is checked on the factors a set simulates; the FX rate is stepped with the exact
integrals of the short rates, so that the exposure is the same on a quarterly and a
monthly grid (the law itself is held against its closed form natively)."""
import functools
import math
import numpy as np
import pytest

from corvane import (CrossCurrencySwap, CsaTerms, CurveConfiguration, FxStore, NettingSet,
                     PricingContext, QuoteStore, Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
TENORS = ("1Y", "2Y", "3Y", "5Y", "10Y")
QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in zip(TENORS, (0.0395, 0.037, 0.036, 0.0355, 0.036))},
    **{f"OIS_EUR_ESTR_{t}": r for t, r in zip(TENORS, (0.025, 0.023, 0.022, 0.0225, 0.024))},
    **{f"FxForward_EURUSD_{t}_AnchorOutrightPrice": r for t, r in zip(TENORS, (1.115, 1.13, 1.145, 1.17, 1.22))},
}
SPOT = 1.10
COLLATERAL = {"Collateral": ["EUR", "USD"]}
CSA = CsaTerms("SOFR", "USD", 0.01, 0.4)
SOFR = {"lambda": 0.03, "sigma": 0.01}
ESTR = {"lambda": 0.03, "sigma": 0.008}
FX_VOL = 0.1


def config(rho=0.0, seed=7, n_paths=1000, frequency="Quarterly", fx=None):
    return XvaConfig.from_dict({
        "model_configs": [
            {"market_index": "SOFR", "lambda": SOFR["lambda"], "parameter_source": {"Fixed": {"sigma": SOFR["sigma"]}}},
            {"market_index": "ESTR", "lambda": ESTR["lambda"], "parameter_source": {"Fixed": {"sigma": ESTR["sigma"]}}},
            {"market_index": COLLATERAL, "driver": "ESTR"}],
        "fx_configs": fx if fx is not None else [{"foreign_currency": "EUR", "fx_vol": FX_VOL, "rho": rho}],
        "n_paths": n_paths, "seed": seed, "frequency": frequency})


def market(extra_fx=()):
    rows = [{"identifier": q, "mid": m} for q, m in QUOTES.items()]
    curves = CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [q for q in QUOTES if "SOFR" in q]},
        {"market_index": "ESTR", "quotes": [q for q in QUOTES if "ESTR" in q]},
        {"market_index": COLLATERAL, "quotes": [q for q in QUOTES if "FxForward" in q]}])
    fx = FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": SPOT}, *extra_fx])
    return PricingContext(QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": rows}), curves, fx=fx)


@pytest.fixture(scope="module")
def ctx():
    with market() as built:
        yield built


def curve(ctx, name):
    return next(c for c in ctx.curves() if str(c.market_index) == name)


def seed_runs(ctx, trade, seeds, **kwargs):
    """Per seed, the trade's profile frame alone in a netting set."""
    return [ctx.run_xva(config(seed=seed, **kwargs), [NettingSet("client", [trade], CSA)]).exposures[0].to_dataframe()
            for seed in seeds]


# ---- rho: shocks and drift agree ---------------------------------------------------------

@pytest.mark.parametrize("rho", [-0.5, 0.0, 0.5])
def test_a_forward_starting_foreign_swap_is_a_martingale_for_any_rho(ctx, rho):
    # Receiving 8 % on 50m EUR against ESTR, from two years on: worth its value, in USD,
    # at every date before its start, discounted to today.
    held = Trade(Swap("E8", "2027-01-06", "2030-01-06", 50e6, 0.08, "EUR", "ESTR"), REFERENCE, "LongReceive")
    value = ctx.evaluate(held).price
    assert value > 0.0
    frames = seed_runs(ctx, held, range(8), rho=rho, n_paths=2000)
    dates = [d for d in frames[0]["date"] if d < "2027-01-06"]
    sofr = curve(ctx, "SOFR")
    samples = np.array([[f["ee"][j] * sofr.discount_factor(d) for j, d in enumerate(dates)] for f in frames])
    mean = samples.mean(axis=0)
    error = samples.std(axis=0, ddof=1) / math.sqrt(len(samples))
    for j, d in enumerate(dates):
        assert abs(mean[j] - value) <= 3.0 * error[j] + 1e-8 * 50e6, (d, mean[j], value, error[j])


def cross_currency_swap():
    return Trade(CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 115.5e6, 100e6, "USD", "EUR", "SOFR", "ESTR"),
                 REFERENCE, "PayShort")


@functools.lru_cache(maxsize=None)
def cva_fva(rho):
    with market() as ctx:
        result = ctx.run_xva(config(rho=rho, n_paths=500), [NettingSet("client", [cross_currency_swap()], CSA)])
    return sum(result.xva_values["value"]), dict(zip(result.sensitivities["parameter"], result.sensitivities["value"]))


@pytest.mark.parametrize("rho", [-0.4, 0.35])
def test_the_sensitivity_to_rho_is_the_same_seed_central_bump(rho):
    h = 1e-6
    _, sensitivities = cva_fva(rho)
    bumped = (cva_fva(rho + h)[0] - cva_fva(rho - h)[0]) / (2.0 * h)
    assert sensitivities["FX.EURUSD.rho"] == pytest.approx(bumped, rel=1e-4)
    assert abs(bumped) > 1.0  # rho moves CVA + FVA through the shocks


def usd_swap():
    return Trade(Swap("U", "2025-01-06", "2030-01-06", 50e6, 0.0355, "USD", "SOFR"), REFERENCE, "PayShort")


def fx_entries(currencies, rho):
    return [{"foreign_currency": c, "fx_vol": 0.1, "rho": rho} for c in currencies]


TWELVE = ["EUR", "GBP", "JPY", "CHF", "MXN", "AUD", "CAD", "CNY", "NZD", "NOK", "SEK", "DKK"]
SPOTS = [{"base": c, "quote": "USD", "rate": r} for c, r in
         zip(TWELVE[1:], (1.27, 0.0067, 1.12, 0.055, 0.66, 0.73, 0.14, 0.6, 0.095, 0.097, 0.148))]


@pytest.mark.parametrize("trade, fx, alone", [
    (usd_swap, fx_entries(["EUR"], 0.3), []),
    # The squares of the rho add up to 1.08: not positive semi-definite as a whole.
    (usd_swap, fx_entries(TWELVE, 0.3), []),
    (usd_swap, fx_entries(["EUR", "JPY"], 0.3), []),  # no JPY curve
    (cross_currency_swap, fx_entries(["EUR", "GBP"], 0.8), fx_entries(["EUR"], 0.8)),
    (cross_currency_swap, fx_entries(["GBP"], -0.9) + fx_entries(["EUR"], 0.5), fx_entries(["EUR"], 0.5)),
], ids=["USD set, EUR added", "USD set, twelve currencies", "USD set, JPY added", "EUR set, GBP added",
        "EUR set, GBP first"])
def test_a_set_is_the_same_under_any_configuration_of_other_currencies(trade, fx, alone):
    # Values, exposures and sensitivities to the bit, under a configuration that adds
    # currencies the set does not hold: their rho are not checked against its own.
    with market(SPOTS) as ctx:
        runs = [ctx.run_xva(config(fx=entries, n_paths=64), [NettingSet("client", [trade()], CSA)])
                for entries in (fx, alone)]
    assert list(runs[0].xva_values["value"]) == list(runs[1].xva_values["value"])
    for column in ("epe", "ene", "ee"):
        assert list(runs[0].exposures[0].to_dataframe()[column]) == list(runs[1].exposures[0].to_dataframe()[column])
    own = dict(zip(runs[1].sensitivities["parameter"], runs[1].sensitivities["value"]))
    under = dict(zip(runs[0].sensitivities["parameter"], runs[0].sensitivities["value"]))
    assert {label: under[label] for label in own} == own
    assert all(value == 0.0 for label, value in under.items() if label not in own)


# ---- the FX step: the same law on any grid --------------------------------------------------

def test_quarterly_and_monthly_grids_give_the_same_exposure(ctx):
    held = cross_currency_swap()
    by_grid = {}
    for frequency in ("Quarterly", "Monthly"):
        frames = seed_runs(ctx, held, range(6), rho=0.3, n_paths=1000, frequency=frequency)
        by_grid[frequency] = {d: np.array([f["epe"][j] for f in frames]) for j, d in enumerate(frames[0]["date"])}
    shared = [d for d in by_grid["Quarterly"] if d in by_grid["Monthly"]]
    assert len(shared) >= 20
    for d in shared:
        quarterly, monthly = by_grid["Quarterly"][d], by_grid["Monthly"][d]
        error = math.hypot(quarterly.std(ddof=1), monthly.std(ddof=1)) / math.sqrt(len(quarterly))
        assert abs(quarterly.mean() - monthly.mean()) <= 3.0 * error + 1e-8 * 115.5e6, d
