"""Option, futures, forward, deposit and credit trade classes: checks, defaults,
attributes and representations."""

import math

import pytest

import corvane
from corvane import CorvaneError, Date, SwaptionType

START, END = "2025-01-15", "2030-01-15"


@pytest.mark.parametrize("product, text", [
    (corvane.FxOption("O1", "2026-01-15", 950.0, "Call", "USD", "CLP"),
     "FxOption(identifier='O1', expiry_date='2026-01-15', strike=950)"),
    (corvane.EquityOption("E1", {"Equity": "ABC"}, "2026-01-15", "atm", "Put"),
     "EquityOption(identifier='E1', expiry_date='2026-01-15')"),
    (corvane.CapFloor("C", START, END, 0.03, 1000000, "USD", "SOFR", "Cap"),
     "CapFloor(identifier='C', start_date='2025-01-15', maturity_date='2030-01-15', strike=0.03, "
     "notional=1000000)"),
    (corvane.CapletFloorlet("L", START, START, "2025-04-15", "2024-04-15", 2, "USD", "SOFR", "Floorlet"),
     "CapletFloorlet(identifier='L', fixing_date='2025-01-15')"),
    (corvane.RateFutures("F", "2025-03-19", "2025-06-18", 98.5, "SOFR", None),
     "RateFutures(identifier='F', start_date='2025-03-19', end_date='2025-06-18', futures_price=98.5)"),
    (corvane.EuropeanSwaption("W", "2026-01-15", "2031-01-15", 0.03, 1e7, "USD", "SOFR"),
     "Instrument(identifier='W')"),
    (corvane.FixedRateDeposit("D1", START, "2025-07-15", 1000000, 0.05, "USD"),
     "FixedRateDeposit(identifier='D1', start_date='2025-01-15', maturity_date='2025-07-15', notional=1000000, "
     "rate=0.05)"),
    (corvane.FxForward("X", "2025-07-15", "USD", "USD", fixing_date="2025-08-01"),
     "FxForward(identifier='X', delivery_date='2025-07-15')"),
    (corvane.EquityForward("EF", {"Equity": "ABC"}, "2026-01-15", 0, "USD"), "Instrument(identifier='EF')"),
    (corvane.CreditDefaultSwap("C", START, END, 0.01, "USD", "SOFR", "SOFR", 0.5),
     "CreditDefaultSwap(identifier='C', start_date='2025-01-15', maturity_date='2030-01-15', spread=0.01)"),
])
def test_representations(product, text):
    assert repr(product) == text


@pytest.mark.parametrize("strike", ["atm", "ATM", "Atm", 2, 2.5, {"Relative": 0.01}])
def test_flexible_strikes_are_accepted(strike):
    assert corvane.CapletFloorlet("L", START, START, END, END, strike, "USD", "SOFR", "Caplet")
    assert corvane.EquityOption("E", {"Equity": "ABC"}, END, strike, "Call")


def test_strike_text_other_than_atm_is_refused():
    with pytest.raises(CorvaneError, match="^CapletFloorlet 'L', argument 'strike': invalid strike: expected a float, "
                                           "'ATM', or native tagged dict, got str\nwhile processing 'strike'$"):
        corvane.CapletFloorlet("L", START, START, END, END, "at-the-money", "USD", "SOFR", "Caplet")


def test_index_is_converted_before_the_payoff_type():
    with pytest.raises(CorvaneError, match="market index"):
        corvane.CapletFloorlet("L", START, START, END, END, 0.01, "USD", "NOPE", "Sideways")


@pytest.mark.parametrize("expiry, strike, notional", [
    ("2031-01-15", 0.03, 1.0),
    ("2026-01-15", math.nan, 1.0),
    ("2026-01-15", math.inf, 1.0),
    ("2026-01-15", 0.03, -1.0),
    ("2026-01-15", 0.03, math.inf),
])
def test_swaption_check(expiry, strike, notional):
    with pytest.raises(ValueError, match="^swaption requires finite strike, non-negative finite notional, "
                                         "and maturity after expiry: EuropeanSwaption 'W' "):
        corvane.EuropeanSwaption("W", expiry, "2031-01-15", strike, notional, "XXX", "SOFR")


def test_swaption_check_order_and_attributes():
    with pytest.raises(CorvaneError, match="^EuropeanSwaption 'W', argument 'expiry_date': Date parsing error"):
        corvane.EuropeanSwaption("W", "2026-13-01", "2031-01-15", 0.03, -1.0, "USD", "SOFR")
    with pytest.raises(CorvaneError, match="Invalid calendar"):
        corvane.EuropeanSwaption("W", "2026-01-15", "2031-01-15", 0.03, 0.0, "USD", "SOFR", calendar="Nowhere")
    swaption = corvane.EuropeanSwaption("W", "2026-01-15", "2031-01-15", 0.03, -0.0, "USD", "SOFR",
                                        calendar=corvane.Calendar("TARGET"))
    assert swaption.swaption_type is SwaptionType.Payer
    assert (swaption.expiry_date, swaption.maturity_date) == (Date(2026, 1, 15), Date(2031, 1, 15))
    assert (swaption.strike, swaption.notional) == (0.03, 0.0)
    receiver = corvane.EuropeanSwaption("W", "2026-01-15", "2031-01-15", 0.03, 1, "USD", "SOFR", "Receiver")
    assert receiver.swaption_type is SwaptionType.Receiver


@pytest.mark.parametrize("strike", [math.nan, math.inf, -math.inf])
def test_equity_forward_strike_must_be_finite_before_conversions(strike):
    with pytest.raises(ValueError, match="^strike must be finite: EquityForward 'EF' has strike "):
        corvane.EquityForward("EF", {"Equity": "ABC"}, "2026-01-15", strike, "NOPE")


def test_equity_forward_attributes():
    forward = corvane.EquityForward("EF", {"Equity": "ABC"}, "2026-01-15", 12, "USD")
    assert forward.strike == 12.0 and isinstance(forward.strike, float)
    assert forward.delivery_date == Date(2026, 1, 15)


def test_number_parameters_are_read_before_dates():
    with pytest.raises(TypeError) as refused:
        corvane.FixedRateDeposit("D", "bad date", END, "1000000", 0.05, "USD")
    assert refused.value.__notes__ == ["while processing 'notional'"]


def test_fx_forward_by_keywords_matches_by_position():
    values = ["X", "2025-07-15", "USD", "CLP", 950.0, 0.5, "Actual365", "2025-07-13", "USD"]
    names = ["identifier", "delivery_date", "base_currency", "quote_currency", "forward_price", "forward_points",
             "day_counter", "fixing_date", "settlement_currency"]
    assert repr(corvane.FxForward(*values)) == repr(corvane.FxForward(**dict(zip(names, values))))


def test_credit_default_swap_normalises_its_credit_index():
    args = ("C", START, END, 0.01, "USD")
    assert corvane.CreditDefaultSwap(*args, corvane.MarketIndex.credit("ACME"), "SOFR")
    assert corvane.CreditDefaultSwap(*args, "SOFR", "SOFR")
    with pytest.raises(CorvaneError, match="invalid market index 'ACME'"):
        corvane.CreditDefaultSwap(*args, "ACME", "SOFR")


def test_a_subclass_is_an_instance_of_its_trade_class():
    class Protection(corvane.CreditDefaultSwap):
        pass

    product = Protection("C", START, END, 0.01, "USD", "SOFR", "SOFR")
    assert isinstance(product, corvane.CreditDefaultSwap) and type(product) is Protection
    assert repr(product).startswith("Protection(identifier='C'")
