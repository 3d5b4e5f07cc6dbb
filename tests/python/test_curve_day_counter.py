"""A curve's day counter only places its pillars in time: two curves with the same
discount factors but different day counters must give the same values, fair rates and
sensitivities for every trade that projects a term or overnight rate."""
import math

import pytest

import corvane
from market_data import REFERENCE_DATE, quote_rows

CAPLETS = [f"CapletFloorlet_USD_TermSOFR3m_3M_{expiry}_Absolute_{strike}_Straddle_Black"
           for expiry in ("6M", "1Y", "2Y", "5Y") for strike in ("0.03", "0.04")]


def context(day_counter):
    names = [name for name, _ in quote_rows()]
    quotes = [{"identifier": name, "mid": mid} for name, mid in quote_rows()]
    quotes += [{"identifier": name, "mid": 0.2} for name in CAPLETS]
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE_DATE, "quotes": quotes})
    curves = corvane.CurveConfiguration.from_dict_list([
        {"market_index": index, "day_counter": day_counter, "interpolator": "LogLinear",
         "quotes": [n for n in names if f"_{index}_" in n]}
        for index in ("SOFR", "TermSOFR3m")])
    surface = corvane.VolatilitySurfaceConfiguration.from_dict(
        {"market_index": "TermSOFR3m", "quotes": CAPLETS, "extrapolation_policy": "Flat"})
    return corvane.PricingContext(store, curves, volatility_surfaces=[surface])


TRADES = {
    "swap on SOFR": (corvane.Swap("S", "2025-01-06", "2030-01-06", 1e7, 0.0355, "USD", "SOFR"), True),
    "swap on TermSOFR3m": (corvane.Swap("T", "2025-01-06", "2030-01-06", 1e7, 0.0388, "USD", "TermSOFR3m"), True),
    "basis swap": (corvane.BasisSwap("B", "2025-01-06", "2030-01-06", 1e7, "USD", "SOFR", "TermSOFR3m"), False),
    "floating-rate note": (corvane.FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e7, 0.001, "USD",
                                                    "TermSOFR3m"), False),
    "futures": (corvane.RateFutures("F", "2025-03-19", "2025-06-18", 95.9, "TermSOFR3m"), False),
    "cap": (corvane.CapFloor("C", "2025-04-06", "2029-01-06", 0.035, 1e7, "USD", "TermSOFR3m", "Cap"), False),
    "caplet": (corvane.CapletFloorlet("L", "2026-01-05", "2026-01-06", "2026-04-06", "2026-04-06", 0.035, "USD",
                                      "TermSOFR3m", "Caplet"), False),
}


def by_quote(results):
    totals = {}
    for label, value in results.raw_sensitivities:
        totals[label] = totals.get(label, 0.0) + value
    return totals


@pytest.fixture(scope="module")
def results():
    by_counter = {}
    for day_counter in ("Actual360", "Actual365"):
        with context(day_counter) as ctx:
            values = {}
            for name, (instrument, has_fair_rate) in TRADES.items():
                requests = ["Value", "Sensitivities"] + (["FairRate"] if has_fair_rate else [])
                values[name] = ctx.evaluate(corvane.Trade(instrument, REFERENCE_DATE, "LongReceive"), requests)
            by_counter[day_counter] = values
    return by_counter


@pytest.mark.parametrize("name", TRADES)
def test_values_do_not_depend_on_the_curve_day_counter(results, name):
    a, b = results["Actual360"][name], results["Actual365"][name]
    assert math.isfinite(a.price)
    assert b.price == pytest.approx(a.price, rel=1e-9, abs=1e-6)
    if TRADES[name][1]:
        assert b.fair_rate == pytest.approx(a.fair_rate, rel=1e-9, abs=1e-12)
    sa, sb = by_quote(a), by_quote(b)
    assert sorted(sa) == sorted(sb)
    for quote in sa:
        assert sb[quote] == pytest.approx(sa[quote], rel=1e-8, abs=1e-6), quote
