"""Trades that started before the reference date, valued from stored fixings.

Every value is held against a valuation written here on the context's own discount
factors: the stored overnight fixings compounded by hand up to the reference date and
the curve's daily forwards after it, a running term coupon on its stored fixing, and
every flow still to be paid discounted. Flows paid on or before the reference date
count for nothing but stay in the cashflow table."""
import dataclasses
import datetime as dt

import pytest

import corvane
from corvane import (BasisSwap, CreditDefaultSwap, CrossCurrencySwap, FixedRateDeposit, FixFloatCrossCurrencySwap,
                     FloatingRateNote, SteppedCouponBond, Swap, Trade)

import market_data

REFERENCE = dt.date(2025, 1, 2)
CALENDARS = {"SOFR": corvane.Calendar("UnitedStates(Sofr)"), "TermSOFR3m": corvane.Calendar("UnitedStates(Sofr)"),
             "ESTR": corvane.Calendar("TARGET")}
OVERNIGHT = {"SOFR", "ESTR"}
EURUSD = 1.04
# 1e-6 of a basis point of a notional of one million.
TOLERANCE = 1e6 * 1e-4 * 1e-6


def day(text):
    return dt.date.fromisoformat(str(text))


def stored_rate(index, date):
    """A fixing that differs from one day to the next, so that a fixing read on the
    wrong date shows."""
    base = {"SOFR": 0.0430, "TermSOFR3m": 0.0440, "ESTR": 0.0300}[index]
    return base + 1e-4 * (date.toordinal() % 13)


def preceding(index, date):
    while not CALENDARS[index].is_business_day(date.isoformat()):
        date -= dt.timedelta(days=1)
    return date


def following(index, date):
    """The next business day after `date`."""
    date += dt.timedelta(days=1)
    while not CALENDARS[index].is_business_day(date.isoformat()):
        date += dt.timedelta(days=1)
    return date


def business_days(index, start, end):
    calendar = CALENDARS[index]
    date = start
    while date < end:
        if calendar.is_business_day(date.isoformat()):
            yield date
        date += dt.timedelta(days=1)


def sofr_days(start):
    """The SOFR business days from `start` to the reference date, as texts."""
    return [date.isoformat() for date in business_days("SOFR", start, REFERENCE)]


def fixings(indices=("SOFR", "TermSOFR3m"), since=dt.date(2023, 1, 1), leave_out=()):
    """Every business-day fixing of the indices before the reference date, none on
    the reference date itself, none on the (index, date) pairs left out."""
    store = corvane.FixingStore()
    for index in indices:
        for date in business_days(index, since, REFERENCE):
            if (index, date) not in leave_out:
                store.add(index, date.isoformat(), stored_rate(index, date))
    return store


EUR_QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in [("1M", 0.043), ("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.037),
                                           ("5Y", 0.0355), ("10Y", 0.036)]},
    **{f"OIS_EUR_ESTR_{t}": r for t, r in [("1M", 0.029), ("6M", 0.027), ("1Y", 0.025), ("2Y", 0.023),
                                           ("5Y", 0.022), ("10Y", 0.0225)]},
    **{f"FxForward_EURUSD_{t}_AnchorForwardPoints": p for t, p in [("3M", 0.004), ("6M", 0.008), ("1Y", 0.0148),
                                                                    ("2Y", 0.027), ("5Y", 0.06)]},
}


def eurusd_context(fixing_store, bumps=None):
    """`bumps` moves quotes by identifier and the spot by "EUR/USD"."""
    bumps = bumps or {}
    quotes = {name: rate + bumps.get(name, 0.0) for name, rate in EUR_QUOTES.items()}
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE.isoformat(),
                                          "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [n for n in quotes if "_SOFR_" in n]},
        {"market_index": "ESTR", "quotes": [n for n in quotes if "_ESTR_" in n]},
        {"market_index": {"Collateral": ["EUR", "USD"]}, "quotes": [n for n in quotes if n.startswith("FxForward")]},
    ])
    fx = corvane.FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": EURUSD + bumps.get("EUR/USD", 0.0)}])
    return corvane.PricingContext(store, curves, fixings=fixing_store, fx=fx)


# Bonds without calls are discounted; the pricer configuration is still required.
BOND_PRICER = corvane.PricerConfiguration.from_dict({
    "instrument_type": "SteppedCouponBond",
    "models": [{"market_index": "SOFR", "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {
        "Fixed": {"sigma": 0.01}}}}}],
    "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 50, "max_steps": 1000, "day_counter": "Actual365"}}}})


def usd_context(fixing_store, bumps=None):
    """`bumps` moves quotes by identifier."""
    bumps = bumps or {}
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE.isoformat(), "quotes": [
        {"identifier": name, "mid": mid + bumps.get(name, 0.0)} for name, mid in market_data.quote_rows()]})
    return corvane.PricingContext(store, market_data.curve_configurations(), fixings=fixing_store,
                                  pricer_configurations=[BOND_PRICER])


# ---- The valuation by hand ------------------------------------------------------------------

def accrual(start, end):
    return (end - start).days / 360.0


def compounded_rate(index, start, end, forward_factor):
    """Daily compounding on the index calendar from the business day on or before the
    start: stored fixings before the reference date, the curve's forward from it."""
    date = preceding(index, start)
    growth = 1.0
    while date < end:
        after = following(index, date)
        first, last = max(date, start), min(after, end)
        if date < REFERENCE:
            rate = stored_rate(index, date)
        else:
            # A day forecast accrues the curve's forward over the days it covers.
            rate = (forward_factor(first) / forward_factor(last) - 1.0) / accrual(first, last)
        growth *= 1.0 + rate * accrual(first, last)
        date = after
    return (growth - 1.0) / accrual(start, end)


def coupon_rate(index, start, end, forward_factor):
    """A period not started yet pays the curve's forward; a started one its stored
    fixing on the business day on or before its start, or on an overnight index the
    daily fixings compounded."""
    fixing_date = preceding(index, start)
    if fixing_date >= REFERENCE:
        return (forward_factor(start) / forward_factor(end) - 1.0) / accrual(start, end)
    if index in OVERNIGHT:
        return compounded_rate(index, start, end, forward_factor)
    return stored_rate(index, fixing_date)


@dataclasses.dataclass
class Leg:
    """One leg as the test sees it: coupons on `dates` (accrual periods, paid at their
    end), fixed at `rate` or floating on `index` plus `rate`, with the notional paid
    out at the start and back at the end when `exchange` is set; without `coupons`
    only the exchanges."""
    sign: float
    notional: float
    currency: str
    dates: list
    index: str = None
    rate: float = 0.0
    exchange: bool = True
    coupons: bool = True

    def flows(self, ctx):
        """(payment date, amount) of every flow, settled ones included."""
        out = []
        if self.exchange:
            out += [(self.dates[0], -self.notional), (self.dates[-1], self.notional)]
        if self.index is not None:
            curve = ctx.curve(self.index)
            factor = lambda date: curve.discount_factor(date.isoformat())  # noqa: E731
        for start, end in zip(self.dates, self.dates[1:]) if self.coupons else ():
            rate = self.rate if self.index is None else coupon_rate(self.index, start, end, factor) + self.rate
            out.append((end, self.notional * rate * accrual(start, end)))
        return out


def discount_curve(currency):
    return "SOFR" if currency == "USD" else {"Collateral": ["EUR", "USD"]}


def value_by_hand(ctx, legs):
    total = 0.0
    for leg in legs:
        curve = ctx.curve(discount_curve(leg.currency))
        fx = 1.0 if leg.currency == "USD" else EURUSD
        total += leg.sign * fx * sum(amount * curve.discount_factor(paid.isoformat())
                                     for paid, amount in leg.flows(ctx) if paid > REFERENCE)
    return total


def dates(*texts):
    return [day(text) for text in texts]


def trade_of(case):
    anchor = {"ZSpread": 0.0} if isinstance(case.trade, SteppedCouponBond) else None
    return Trade(case.trade, REFERENCE.isoformat(), pricing_anchor=anchor)


def stepped_bond(identifier, schedule, coupons, collar=None):
    """A bond of 1e6 without calls paying `coupons` ((index, spread), or (None, fixed
    rate)) one per quarter of `schedule`, with the legs that value it by hand. A
    `collar` (floor, cap) that never binds bounds every floating coupon."""
    templates = [{"FixedRateCoupon": {"rate": rate}} if index is None else
                 {"FloatingRateCoupon": {"index": index, "spread": rate}} if collar is None else
                 corvane.Coupon.floating(index, rate, floor=collar[0], cap=collar[1]) for index, rate in coupons]
    bond = SteppedCouponBond(identifier, schedule[0].isoformat(), schedule[-1].isoformat(), 1e6, "USD", templates,
                             [1.0], [], payment_frequency="Quarterly", coupon_day_counter="Actual360")
    legs = [Leg(1, 1e6, "USD", [schedule[0], schedule[-1]], coupons=False)]
    legs += [Leg(1, 1e6, "USD", [start, end], index, rate, exchange=False)
             for (start, end), (index, rate) in zip(zip(schedule, schedule[1:]), coupons)]
    return bond, legs


# ---- The table of seasoned trades ------------------------------------------------------------

SEMIANNUAL = dates("2024-10-06", "2025-04-06", "2025-10-06", "2026-04-06", "2026-10-06")
QUARTERLY = dates("2024-11-06", "2025-02-06", "2025-05-06", "2025-08-06", "2025-11-06", "2026-02-06")
# The first coupon is paid on the reference date: out of value and fair rate.
PAID_TODAY = dates("2024-07-02", "2025-01-02", "2025-07-02", "2026-01-02")
# A term period starting on Saturday 2024-11-16 fixes on Friday 2024-11-15.
FROM_SATURDAY = dates("2024-11-16", "2025-02-16", "2025-05-16", "2025-08-16")
# A settled first coupon, then a running one from Saturday 2024-11-16.
BOND_FROM_SATURDAY = dates("2024-08-16", "2024-11-16", "2025-02-16", "2025-05-16", "2025-08-16", "2025-11-16")
BOND_QUARTERLY = dates("2024-08-06", "2024-11-06", "2025-02-06", "2025-05-06", "2025-08-06", "2025-11-06")
TERM_BOND = stepped_bond("BT", BOND_FROM_SATURDAY, [("TermSOFR3m", 0.001), ("TermSOFR3m", 0.001), ("SOFR", 0.002),
                                                    (None, 0.04), (None, 0.04)])
OVERNIGHT_BOND = stepped_bond("BO", BOND_QUARTERLY, [("SOFR", 0.002), ("SOFR", 0.002), ("TermSOFR3m", 0.001),
                                                     (None, 0.04), (None, 0.04)])
# Bounded coupons read their rates as the others do.
COLLARED_BOND = stepped_bond("BC", BOND_QUARTERLY, [("SOFR", 0.002), ("SOFR", 0.002), ("TermSOFR3m", 0.001),
                                                    (None, 0.04), (None, 0.04)], collar=(0.0, 0.2))


@dataclasses.dataclass
class Case:
    market: str
    trade: object
    legs: list
    fair_rate: bool = True
    leave_out: set = dataclasses.field(default_factory=set)  # fixings the store lacks


CASES = {
    "swap, running overnight coupon": Case("usd", Swap("S", "2024-10-06", "2026-10-06", 1e6, 0.04, "USD", "SOFR"), [
        Leg(1, 1e6, "USD", SEMIANNUAL, rate=0.04), Leg(-1, 1e6, "USD", SEMIANNUAL, "SOFR")]),
    "swap, running term coupon": Case("usd", Swap(
        "T", "2024-11-06", "2026-02-06", 1e6, 0.04, "USD", "TermSOFR3m", fixed_leg_frequency="Quarterly",
        floating_leg_frequency="Quarterly"), [
        Leg(1, 1e6, "USD", QUARTERLY, rate=0.04), Leg(-1, 1e6, "USD", QUARTERLY, "TermSOFR3m")]),
    "swap, term coupon from a Saturday": Case("usd", Swap(
        "T", "2024-11-16", "2025-08-16", 1e6, 0.04, "USD", "TermSOFR3m", fixed_leg_frequency="Quarterly",
        floating_leg_frequency="Quarterly"), [
        Leg(1, 1e6, "USD", FROM_SATURDAY, rate=0.04), Leg(-1, 1e6, "USD", FROM_SATURDAY, "TermSOFR3m")]),
    "swap, next flow paid on the reference date": Case("usd", Swap("P", "2024-07-02", "2026-01-02", 1e6, 0.04, "USD",
                                                                   "SOFR"), [
        Leg(1, 1e6, "USD", PAID_TODAY, rate=0.04), Leg(-1, 1e6, "USD", PAID_TODAY, "SOFR")]),
    "basis swap": Case("usd", BasisSwap("B", "2024-11-06", "2026-02-06", 1e6, "USD", "SOFR", "TermSOFR3m", 0.001), [
        Leg(-1, 1e6, "USD", QUARTERLY, "SOFR", 0.001), Leg(1, 1e6, "USD", QUARTERLY, "TermSOFR3m")], False),
    "floating-rate note": Case("usd", FloatingRateNote("N", "2024-11-06", "2026-02-06", 1e6, 0.002, "USD",
                                                       "TermSOFR3m"), [
        Leg(1, 1e6, "USD", QUARTERLY, "TermSOFR3m", 0.002)], False),
    "deposit": Case("usd", FixedRateDeposit("D", "2024-12-02", "2025-03-03", 1e6, 0.043, "USD"), [
        Leg(1, 1e6, "USD", dates("2024-12-02", "2025-03-03"), rate=0.043)], False),
    "cross-currency swap": Case("eurusd", CrossCurrencySwap("X", "2024-10-06", "2026-10-06", 1.04e6, 1e6, "USD", "EUR",
                                                            "SOFR", "ESTR"), [
        Leg(1, 1.04e6, "USD", SEMIANNUAL, "SOFR"), Leg(-1, 1e6, "EUR", SEMIANNUAL, "ESTR")], False),
    "fix-float cross-currency swap": Case("eurusd", FixFloatCrossCurrencySwap(
        "XF", "2024-10-06", "2026-10-06", 1.04e6, 1e6, 0.03, "USD", "EUR", "ESTR"), [
        Leg(1, 1.04e6, "USD", SEMIANNUAL, rate=0.03), Leg(-1, 1e6, "EUR", SEMIANNUAL, "ESTR")]),
    # The settled coupon's fixing is not in the store: it is not needed.
    "stepped bond, running term coupon": Case("usd", TERM_BOND[0], TERM_BOND[1], False,
                                              {("TermSOFR3m", dt.date(2024, 8, 16))}),
    "stepped bond, running overnight coupon": Case("usd", OVERNIGHT_BOND[0], OVERNIGHT_BOND[1], False,
                                                   {("SOFR", dt.date(2024, 8, 7))}),
    "stepped bond, running overnight coupon under a collar": Case("usd", COLLARED_BOND[0], COLLARED_BOND[1], False,
                                                                  {("SOFR", dt.date(2024, 8, 7))}),
}


def context_for(market, store):
    return usd_context(store) if market == "usd" else eurusd_context(store)


FULL_STORE = {"usd": lambda: fixings(), "eurusd": lambda: fixings(("SOFR", "ESTR"))}


@pytest.mark.parametrize("name", CASES)
def test_a_seasoned_trade_is_worth_its_remaining_flows(name):
    case = CASES[name]
    with context_for(case.market, FULL_STORE[case.market]()) as ctx:
        results = ctx.evaluate(trade_of(case), ["Value", "Cashflows"])
        assert results.price == pytest.approx(value_by_hand(ctx, case.legs), abs=TOLERANCE)

        # The table lists every flow, settled ones with the amounts they paid.
        table = results.cashflows
        listed = sorted(zip(table["payment_date"], table["amount"]))
        by_hand = sorted((paid.isoformat(), abs(amount)) for leg in case.legs for paid, amount in leg.flows(ctx))
        assert [date for date, _ in listed] == [date for date, _ in by_hand]
        assert [amount for _, amount in listed] == pytest.approx([amount for _, amount in by_hand], abs=1e-6)


@pytest.mark.parametrize("name", [name for name, case in CASES.items() if case.leave_out])
def test_a_settled_coupon_needs_no_fixing(name):
    case = CASES[name]
    with context_for(case.market, fixings(leave_out=case.leave_out)) as ctx:
        results = ctx.evaluate(trade_of(case), ["Value", "Cashflows"])
        assert results.price == pytest.approx(value_by_hand(ctx, case.legs), abs=TOLERANCE)
    # Its row stays, empty.
    table = results.cashflows
    floating = table[table["type"].isin(["FloatingRateCoupon", "OptionEmbeddedCoupon"])]
    assert floating["amount"].isna().tolist() == [True, False, False]


@pytest.mark.parametrize("name", [name for name, case in CASES.items() if case.fair_rate])
def test_the_fair_rate_prices_the_remaining_flows_to_zero(name):
    case = CASES[name]
    with context_for(case.market, FULL_STORE[case.market]()) as ctx:
        fair_rate = ctx.evaluate(trade_of(case), ["FairRate"]).fair_rate
        at_fair = [dataclasses.replace(leg, rate=fair_rate) if leg.index is None else leg for leg in case.legs]
        assert value_by_hand(ctx, at_fair) == pytest.approx(0.0, abs=TOLERANCE)


def test_the_table_leaves_a_settled_coupon_empty_when_its_fixing_is_unknown():
    # The running coupon's fixings are all there; the settled 2024-07-02 coupon lacks one.
    store = fixings(leave_out={("SOFR", dt.date(2024, 8, 1))})
    trade = Trade(CASES["swap, next flow paid on the reference date"].trade, REFERENCE.isoformat())
    with usd_context(store) as ctx:
        results = ctx.evaluate(trade, ["Value", "Cashflows"])
        with usd_context(fixings()) as full:
            assert results.price == pytest.approx(full.evaluate(trade).price, abs=1e-9)
    table = results.cashflows
    floating = table[table["type"].isin(["FloatingRateCoupon", "OptionEmbeddedCoupon"])].set_index("payment_date")
    assert floating["amount"].isna().tolist() == [True, False, False]
    assert floating["fixing"].isna().tolist() == [True, False, False]


MATURED = {
    "swap": Swap("M", "2023-01-06", "2024-01-06", 1e6, 0.04, "USD", "SOFR"),
    "term swap": Swap("M", "2023-01-06", "2024-01-06", 1e6, 0.04, "USD", "TermSOFR3m"),
    "credit default swap": CreditDefaultSwap("CDS", "2022-01-06", "2024-01-06", 0.01, "USD", {"Credit": "ACME"},
                                             "SOFR"),
}


@pytest.mark.parametrize("name", MATURED)
def test_a_matured_trade_is_worth_nothing_and_has_no_fair_rate_without_its_fixings(name):
    credit = corvane.CreditCurveConfiguration.from_dict(
        {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4,
         "quotes": ["Cds_ACME_USD_1Y", "Cds_ACME_USD_5Y"]})
    quotes = market_data.quote_rows() + [("Cds_ACME_USD_1Y", 0.008), ("Cds_ACME_USD_5Y", 0.012)]
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE.isoformat(),
                                          "quotes": [{"identifier": n, "mid": m} for n, m in quotes]})
    with corvane.PricingContext(store, market_data.curve_configurations(), credit_curves=[credit]) as ctx:
        results = ctx.evaluate(Trade(MATURED[name], REFERENCE.isoformat()), ["Value", "FairRate", "Sensitivities"])
    assert results.price == 0.0
    assert results.fair_rate is None
    assert all(value == 0.0 for _, value in results.raw_sensitivities)


# ---- Missing fixings: the message names index and date -----------------------------------------

@pytest.mark.parametrize("trade, store, index, date, rest", [
    # A daily fixing of the running overnight coupon.
    (CASES["swap, running overnight coupon"].trade, fixings(leave_out={("SOFR", dt.date(2024, 12, 3))}),
     "SOFR", "2024-12-03", ""),
    # The running term coupon's fixing.
    (CASES["swap, running term coupon"].trade, fixings(leave_out={("TermSOFR3m", dt.date(2024, 11, 6))}),
     "TermSOFR3m", "2024-11-06", ""),
    # No fixing of the index at all: the first date needed, and every other one.
    (CASES["swap, running term coupon"].trade, fixings(("SOFR",)), "TermSOFR3m", "2024-11-06",
     " The context's FixingStore holds no fixing of TermSOFR3m: add them to it."),
    (CASES["swap, running overnight coupon"].trade, fixings(("TermSOFR3m",)), "SOFR", "2024-10-04",
     f" {len(sofr_days(dt.date(2024, 10, 4)))} fixings of SOFR are missing, from 2024-10-04 to 2024-12-31. The "
     "context's FixingStore holds no fixing of SOFR: add them to it."),
    # A bond's running term coupon from a Saturday fixes on the Friday before.
    (TERM_BOND[0], fixings(leave_out={("TermSOFR3m", dt.date(2024, 11, 15))}), "TermSOFR3m", "2024-11-15", ""),
    (OVERNIGHT_BOND[0], fixings(leave_out={("SOFR", dt.date(2024, 12, 3))}), "SOFR", "2024-12-03", ""),
])
def test_a_missing_fixing_is_named_with_its_trade(trade, store, index, date, rest):
    anchor = {"ZSpread": 0.0} if isinstance(trade, SteppedCouponBond) else None
    with usd_context(store) as ctx:
        for requests in (["Value"], ["FairRate"], ["Sensitivities"], ["Cashflows"]):
            with pytest.raises(corvane.CorvaneError) as raised:
                ctx.evaluate(Trade(trade, REFERENCE.isoformat(), pricing_anchor=anchor), requests)
            assert str(raised.value) == (f"valuing trade {trade.identifier}: Not found error: Fixings of index "
                                         f"{index} for date {date} not found in fixings data.{rest}")


RUNNING = Swap("OIS-1", "2024-12-02", "2027-12-02", 1e7, 0.04, "USD", "SOFR")
BASIS = BasisSwap("B-1", "2024-12-02", "2026-12-02", 1e7, "USD", "SOFR", "TermSOFR3m")
DECEMBER = sofr_days(dt.date(2024, 12, 2))


@pytest.mark.parametrize("trade, store, rest", [
    # A context given no fixings: every day of the running coupon, and where they go.
    (RUNNING, None, f" {len(DECEMBER)} fixings of SOFR are missing, from 2024-12-02 to 2024-12-31. The context holds "
     'no fixings: give them to the PricingContext as fixings=FixingStore.from_dict({"values": {"SOFR": '
     '{"2024-12-02": <fixing>, ...}}}) or FixingStore.from_json(path).'),
    # A few missing: each of them.
    (RUNNING, fixings(("SOFR",), leave_out={("SOFR", day(d)) for d in ("2024-12-02", "2024-12-13", "2024-12-31")}),
     " 3 fixings of SOFR are missing: 2024-12-02, 2024-12-13, 2024-12-31."),
    # Two indices: each one's own.
    (BASIS, fixings(("ESTR",)), f" {len(DECEMBER)} fixings of SOFR are missing, from 2024-12-02 to 2024-12-31. "
     "1 fixing of TermSOFR3m is missing: 2024-12-02. The context's FixingStore holds no fixing of SOFR, TermSOFR3m: "
     "add them to it."),
])
def test_every_missing_fixing_is_listed_in_one_refusal(trade, store, rest):
    with usd_context(store if store is not None else corvane.FixingStore()) as ctx:
        with pytest.raises(corvane.CorvaneError) as raised:
            ctx.evaluate(Trade(trade, "2024-11-28"), ["Value"])
    assert str(raised.value) == (f"valuing trade {trade.identifier}: Not found error: Fixings of index SOFR for date "
                                 f"2024-12-02 not found in fixings data.{rest}")


# ---- Sensitivities: derivatives to the quotes, stored fixings held ------------------------------

def test_sensitivities_of_a_seasoned_swap_equal_bumped_rebuilds():
    trade = Trade(CASES["fix-float cross-currency swap"].trade, REFERENCE.isoformat())
    store = fixings(("SOFR", "ESTR"))

    def price(bumps):
        with eurusd_context(store, bumps) as ctx:
            return ctx.evaluate(trade).price

    with eurusd_context(store) as ctx:
        adjoint = {}
        for label, value in ctx.evaluate(trade, ["Sensitivities"]).raw_sensitivities:
            adjoint[label] = adjoint.get(label, 0.0) + value
    assert set(adjoint) <= set(EUR_QUOTES) | {"EUR/USD"}
    for name in [*EUR_QUOTES, "EUR/USD"]:
        h = 1e-4 * EURUSD if name == "EUR/USD" else 1e-5
        bumped = (price({name: h}) - price({name: -h})) / (2 * h)
        assert adjoint.get(name, 0.0) == pytest.approx(bumped, rel=1e-5, abs=1e-2), name


def test_sensitivities_of_a_seasoned_bond_equal_bumped_rebuilds():
    case = CASES["stepped bond, running overnight coupon"]
    store = fixings()

    def price(bumps):
        with usd_context(store, bumps) as ctx:
            return ctx.evaluate(trade_of(case)).price

    with usd_context(store) as ctx:
        adjoint = {}
        for label, value in ctx.evaluate(trade_of(case), ["Sensitivities"]).raw_sensitivities:
            adjoint[label] = adjoint.get(label, 0.0) + value
    quotes = [name for name, _ in market_data.quote_rows()]
    assert set(adjoint) <= set(quotes) | {"BO.ZSpread"}
    for name in quotes:
        bumped = (price({name: 1e-5}) - price({name: -1e-5})) / 2e-5
        assert adjoint.get(name, 0.0) == pytest.approx(bumped, rel=1e-5, abs=1e-2), name


# ---- XVA reads the stored fixings by the same rule ------------------------------------------------

XVA = corvane.XvaConfig.from_dict({
    "model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
                      {"market_index": "TermSOFR3m", "driver": "SOFR"}],
    "n_paths": 2, "seed": 5, "frequency": "Quarterly"})
CSA = corvane.CsaTerms("SOFR", "USD", 0.01, 0.4)


def every_calendar_day(store_of_business_days, indices=("SOFR", "TermSOFR3m"), since=dt.date(2021, 12, 1)):
    """The business days' fixings and, as some sources publish them, a value on every
    weekend and holiday too, far from the business days' so that one read shows."""
    store = store_of_business_days
    for index in indices:
        date = since
        while date < REFERENCE:
            if not CALENDARS[index].is_business_day(date.isoformat()):
                store.add(index, date.isoformat(), 0.25)
            date += dt.timedelta(days=1)
    return store


SEASONED_FOR_XVA = {
    "10m SOFR payer from 2024-10-07": (Swap("S10M", "2024-10-07", "2025-08-07", 10e6, 0.045, "USD", "SOFR"), 10e6),
    "10Y SOFR payer from 2022": (Swap("S10Y", "2022-06-06", "2032-06-06", 10e6, 0.03, "USD", "SOFR"), 10e6),
    "SOFR swap from a Saturday": (Swap("SSAT", "2024-11-16", "2026-02-16", 10e6, 0.04, "USD", "SOFR",
                                       fixed_leg_frequency="Quarterly", floating_leg_frequency="Quarterly"), 10e6),
    "basis swap": (BasisSwap("B", "2024-11-06", "2026-02-06", 10e6, "USD", "SOFR", "TermSOFR3m", 0.001), 10e6),
    "floating-rate note": (FloatingRateNote("N", "2024-11-16", "2026-11-16", 10e6, 0.002, "USD", "TermSOFR3m"),
                           10e6),
}


@pytest.mark.parametrize("weekends", [False, True], ids=["business days", "every calendar day"])
@pytest.mark.parametrize("name", SEASONED_FOR_XVA)
def test_the_exposure_of_a_seasoned_trade_starts_at_its_value(name, weekends):
    instrument, notional = SEASONED_FOR_XVA[name]
    store = fixings(since=dt.date(2021, 12, 1))
    if weekends:
        store = every_calendar_day(store)
    trade = Trade(instrument, "2021-12-01", corvane.Side.PayShort)
    with usd_context(store) as ctx:
        value = ctx.evaluate(trade).price
        result = ctx.run_xva(XVA, [corvane.NettingSet("client", [trade], CSA)])
    frame = result.exposures[0].to_dataframe()
    assert frame["date"][0] == REFERENCE.isoformat()
    assert frame["ee"][0] == pytest.approx(value, abs=1e-8 * notional)


def test_a_matured_trade_needs_none_of_its_fixings_in_a_netting_set():
    # As a valuation does not ask for them: a book keeps trades that have paid out.
    matured = Trade(Swap("OLD", "2022-01-06", "2023-01-06", 10e6, 0.02, "USD", "SOFR"), "2022-01-04")
    live = Trade(Swap("NEW", "2024-10-07", "2026-10-07", 10e6, 0.04, "USD", "SOFR"), "2024-10-03")
    with usd_context(fixings(since=dt.date(2024, 10, 1))) as ctx:
        assert ctx.evaluate(matured).price == 0.0
        both = ctx.run_xva(XVA, [corvane.NettingSet("client", [matured, live], CSA)]).xva_values
        alone = ctx.run_xva(XVA, [corvane.NettingSet("client", [live], CSA)]).xva_values
    assert both["value"].tolist() == pytest.approx(alone["value"].tolist(), rel=1e-12)


@pytest.mark.parametrize("start", ["2025-01-02", "2024-01-02"])
def test_an_overnight_period_starting_today_takes_the_days_stored_fixing(start):
    # As a running period does: the valuation and the exposure read the same day.
    trade = Trade(Swap("S", start, "2027-01-02", 10e6, 0.04, "USD", "SOFR"), start, corvane.Side.PayShort)
    values = []
    for today in (None, 0.10):
        store = fixings(since=dt.date(2023, 12, 1))
        if today is not None:
            store.add("SOFR", REFERENCE.isoformat(), today)
        with usd_context(store) as ctx:
            values.append(ctx.evaluate(trade).price)
            result = ctx.run_xva(XVA, [corvane.NettingSet("client", [trade], CSA)])
        assert result.exposures[0].to_dataframe()["ee"][0] == pytest.approx(values[-1], abs=1e-8 * 10e6)
    # A day at 10 % instead of about 4.3 % on 10m, paid within a year: over 1,000.
    assert values[1] - values[0] > 1000.0


@pytest.mark.parametrize("name, left_out, listed", [
    ("10m SOFR payer from 2024-10-07", [("SOFR", "2024-12-02")], ""),
    ("10Y SOFR payer from 2022", [("SOFR", "2024-12-31")], ""),
    ("10Y SOFR payer from 2022", [("SOFR", "2024-12-09"), ("SOFR", "2024-12-31")],
     " 2 fixings of SOFR are missing: 2024-12-09, 2024-12-31."),
    ("floating-rate note", [("TermSOFR3m", "2024-11-15")], ""),
    # Fixings of two coupons, one on each leg: one refusal names both.
    ("basis swap", [("SOFR", "2024-12-02"), ("TermSOFR3m", "2024-11-06")],
     " 1 fixing of TermSOFR3m is missing: 2024-11-06."),
])
def test_run_xva_refuses_a_missing_fixing_as_evaluate_does(name, left_out, listed):
    instrument, _ = SEASONED_FOR_XVA[name]
    store = fixings(since=dt.date(2021, 12, 1), leave_out={(index, day(date)) for index, date in left_out})
    trade = Trade(instrument, "2021-12-01")
    index, date = left_out[0]
    missing = f"Not found error: Fixings of index {index} for date {date} not found in fixings data.{listed}"
    with usd_context(store) as ctx:
        with pytest.raises(corvane.CorvaneError) as valued:
            ctx.evaluate(trade)
        assert str(valued.value) == f"valuing trade {instrument.identifier}: {missing}"
        with pytest.raises(corvane.CorvaneError) as run:
            ctx.run_xva(XVA, [corvane.NettingSet("client", [trade], CSA)])
    assert str(run.value) == f"Netting set 'client', trade '{instrument.identifier}': {missing}"
