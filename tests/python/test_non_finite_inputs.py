"""A NaN or an infinity stops, with a message naming the field, where it would be used: a
record that must hold finite numbers where it is read, and a store, a scenario or a trade
that keeps what it is given where a market or a valuation reads it; never does it surface
later as a number."""
import math

import pytest

import corvane
from corvane import (CapFloor, CapletFloorlet, CorvaneError, CreditDefaultSwap, CsaTerms, EquityOption,
                     EvaluationResults, FixingStore, FxForward, FxOption, FxStore, MarketIndex, Scenario)
from market_data import context, valuation_refusal

DATE = "2025-01-02"
CSA = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4}


def fixings_from_json(tmp_path, value):
    path = tmp_path / "fixings.json"
    path.write_text('{"values": {"SOFR": {"2025-01-02": %s}}}' % value)
    return FixingStore.from_json(str(path))


class Returns:
    """A Python pricer returning the given EvaluationResults fields."""

    def __init__(self, **fields):
        self.fields = fields

    def evaluate(self, trade, requests, ctx):
        return EvaluationResults(DATE, "P", **self.fields)


class Priced:
    pass


def valued(instrument):
    """A trade's terms, read where it is valued."""
    raise valuation_refusal(instrument)


def market_with(**inputs):
    """Stores and scenarios, read where a context builds its market."""
    corvane.PricingContext(corvane.QuoteStore.from_dict({"reference_date": DATE, "quotes": []}), [],
                           **inputs).initialize()


def equity_fixing_read(store):
    """An equity forward traded on DATE reads the equity's fixing of that date."""
    forward = corvane.EquityForward("EF", MarketIndex.equity("ACME"), "2026-01-02", 100.0, "USD")
    with context(fixings=store) as ctx:
        ctx.evaluate(corvane.Trade(forward, DATE))


def added_fixing(value):
    store = FixingStore()
    store.add("EQ:ACME", DATE, value)
    return store


def added_rate(value):
    store = FxStore()
    store.add("EUR", "USD", value)
    return store


def priced_by(**fields):
    with context() as ctx:
        ctx.register_pricer(Priced, Returns(**fields))
        return ctx.evaluate(Priced())


# (record and field, reader of a number, message)
READERS = [
    ("Scenario shock", lambda v: market_with(scenarios=[Scenario("SOFR", v)]), "Scenario shock must be finite, got"),
    ("Scenario.from_dict shock", lambda v: market_with(scenarios=[Scenario.from_dict(
        {"target": "SOFR", "shock": v, "scenario_type": "Absolute"})]), "Scenario shock must be finite, got"),
    ("FixingStore.add value", lambda v: equity_fixing_read(added_fixing(v)),
     "fixing of EQ:ACME on 2025-01-02 must be finite, got"),
    ("FixingStore.from_dict value",
     lambda v: equity_fixing_read(FixingStore.from_dict({"values": {"EQ:ACME": {DATE: v}}})),
     "fixing of EQ:ACME on 2025-01-02 must be finite, got"),
    ("FxStore.add rate", lambda v: market_with(fx=added_rate(v)), "FX rate EUR/USD must be a positive finite"),
    ("FxStore.from_dict rate",
     lambda v: market_with(fx=FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": v}])),
     "FX rate EUR/USD must be a positive finite"),
    ("CsaTerms minimum_transfer_amount", lambda v: CsaTerms(**CSA, minimum_transfer_amount=v),
     "CSA minimum_transfer_amount must be finite"),
    ("CsaTerms counterparty_threshold", lambda v: CsaTerms(**CSA, counterparty_threshold=v),
     "CSA counterparty_threshold must be finite"),
    ("CreditDefaultSwap spread", lambda v: valued(CreditDefaultSwap("CDS", "2025-01-06", "2030-01-06", v, "USD",
                                                                    {"Credit": "ACME"}, "SOFR")),
     "CreditDefaultSwap spread must be finite, got"),
    ("FxForward forward_price", lambda v: valued(FxForward("FX", "2026-01-06", "EUR", "USD", forward_price=v)),
     "FxForward forward_price must be finite, got"),
    ("FxForward forward_points", lambda v: valued(FxForward("FX", "2026-01-06", "EUR", "USD", forward_points=v)),
     "FxForward forward_points must be finite, got"),
    ("FxOption strike", lambda v: valued(FxOption("FO", "2026-01-06", v, "Call", "EUR", "USD")),
     "FxOption strike must be finite, got"),
    ("EquityOption strike", lambda v: valued(EquityOption("EO", MarketIndex.equity("ACME"), "2026-01-06", v, "Call")),
     "EquityOption strike must be finite, got"),
    ("EquityOption relative strike", lambda v: valued(EquityOption("EO", MarketIndex.equity("ACME"), "2026-01-06",
                                                                   {"Relative": v}, "Call")),
     "EquityOption strike must be finite, got"),
    ("CapletFloorlet strike", lambda v: valued(CapletFloorlet("L", "2026-01-02", "2026-01-02", "2026-04-02",
                                                              "2026-04-02", v, "USD", "TermSOFR3m", "Caplet")),
     "CapletFloorlet strike must be finite, got"),
    ("CapFloor strike", lambda v: valued(CapFloor("C", "2025-04-06", "2027-01-06", v, 1e6, "USD", "TermSOFR3m",
                                                  "Cap")),
     "CapFloor strike must be finite, got"),
    ("CapFloor notional", lambda v: valued(CapFloor("C", "2025-04-06", "2027-01-06", 0.04, v, "USD", "TermSOFR3m",
                                                    "Cap")),
     "position amounts must be finite and non-negative; use side for direction: CapFloor notional is"),
    ("pricer's price", lambda v: priced_by(price=v), "Returns.evaluate returned EvaluationResults whose price is "
                                                     "not finite"),
    ("pricer's fair rate", lambda v: priced_by(price=1.0, fair_rate=v), "whose fair_rate is not finite"),
    ("pricer's sensitivity", lambda v: priced_by(price=1.0, sensitivities=[("OIS_USD_SOFR_1Y", 1.0), ("FX", v)]),
     "whose sensitivity to 'FX' is not finite"),
]


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("field, read, message", READERS, ids=[row[0] for row in READERS])
def test_a_non_finite_number_is_refused_naming_its_field(field, read, message, value):
    with pytest.raises((CorvaneError, ValueError, TypeError), match=message):
        read(value)


def test_finite_numbers_pass_the_same_doors(tmp_path):
    assert Scenario("SOFR", -0.001).shock == -0.001
    assert fixings_from_json(tmp_path, "0.0433").fixing("SOFR", DATE) == 0.0433
    assert priced_by(price=2.5, sensitivities=[("FX", -1.0)]).price == 2.5
