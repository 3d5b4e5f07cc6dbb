"""Non-finite and extreme amounts per trade class: a non-finite amount is kept by the
instrument and refused like a non-finite rate where it is valued, and a finite amount
whose valuation overflows fails with a clear error instead of returning NaN, infinity or a
wrong number."""

import math
import re

import pytest

import corvane
from corvane import CorvaneError, Trade
from market_data import context, valuation_refusal

START, END = "2025-01-06", "2030-01-06"
DATE = "2025-01-02"
NAN, INF = math.nan, math.inf
MADE = r"position amounts must be finite and non-negative; use side for direction: \w+ notional is (-?inf|NaN) " \
       r"\(identifier"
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
    # A non-finite amount or rate of the instrument is refused where it is valued.
    (swap, NAN, SWAP_MEASURES, ValueError, r"^position amounts must be finite and non-negative; use side for "
                                           r"direction: Swap notional is NaN \(identifier 'S'\); give it as a finite "
                                           r"number >= 0 and the Trade's side=\"PayShort\" for a short position$"),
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
    (swap, 1e308, ["Value", "Sensitivities"], CorvaneError, OVERFLOW),
    (swap_rate, 1e308, ["Value"], CorvaneError, "The price is not finite"),
    (basis_swap, 1e308, LEG_MEASURES, CorvaneError, "The sensitivity to .* is not finite"),
    (note, 1e308, LEG_MEASURES, CorvaneError, OVERFLOW),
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


# Every class with an amount of its own: the arguments it is made with and the amounts.
AMOUNTS = [
    (corvane.Swap, dict(identifier="S", start_date=START, maturity_date=END, notional=1e6, fixed_rate=0.035,
                        currency="USD", market_index="SOFR"), ["notional"]),
    (corvane.BasisSwap, dict(identifier="B", start_date=START, maturity_date=END, notional=1e6, currency="USD",
                             pay_market_index="SOFR", receive_market_index="TermSOFR3m"), ["notional"]),
    (corvane.CrossCurrencySwap, dict(identifier="X", start_date=START, maturity_date=END, domestic_notional=1e6,
                                     foreign_notional=9e5, domestic_currency="USD", foreign_currency="EUR",
                                     domestic_market_index="SOFR", foreign_market_index="ESTR"),
     ["domestic_notional", "foreign_notional"]),
    (corvane.FixFloatCrossCurrencySwap, dict(identifier="XF", start_date=START, maturity_date=END,
                                             domestic_notional=1e6, foreign_notional=9e5, fixed_rate=0.03,
                                             domestic_currency="USD", foreign_currency="EUR", floating_index="ESTR"),
     ["domestic_notional", "foreign_notional"]),
    (corvane.FixedRateBond, dict(identifier="FB", start_date=START, maturity_date=END, notional=100.0, rate=0.04,
                                 currency="USD"), ["notional"]),
    (corvane.SteppedCouponBond, dict(identifier="SB", start_date=START, maturity_date=END, notional=100.0,
                                     currency="USD", coupons=[{"Fixed": {"rate": 0.03}}], notional_percentages=[1.0]),
     ["notional"]),
    (corvane.FloatingRateNote, dict(identifier="N", start_date=START, maturity_date=END, notional=1e6, spread=0.001,
                                    currency="USD", forward_index="TermSOFR3m"), ["notional"]),
    (corvane.FixedRateDeposit, dict(identifier="D", start_date=START, maturity_date="2025-07-06", notional=1e6,
                                    rate=0.043, currency="USD"), ["notional"]),
    (corvane.CapFloor, dict(identifier="C", start_date=START, maturity_date=END, strike=0.04, notional=1e6,
                            currency="USD", market_index="TermSOFR3m", cap_floor_type="Cap"), ["notional"]),
]
AMOUNT_ROWS = [(cls, arguments, field) for cls, arguments, fields in AMOUNTS for field in fields]


def made_by(form, cls, arguments, **changes):
    """The instrument made from `arguments` with `changes`, by its constructor or from
    the dict form of the instrument made without them."""
    if form == "constructor":
        return cls(**{**arguments, **changes})
    return cls.from_dict({**cls(**arguments).to_dict(), **changes})


@pytest.mark.parametrize("form", ["constructor", "from_dict"])
@pytest.mark.parametrize("amount", [-1.0, -1e-300, -INF, INF, NAN], ids=["-1", "-tiny", "-inf", "inf", "nan"])
@pytest.mark.parametrize("cls, arguments, field", AMOUNT_ROWS,
                         ids=[f"{row[0].__name__}.{row[2]}" for row in AMOUNT_ROWS])
def test_an_amount_below_zero_or_not_finite_is_kept_and_refused_where_valued(cls, arguments, field, amount, form):
    identifier = arguments["identifier"]
    made = made_by(form, cls, arguments, **{field: amount})
    assert repr(made.to_dict()[field]) == repr(amount)
    error = valuation_refusal(made)
    assert isinstance(error, ValueError) and re.match(
        r"^position amounts must be finite and non-negative; use side for direction: "
        rf"{cls.__name__} {field} is \S+ \(identifier '{identifier}'\)", str(error)), error


@pytest.mark.parametrize("form", ["constructor", "from_dict"])
@pytest.mark.parametrize("amount", [0.0, -0.0, 2.5e6])
@pytest.mark.parametrize("cls, arguments, field", AMOUNT_ROWS,
                         ids=[f"{row[0].__name__}.{row[2]}" for row in AMOUNT_ROWS])
def test_an_amount_of_zero_or_more_is_kept(cls, arguments, field, amount, form):
    made = made_by(form, cls, arguments, **{field: amount})
    assert made.to_dict()[field] == amount
    if amount == 0.0 and cls in (corvane.FixedRateBond, corvane.SteppedCouponBond):
        # A bond's face amount is above zero: without principal it has no price.
        error = valuation_refusal(made)
        assert isinstance(error, ValueError) and re.match(rf"^{cls.__name__} notional must be > 0, got -?0 ",
                                                          str(error)), error


FX_FORWARD = (corvane.FxForward, dict(identifier="FX", delivery_date="2026-01-05", base_currency="EUR",
                                      quote_currency="USD", forward_price=1.1))
FUTURES = (corvane.RateFutures, dict(identifier="RF", start_date="2025-03-19", end_date="2025-06-18",
                                     futures_price=95.8, market_index="SOFR", contract_size=2500.0))


@pytest.mark.parametrize("form", ["constructor", "from_dict"])
@pytest.mark.parametrize("made, field, number, message", [
    (FX_FORWARD, "forward_price", -1.1, "FxForward forward_price must be positive, got -1.1 (identifier 'FX')"),
    (FX_FORWARD, "forward_price", 0.0, "FxForward forward_price must be positive, got 0 (identifier 'FX')"),
    (FX_FORWARD, "forward_price", -0.0, "FxForward forward_price must be positive, got -0 (identifier 'FX')"),
    (FX_FORWARD, "forward_price", NAN, "FxForward forward_price must be finite, got NaN (identifier 'FX')"),
    (FUTURES, "contract_size", -2500.0, "RateFutures contract_size must be positive, got -2500 (identifier 'RF')"),
    (FUTURES, "contract_size", 0.0, "RateFutures contract_size must be positive, got 0 (identifier 'RF')"),
    (FUTURES, "contract_size", INF, "RateFutures contract_size must be finite, got inf (identifier 'RF')"),
])
def test_a_contract_rate_or_size_must_be_positive_where_valued(made, field, number, message, form):
    cls, arguments = made
    error = valuation_refusal(made_by(form, cls, arguments, **{field: number}))
    assert isinstance(error, ValueError) and str(error) == message
    assert made_by(form, cls, arguments, **{field: 1e-9}).to_dict()[field] == 1e-9
