"""Non-finite and extreme amounts per trade class: a non-finite amount is refused like a
non-finite rate when the instrument is made, and a finite amount whose valuation overflows
fails with a clear error instead of returning NaN, infinity or a wrong number."""

import math

import pytest

import corvane
from corvane import CorvaneError, Trade
from market_data import context

START, END = "2025-01-06", "2030-01-06"
DATE = "2025-01-02"
NAN, INF = math.nan, math.inf
MADE = r"notional must be finite, got (-?inf|NaN) \(identifier"
OVERFLOW = "too large to value in double precision"
POSITION = "position amounts must be finite"


@pytest.fixture(scope="module")
def built():
    ctx = context()
    ctx.initialize()
    return ctx


def swap(amount):
    return Trade(corvane.Swap("S", START, END, amount, 0.035, "USD", "SOFR"), DATE)


def swap_rate(rate):
    return Trade(corvane.Swap("S", START, END, 1e6, rate, "USD", "SOFR"), DATE)


def deposit(amount):
    return Trade(corvane.FixedRateDeposit("D", START, "2025-07-06", amount, 0.043, "USD"), DATE)


def basis_swap(amount):
    return Trade(corvane.BasisSwap("B", START, END, amount, "USD", "SOFR", "TermSOFR3m"), DATE)


def note(amount):
    return Trade(corvane.FloatingRateNote("N", START, END, amount, 0.001, "USD", "TermSOFR3m"), DATE)


def bond(amount):
    return Trade(corvane.FixedRateBond("B", START, END, amount, 0.04, "USD"), DATE,
                 pricing_anchor={"CleanPrice": 99.0})


def trade_notional(amount):
    return Trade(corvane.Swap("S", START, END, 1e6, 0.035, "USD", "SOFR"), DATE, notional=amount)


SWAP_MEASURES = ["Value", "FairRate", "Sensitivities", "Cashflows"]
LEG_MEASURES = ["Value", "Sensitivities", "Cashflows"]


@pytest.mark.parametrize("make, amount, requests, error, message", [
    # A non-finite amount or rate of the instrument is refused when it is made.
    (swap, NAN, SWAP_MEASURES, ValueError, r"^Swap notional must be finite, got NaN \(identifier 'S'\)$"),
    (swap, INF, SWAP_MEASURES, ValueError, MADE),
    (swap, -INF, SWAP_MEASURES, ValueError, MADE),
    (swap_rate, NAN, SWAP_MEASURES, ValueError, r"^Swap fixed_rate must be finite, got NaN"),
    (deposit, NAN, LEG_MEASURES, ValueError, MADE),
    (deposit, -INF, LEG_MEASURES, ValueError, MADE),
    (basis_swap, INF, LEG_MEASURES, ValueError, MADE),
    (note, NAN, LEG_MEASURES, ValueError, MADE),
    (bond, INF, ["Value", "ZSpread"], ValueError, MADE),
    (trade_notional, NAN, SWAP_MEASURES, ValueError, POSITION),
    (trade_notional, INF, SWAP_MEASURES, ValueError, POSITION),
    # Finite amounts whose sums overflow: the price or the sensitivities would come
    # out as infinity or NaN.
    (swap, -1e308, ["Value", "Sensitivities"], CorvaneError, OVERFLOW),
    (swap_rate, 1e308, ["Value"], CorvaneError, "The price is not finite"),
    (basis_swap, 1e308, LEG_MEASURES, CorvaneError, "The sensitivity to .* is not finite"),
    (note, -1e308, LEG_MEASURES, CorvaneError, OVERFLOW),
    (bond, 1e308, ["Value", "ZSpread"], CorvaneError, "Could not bracket bond root"),
])
def test_amounts_that_cannot_be_valued_are_refused(built, make, amount, requests, error, message):
    with pytest.raises(error, match=message):
        built.evaluate(make(amount), requests)


@pytest.mark.parametrize("make, requests", [
    (swap, SWAP_MEASURES), (trade_notional, SWAP_MEASURES), (deposit, LEG_MEASURES),
    (basis_swap, LEG_MEASURES), (note, LEG_MEASURES), (bond, ["Value", "ZSpread", "Sensitivities"]),
])
@pytest.mark.parametrize("amount", [1e300, 2.5e6, 0.01])
def test_large_and_small_finite_amounts_value_in_proportion(built, make, requests, amount):
    results = built.evaluate(make(amount), requests)
    unit = built.evaluate(make(1e6), requests)
    numbers = [results.price] + [value for _, value in results.raw_sensitivities]
    assert all(math.isfinite(x) for x in numbers)
    assert results.price == pytest.approx(unit.price * amount / 1e6, rel=1e-9)
    if "FairRate" in requests:
        assert results.fair_rate == pytest.approx(unit.fair_rate, rel=1e-12)


@pytest.mark.parametrize("make", [swap, trade_notional])
def test_a_huge_notional_gives_the_fair_rate_or_says_why_not(built, make):
    unit = built.evaluate(make(1e6), ["FairRate"]).fair_rate
    try:
        rate = built.evaluate(make(1e308), ["FairRate"]).fair_rate
    except CorvaneError as error:
        assert OVERFLOW in str(error)
    else:
        assert rate == pytest.approx(unit, rel=1e-12)
