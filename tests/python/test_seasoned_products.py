"""Products valued as a whole that were traded before the reference date and carry dated
flows: caps and caplets that have fixed or paid, futures inside their averaging period,
non-deliverable forwards past their fixing date, and every class on the day its last flow
is paid and the day after. Each value is held against one worked out here from the stored
fixings and the curves' discount factors; a missing fixing is named with its index, its
date and the trade."""
import datetime
import re

import pytest

import corvane
from corvane import (BasisSwap, CapFloor, CapletFloorlet, EquityForward, FixedRateBond, FixedRateDeposit, FixingStore,
                     FloatingRateNote, FxForward, MarketIndex, RateFutures, Swap, Trade)

import market_data
from test_product_values import REFERENCE, SPOT, cap_market, caplet_by_formula, day_count, market

TRADED = "2024-06-03"


def date(text):
    return datetime.date.fromisoformat(text)


# ---- Caps and caplets ---------------------------------------------------------------------

def intrinsic(ctx, start, end, payment, fixing, strike, call=True):
    """A fixed caplet on 1 of notional: its known payoff over the accrual, discounted."""
    payoff = max(fixing - strike, 0.0) if call else max(strike - fixing, 0.0)
    return day_count(start, end) / 360 * payoff * ctx.curve("SOFR").discount_factor(payment)


# Periods starting on Saturday 2024-11-16 and Sunday 2025-02-16 fix on the Fridays
# before them; a fixing is stored under its business day only.
SEASONED_CAPS = {
    "cap with a period fixed on the Friday before it": (
        CapFloor("CAP", "2024-11-16", "2025-05-16", 0.04, 1e6, "USD", "SOFR", "Cap"),
        {"2024-11-15": 0.047},
        lambda ctx, vol: 1e6 * (intrinsic(ctx, "2024-11-16", "2025-02-16", "2025-02-16", 0.047, 0.04)
                                + caplet_by_formula(ctx, vol, "2025-02-16", "2025-05-16", 0.04, fixing="2025-02-14"))),
    "floor whose first period is paid": (
        CapFloor("FLR", "2024-07-05", "2025-07-05", 0.045, 1e6, "USD", "SOFR", "Floor"),
        {"2024-10-04": 0.041},
        lambda ctx, vol: 1e6 * (intrinsic(ctx, "2024-10-05", "2025-01-05", "2025-01-05", 0.041, 0.045, call=False)
                                + caplet_by_formula(ctx, vol, "2025-01-05", "2025-04-05", 0.045, call=False,
                                                    fixing="2025-01-03")
                                + caplet_by_formula(ctx, vol, "2025-04-05", "2025-07-05", 0.045, call=False,
                                                    fixing="2025-04-04"))),
    "caplet fixed last month": (
        CapletFloorlet("L", "2024-12-13", "2024-12-16", "2025-03-16", "2025-03-18", 0.04, "USD", "SOFR", "Caplet"),
        {"2024-12-13": 0.0465},
        lambda ctx, vol: 1e6 * intrinsic(ctx, "2024-12-16", "2025-03-16", "2025-03-18", 0.0465, 0.04)),
    "caplet paid before the reference date": (
        CapletFloorlet("P", "2024-09-13", "2024-09-16", "2024-12-16", "2024-12-18", 0.04, "USD", "SOFR", "Caplet"),
        {},
        lambda ctx, vol: 0.0),
}


@pytest.mark.parametrize("volatility_type", ["Black", "Normal"])
@pytest.mark.parametrize("name", SEASONED_CAPS)
def test_a_seasoned_cap_pays_what_has_fixed_and_options_on_the_rest(volatility_type, name):
    instrument, fixings, expected = SEASONED_CAPS[name]
    with cap_market(volatility_type, fixings=fixings) as ctx:
        value = ctx.evaluate(Trade(instrument, TRADED, notional=1e6)).price
        assert value == pytest.approx(expected(ctx, volatility_type), rel=1e-12, abs=1e-8)


# ---- Futures inside their averaging period ------------------------------------------------

# SOFR business days from the contract's start to the reference date, with the
# calendar days each rate runs for (Christmas and New Year's Day are holidays).
ELAPSED = [("2024-12-18", 1), ("2024-12-19", 1), ("2024-12-20", 3), ("2024-12-23", 1), ("2024-12-24", 2),
           ("2024-12-26", 1), ("2024-12-27", 3), ("2024-12-30", 1), ("2024-12-31", 2)]
SOFR_FIXINGS = {day: 0.0433 + 0.0001 * i for i, (day, _) in enumerate(ELAPSED)}


def sofr_history(fixings=SOFR_FIXINGS, **more):
    store = FixingStore()
    for day, rate in fixings.items():
        store.add("SOFR", day, rate)
    for index, values in more.items():
        for day, rate in values.items():
            store.add(index, day, rate)
    return store


# A futures trade is worth the contract size (2,500 per point) times its price's move
# since it was traded.
CONTRACT = 2500.0


def running_sofr_price(ctx, end, today=None):
    """100 less 100 x the period's rate: the stored daily rates compounded to the
    reference date (the day's own when given), the curve's growth after it."""
    growth = 1.0
    for day, days in ELAPSED:
        growth *= 1 + SOFR_FIXINGS[day] * days / 360
    curve = ctx.curve("SOFR")
    if today is None:
        growth *= curve.discount_factor(REFERENCE) / curve.discount_factor(end)
    else:
        growth *= (1 + today / 360) * curve.discount_factor("2025-01-03") / curve.discount_factor(end)
    return 100 - 100 * (growth - 1) / (day_count("2024-12-18", end) / 360)


def test_a_running_sofr_future_compounds_its_fixings_and_the_curve():
    futures = Trade(RateFutures("SFRZ4", "2024-12-18", "2025-03-19", 95.7, "SOFR"), TRADED)
    with market_data.context(fixings=sofr_history()) as ctx:
        assert ctx.evaluate(futures).price == pytest.approx(
            CONTRACT * (running_sofr_price(ctx, "2025-03-19") - 95.7), abs=CONTRACT * 1e-10)
    # The day's fixing, once stored, stands for the curve's first day.
    with market_data.context(fixings=sofr_history({**SOFR_FIXINGS, REFERENCE: 0.0441})) as ctx:
        assert ctx.evaluate(futures).price == pytest.approx(
            CONTRACT * (running_sofr_price(ctx, "2025-03-19", 0.0441) - 95.7), abs=CONTRACT * 1e-10)


def test_a_running_term_future_is_priced_on_the_fixing_of_its_start():
    # A period starting on Saturday 2024-11-16 fixes on Friday 2024-11-15.
    futures = Trade(RateFutures("TF", "2024-11-16", "2025-02-16", 95.5, "TermSOFR3m"), TRADED)
    with market_data.context(fixings=sofr_history({}, TermSOFR3m={"2024-11-15": 0.04512})) as ctx:
        assert ctx.evaluate(futures, ["Value", "Sensitivities"]).price == pytest.approx(
            CONTRACT * (100 - 4.512 - 95.5), abs=CONTRACT * 1e-12)


# ---- Non-deliverable forwards past their fixing date --------------------------------------

EURUSD = MarketIndex.fx_pair("EUR", "USD")


# A fixing stored for the reference date fixes the forward that day, as it does an
# overnight coupon's first day: it then needs its settlement curve alone, not the curve
# of a currency the market does not hold (BRL here).
@pytest.mark.parametrize("pair, settlement, fixing_date, fixing, strike", [
    (("EUR", "USD"), "USD", "2024-12-30", 1.0712, 1.05),
    (("EUR", "USD"), "EUR", "2024-12-30", 1.0712, 1.05),
    (("EUR", "USD"), "USD", REFERENCE, 1.0801, 1.05),
    (("EUR", "USD"), "EUR", REFERENCE, 1.0801, 1.05),
    (("USD", "BRL"), "USD", REFERENCE, 6.2, 6.1),
    (("USD", "BRL"), "USD", "2024-12-30", 6.15, 6.1),
])
@pytest.mark.parametrize("side, sign", [("LongReceive", 1), ("PayShort", -1)])
def test_a_fixed_non_deliverable_forward_settles_on_its_fixing(pair, settlement, fixing_date, fixing, strike, side,
                                                                 sign):
    delivery, notional = "2025-02-04", 1e6
    ndf = FxForward("NDF", delivery, *pair, forward_price=strike, fixing_date=fixing_date,
                    settlement_currency=settlement)
    with market(history=[(MarketIndex.fx_pair(*pair), fixing_date, fixing)]) as ctx:
        results = ctx.evaluate(Trade(ndf, TRADED, side, notional=notional), ["Value", "FairRate", "Cashflows"])
        if settlement == pair[1]:  # N (X - K) in the quote currency, USD
            paid = notional * (fixing - strike) * ctx.curve("SOFR").discount_factor(delivery)
        elif settlement == "USD":  # N (X - K) / X in the base currency, USD
            paid = notional * (fixing - strike) / fixing * ctx.curve("SOFR").discount_factor(delivery)
        else:  # the EUR amount N (X - K) / X, at today's spot in USD
            euro = ctx.curve(MarketIndex.collateral("EUR", "USD")).discount_factor(delivery)
            paid = notional * (fixing - strike) / fixing * euro * SPOT
    assert results.price == pytest.approx(sign * paid, rel=1e-12)
    assert results.fair_rate == fixing
    assert results.cashflows["fixing"].tolist() == [fixing]


def test_a_non_deliverable_forward_fixing_today_without_its_fixing_is_valued_unfixed():
    ndf = FxForward("NDF", "2025-02-04", "EUR", "USD", forward_price=1.05, fixing_date=REFERENCE,
                    settlement_currency="USD")
    deliverable = FxForward("DF", "2025-02-04", "EUR", "USD", forward_price=1.05)
    with market() as ctx:
        assert ctx.evaluate(Trade(ndf, TRADED)).price == ctx.evaluate(Trade(deliverable, TRADED)).price


# ---- A fixing stored for the reference date: read, or forecast over ------------------------

def usd_market_with(index=None, rate=None):
    store = FixingStore()
    if index:
        store.add(index, REFERENCE, rate)
    return market_data.context(fixings=store)


def caps_with(index=None, rate=None):
    return cap_market("Black", fixings={REFERENCE: rate} if index else {})


# A stored rate far from the curve's (9 %) moves every trade that reads it.
STORED_TODAY = {
    "caplet fixing today": (caps_with, CapletFloorlet("C", REFERENCE, REFERENCE, "2025-04-02", "2025-04-04", 0.04,
                                                      "USD", "SOFR", "Caplet"), "SOFR", True),
    "cap starting today": (caps_with, CapFloor("C", REFERENCE, "2026-01-02", 0.04, 1e6, "USD", "SOFR", "Cap"),
                           "SOFR", True),
    "term futures starting today": (usd_market_with, RateFutures("F", REFERENCE, "2025-04-02", 95.5, "TermSOFR3m"),
                                    "TermSOFR3m", True),
    "SOFR futures starting today": (usd_market_with, RateFutures("F", REFERENCE, "2025-04-02", 95.5, "SOFR"),
                                    "SOFR", True),
    "SOFR swap starting today": (usd_market_with, Swap("S", REFERENCE, "2026-01-02", 1e6, 0.04, "USD", "SOFR"),
                                 "SOFR", True),
    "term swap starting today": (usd_market_with, Swap("S", REFERENCE, "2026-01-02", 1e6, 0.04, "USD", "TermSOFR3m",
                                                       floating_leg_frequency="Quarterly"), "TermSOFR3m", False),
    "term note starting today": (usd_market_with, FloatingRateNote("N", REFERENCE, "2026-01-02", 1e6, 0.0, "USD",
                                                                   "TermSOFR3m", payment_frequency="Quarterly"),
                                 "TermSOFR3m", False),
    "term basis leg starting today": (usd_market_with, BasisSwap("B", REFERENCE, "2026-01-02", 1e6, "USD", "SOFR",
                                                                 "TermSOFR3m"), "TermSOFR3m", False),
}


@pytest.mark.parametrize("name", STORED_TODAY)
def test_a_fixing_stored_for_the_reference_date_is_read_or_forecast_over(name):
    make_market, instrument, index, reads = STORED_TODAY[name]
    values = []
    for stored in (None, index):
        with make_market(stored, 0.09) as ctx:
            values.append(ctx.evaluate(Trade(instrument, TRADED)).price)
    assert (values[0] != values[1]) == reads, values
    if isinstance(instrument, RateFutures) and index == "TermSOFR3m":
        assert values[1] == pytest.approx(CONTRACT * (91.0 - 95.5), abs=1e-9)


# ---- Missing fixings ------------------------------------------------------------------------

MISSING = {
    "caplet fixed on a Friday": (
        lambda: cap_market("Black", fixings={"2024-11-14": 0.047}),
        CapFloor("CAP", "2024-11-16", "2025-05-16", 0.04, 1e6, "USD", "SOFR", "Cap"), "SOFR", "2024-11-15"),
    "running SOFR future": (
        lambda: market_data.context(fixings=sofr_history({d: r for d, r in SOFR_FIXINGS.items() if d != "2024-12-24"})),
        RateFutures("SFRZ4", "2024-12-18", "2025-03-19", 95.7, "SOFR"), "SOFR", "2024-12-24"),
    "running SOFR future, no SOFR fixing stored": (
        lambda: market_data.context(fixings=sofr_history({})),
        RateFutures("SFRZ4", "2024-12-18", "2025-03-19", 95.7, "SOFR"), "SOFR", "2024-12-18"),
    "running term future": (
        lambda: market_data.context(fixings=sofr_history({}, TermSOFR3m={"2024-11-16": 0.045})),
        RateFutures("TF", "2024-11-16", "2025-02-16", 95.5, "TermSOFR3m"), "TermSOFR3m", "2024-11-15"),
    "fixed non-deliverable forward": (
        lambda: market(history=[(EURUSD, "2024-12-31", 1.07)]),
        FxForward("NDF", "2025-02-04", "EUR", "USD", forward_price=1.05, fixing_date="2024-12-30",
                  settlement_currency="USD"), "FX:EURUSD", "2024-12-30"),
    "fixed non-deliverable forward, no FX fixing stored": (
        market,
        FxForward("NDF", "2025-02-04", "EUR", "USD", forward_price=1.05, fixing_date="2024-12-30",
                  settlement_currency="EUR"), "FX:EURUSD", "2024-12-30"),
}


@pytest.mark.parametrize("name", MISSING)
def test_a_missing_fixing_is_named_with_its_index_date_and_trade(name):
    make_market, instrument, index, day = MISSING[name]
    with make_market() as ctx:
        for requests in (["Value"], ["Sensitivities"]):
            with pytest.raises(corvane.CorvaneError) as raised:
                ctx.evaluate(Trade(instrument, TRADED), requests)
            message = str(raised.value)
            assert f"Fixings of index {index} for date {day} not found" in message
            assert f"trade {instrument.identifier}" in message


# ---- Flows paid on the reference date -----------------------------------------------------

# Every class whose last flow is paid on the reference date (2025-01-02), and the same
# trade one business day on (its last flow paid on 2024-12-31): a value held against its
# hand valuation in USD, or the start of the refusal. A leg's flow paid that day is
# settled and a trade with nothing left is worth 0; a bond with nothing left after its
# settlement is refused; a forward is worth its whole settlement on its delivery date
# and refused after it, as an option expiring that day is worth its exercise value.
NOTIONAL = 1e6
EXPIRED = "expired on 2024-12-31, before the reference date 2025-01-02"
LAST_FLOW = {
    "Swap": (market, lambda end, start: Swap("S", start, end, NOTIONAL, 0.04, "USD", "SOFR"), {}, 0.0, 0.0),
    "BasisSwap": (market, lambda end, start: BasisSwap("B", start, end, NOTIONAL, "USD", "SOFR", "SOFR",
                                                       receive_spread=0.001), {}, 0.0, 0.0),
    "FixedRateDeposit": (market, lambda end, start: FixedRateDeposit("D", start, end, NOTIONAL, 0.04, "USD"), {},
                         0.0, 0.0),
    "FloatingRateNote": (market, lambda end, start: FloatingRateNote("N", start, end, NOTIONAL, 0.001, "USD", "SOFR"),
                         {}, 0.0, 0.0),
    "CapFloor": (lambda **history: cap_market("Black"),
                 lambda end, start: CapFloor("C", start, end, 0.04, NOTIONAL, "USD", "SOFR", "Cap"), {}, 0.0, 0.0),
    "CapletFloorlet": (lambda **history: cap_market("Black"),
                       lambda end, start: CapletFloorlet("L", start, start, end, end, 0.04, "USD", "SOFR", "Caplet"),
                       {}, 0.0, 0.0),
    "FixedRateBond": (market, lambda end, start: FixedRateBond("FB", start, end, NOTIONAL, 0.04, "USD"),
                      {"pricing_anchor": {"ZSpread": 0.0}},
                      "valuing trade FB: Invalid value error: Bond has no cashflows after settlement",
                      "valuing trade FB: Invalid value error: Bond has no cashflows after settlement"),
    "FxForward": (market, lambda end, start: FxForward("F", end, "EUR", "USD", forward_price=1.05),
                  {"notional": NOTIONAL}, NOTIONAL * (SPOT - 1.05), f"Invalid value error: FxForward 'F' {EXPIRED}"),
    "FxForward non-deliverable": (
        market, lambda end, start: FxForward("NDF", end, "EUR", "USD", forward_price=1.05, fixing_date="2024-12-30",
                                             settlement_currency="USD"),
        {"notional": NOTIONAL}, NOTIONAL * (1.0712 - 1.05), f"Invalid value error: FxForward 'NDF' {EXPIRED}"),
    "EquityForward": (market, lambda end, start: EquityForward("E", MarketIndex.equity("ACME"), end, 95.0, "USD"),
                      {"notional": NOTIONAL}, NOTIONAL * (100.0 - 95.0), f"EquityForward 'E' {EXPIRED}: "
                      "Invalid value error: Equity forward delivery precedes the evaluation date"),
}


@pytest.mark.parametrize("day, end, start", [("on the day", REFERENCE, "2024-10-02"),
                                             ("the day after", "2024-12-31", "2024-10-01")])
@pytest.mark.parametrize("name", LAST_FLOW)
def test_a_flow_paid_on_the_reference_date(name, day, end, start):
    make_market, make, fields, on_the_day, after = LAST_FLOW[name]
    expected = on_the_day if end == REFERENCE else after
    trade = Trade(make(end, start), TRADED, **fields)
    with make_market(history=[(EURUSD, "2024-12-30", 1.0712)]) as ctx:
        if isinstance(expected, str):
            with pytest.raises(corvane.CorvaneError, match="^" + re.escape(expected)):
                ctx.evaluate(trade)
            return
        results = ctx.evaluate(trade, ["Value", "Cashflows"])
    assert results.price == pytest.approx(expected, rel=1e-12, abs=1e-9)
    assert results.cashflows["payment_date"].iloc[-1] == end  # listed, settled or not
