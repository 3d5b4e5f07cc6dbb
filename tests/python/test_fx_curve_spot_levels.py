"""FX collateral curves solved from FX forwards at the spot levels desks quote
(USD/IDR about 16,250, 25,000 as USD/VND trades, USD/KRW 1,400, USD/JPY 150, and
1e6): each builds, bumped by 1e-9 relative as well, and reprices its forwards."""
import math

import pytest

import corvane

REFERENCE = "2025-01-02"
USD_RATE = 0.043
TENORS = [("1M", "2025-02-02", 1 / 12), ("3M", "2025-04-02", 0.25), ("6M", "2025-07-02", 0.5),
          ("1Y", "2026-01-02", 1.0), ("2Y", "2027-01-02", 2.0), ("5Y", "2030-01-02", 5.0)]
OUTRIGHT, POINTS = "AnchorOutrightPrice", "AnchorForwardPoints"


def forwards(pair, spot, rate, strategy):
    """The pair's forward quotes at a flat rate differential, outright or as points."""
    quotes = {}
    for tenor, _, t in TENORS:
        outright = spot * math.exp((rate - USD_RATE) * t)
        quotes[f"FxForward_{pair}_{tenor}_{strategy}"] = outright if strategy == OUTRIGHT else outright - spot
    return quotes


def context(currency, spot, rate, strategy, bump=0.0):
    """A SOFR curve and the COLL:<currency>/USD curve of the forwards; the spot and,
    when quoted outright, the forwards moved by `bump` relative."""
    pair = f"USD{currency}"
    quotes = {f"OIS_USD_SOFR_{t}": USD_RATE for t in ("1Y", "2Y", "5Y")}
    fx_quotes = forwards(pair, spot, rate, strategy)
    scale = 1.0 + bump
    quotes.update({k: v * scale if strategy == OUTRIGHT else v for k, v in fx_quotes.items()})
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": [
        {"identifier": k, "mid": v} for k, v in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [k for k in quotes if k.startswith("OIS_")]},
        {"market_index": {"Collateral": [currency, "USD"]}, "quotes": list(fx_quotes)}])
    fx = corvane.FxStore.from_dict([{"base": "USD", "quote": currency, "rate": spot * scale}])
    return corvane.PricingContext(store, curves, fx=fx), {k: v * scale if strategy == OUTRIGHT else v
                                                          for k, v in fx_quotes.items()}


# USD/CHF and USD/CAD near 1, where the inverse of the spot lies near it too: their
# forwards, 8 % a year apart from the spot at most, never read it as inverted.
LEVELS = [("IDR", 16_250.0, 0.062), ("IDR", 25_000.0, 0.045), ("KRW", 1_400.0, 0.031), ("JPY", 150.0, 0.005),
          ("IDR", 1e6, 0.07), ("CHF", 0.88, 0.005), ("CAD", 1.0, 0.123), ("CAD", 1.04, -0.037)]


@pytest.mark.parametrize("strategy", [OUTRIGHT, POINTS])
@pytest.mark.parametrize("bump", [0.0, 1e-9, -1e-9])
@pytest.mark.parametrize("currency, spot, rate", LEVELS)
def test_fx_curves_build_and_reprice_their_forwards_at_any_spot_level(currency, spot, rate, strategy, bump):
    built, quotes = context(currency, spot, rate, strategy, bump)
    with built as ctx:
        for tenor, delivery, _ in TENORS:
            quoted = quotes[f"FxForward_USD{currency}_{tenor}_{strategy}"]
            outright = quoted if strategy == OUTRIGHT else spot * (1.0 + bump) + quoted
            forward = corvane.FxForward(f"F{tenor}", delivery, "USD", currency, forward_price=outright)
            # At its quoted outright a forward of one USD is worth nothing, to
            # rounding at the spot's scale.
            value = ctx.evaluate(corvane.Trade(forward, REFERENCE)).price
            assert abs(value) < 1e-12 * spot, (tenor, value)


@pytest.mark.parametrize("spot", [16_000.0 + 25.0 * k for k in range(21)])
def test_every_idr_spot_level_builds(spot):
    with context("IDR", spot, 0.062, OUTRIGHT)[0] as ctx:
        ctx.initialize()
