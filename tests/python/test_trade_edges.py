"""Trades at the edge of their life and position fields no contract can have: an option
expiring on the reference date is worth its intrinsic value; one that expired before it,
and every absurd field, is refused with a message that names what is wrong."""
import re

import pytest

import corvane
from corvane import (EquityForward, EquityOption, EuropeanSwaption, FxForward, FxOption, MarketIndex, RateFutures,
                     Trade)

from market_data import valuation_refusal
from test_product_values import REFERENCE, SPOT, market
from test_sensitivity_harness import MARKETS

ACME = MarketIndex.equity("ACME")
TRADED = "2024-06-03"


@pytest.fixture(scope="module")
def ctx():
    with market() as built:
        yield built


# On the reference date the forward is the spot (every discount factor is 1): the
# FX spot 1.10, the equity spot 100. Values are in USD: the USD put pays EUR.
@pytest.mark.parametrize("option, notional, value", [
    (FxOption("FC", REFERENCE, 1.05, "Call", "EUR", "USD"), 1e6, (SPOT - 1.05) * 1e6),
    (FxOption("FP", REFERENCE, 1.05, "Put", "EUR", "USD"), 1e6, 0.0),
    (FxOption("FI", REFERENCE, 0.95, "Put", "USD", "EUR"), 1e6, (0.95 - 1 / SPOT) * 1e6 * SPOT),
    (EquityOption("EC", ACME, REFERENCE, 90.0, "Call"), 10.0, 100.0),
    (EquityOption("EP", ACME, REFERENCE, 120.0, "Put"), 10.0, 200.0),
    (EquityOption("EA", ACME, REFERENCE, "ATM", "Call"), 10.0, 0.0),
])
def test_an_option_expiring_today_is_worth_its_intrinsic_value(ctx, option, notional, value):
    results = ctx.evaluate(Trade(option, TRADED, notional=notional), ["Value", "Sensitivities"])
    assert results.price == pytest.approx(value, rel=1e-12, abs=1e-9)


REFUSED = [
    ("FX option expired", market, FxOption("FO", "2024-12-31", 1.05, "Call", "EUR", "USD"),
     "FxOption 'FO' expired on 2024-12-31, before the reference date 2025-01-02"),
    ("equity option expired", market, EquityOption("EO", ACME, "2025-01-01", 90.0, "Put"),
     "EquityOption 'EO' expired on 2025-01-01, before the reference date 2025-01-02"),
    ("swaption expired", MARKETS["usd"].context, EuropeanSwaption("SW", "2024-12-02", "2030-01-04", 0.036, 1e6, "USD", "SOFR"),
     "EuropeanSwaption 'SW' expired on 2024-12-02, before the reference date 2025-01-02"),
    ("FX forward delivered", market, FxForward("FF", "2024-12-15", "EUR", "USD", forward_price=1.1),
     "FxForward 'FF' expired on 2024-12-15, before the reference date 2025-01-02"),
    ("equity forward delivered", market, EquityForward("EF", ACME, "2024-12-02", 90.0, "USD"),
     "^EquityForward 'EF' expired on 2024-12-02, before the reference date 2025-01-02: Invalid value error: "
     "Equity forward delivery precedes the evaluation date$"),
    ("FX forward from a currency to itself", market, FxForward("FS", "2025-07-15", "EUR", "EUR", forward_price=1.1),
     "FxPair: base and quote must differ, got EUR/EUR"),
]


@pytest.mark.parametrize("start, end", [("2025-03-19", "2025-03-19"), ("2025-06-18", "2025-03-19")],
                         ids=["of zero length", "reversed"])
def test_a_futures_period_that_is_empty_or_reversed_is_kept_and_refused_where_valued(start, end):
    futures = RateFutures("RF", start, end, 95.7, "SOFR")
    assert (futures.to_dict()["start_date"], futures.to_dict()["end_date"]) == (start, end)
    error = valuation_refusal(futures, num_contracts=1.0)
    assert isinstance(error, ValueError) and re.match(rf"^RateFutures end_date must be after start_date {start}, "
                                                      rf"got {end} \(identifier 'RF'\)$", str(error)), error


@pytest.mark.parametrize("make_market, instrument, message", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_what_no_contract_can_be_is_refused_naming_it(make_market, instrument, message):
    with make_market() as ctx:
        for requests in (["Value"], ["Sensitivities"]):
            with pytest.raises(corvane.CorvaneError, match=message):
                ctx.evaluate(Trade(instrument, TRADED), requests)
