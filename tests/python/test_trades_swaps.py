"""The swap classes: stored terms and defaults, properties and representations."""

import pytest

import corvane
from corvane import Currency, Date, MarketIndex

START, END = "2025-01-15", "2030-01-15"


def test_swap_properties_and_representation():
    swap = corvane.Swap("IRS-1", START, END, 1000000, 0.035, "USD", "SOFR")
    assert repr(swap) == ("Swap(identifier='IRS-1', start_date='2025-01-15', maturity_date='2030-01-15', "
                          "notional=1000000, fixed_rate=0.035)")
    assert (swap.start_date, swap.maturity_date) == (Date(2025, 1, 15), Date(2030, 1, 15))
    assert isinstance(swap.start_date, Date) and swap.start_date is not swap.start_date
    assert (swap.notional, swap.fixed_rate) == (1000000.0, 0.035)
    assert swap.currency is Currency.USD
    assert repr(swap.market_index) == repr(MarketIndex.SOFR)


@pytest.mark.parametrize("notional, rate, suffix", [
    (2500000.5, 0.0425, "notional=2500000.5, fixed_rate=0.0425)"),
    (1.0, -1e-7, "notional=1, fixed_rate=-0.0000001)"),
    (1e21, 0.5, "notional=1000000000000000000000, fixed_rate=0.5)"),
    (-0.0, 100.0, "notional=-0, fixed_rate=100)"),
])
def test_swap_numbers_are_written_in_plain_shortest_form(notional, rate, suffix):
    assert repr(corvane.Swap("S", START, END, notional, rate, "USD", "SOFR")).endswith(suffix)


def test_identifier_is_shown_unescaped():
    swap = corvane.Swap("it's\\x", START, END, 1.0, 0.01, "USD", "SOFR")
    assert repr(swap).startswith("Swap(identifier='it's\\x', start_date='2025-01-15'")


def test_none_for_an_optional_parameter_is_the_same_as_omitting_it():
    given = corvane.Swap("S", START, END, 1.0, 0.01, "USD", "SOFR", None, None, None, None, None, None)
    assert repr(given) == repr(corvane.Swap("S", START, END, 1.0, 0.01, "USD", "SOFR"))


@pytest.mark.parametrize("cls, arguments, text", [
    (corvane.BasisSwap, ("B", START, END, 1e6, "USD", "SOFR", "SOFR"),
     "BasisSwap(identifier='B', start_date='2025-01-15', maturity_date='2030-01-15', notional=1000000)"),
    (corvane.FixFloatCrossCurrencySwap, ("X", START, END, 1e6, 9e5, 0.03, "USD", "USD", "ESTR"),
     "FixFloatCrossCurrencySwap(identifier='X', start_date='2025-01-15', maturity_date='2030-01-15')"),
    (corvane.CrossCurrencySwap, ("X", START, END, 1e6, 9e5, "USD", "EUR", "SOFR", "ESTR"),
     "CrossCurrencySwap(identifier='X', start_date='2025-01-15', maturity_date='2030-01-15')"),
])
def test_representations_of_the_other_swaps(cls, arguments, text):
    assert repr(cls(*arguments)) == text


def test_cross_currency_swap_properties_follow_their_own_fields():
    args = ["X", START, END, 1e6, 9e5]
    swap = corvane.CrossCurrencySwap(*args, "USD", "EUR", "SOFR", "ESTR")
    flipped = corvane.CrossCurrencySwap(*args, "EUR", "USD", "ESTR", "SOFR")
    assert (swap.domestic_currency, swap.foreign_currency) == (Currency.USD, Currency.EUR)
    assert (flipped.domestic_currency, flipped.foreign_currency) == (Currency.EUR, Currency.USD)
    assert (str(swap.domestic_market_index), str(swap.foreign_market_index)) == ("SOFR", "ESTR")
    assert (str(flipped.domestic_market_index), str(flipped.foreign_market_index)) == ("ESTR", "SOFR")
    assert corvane.CrossCurrencySwap(*args, "USD", "EUR", "SOFR", "ESTR", domestic_leg_frequency=None)


def test_swap_accepts_a_tagged_index_and_enumeration_objects():
    swap = corvane.Swap("S", Date(2025, 1, 15), END, 1.0, 0.01, Currency.EUR, {"Other": "X"},
                        day_counter=corvane.DayCounter.Thirty360, rate_frequency="annual")
    assert swap.currency is Currency.EUR
    assert str(swap.market_index) == str(MarketIndex.other("X"))
