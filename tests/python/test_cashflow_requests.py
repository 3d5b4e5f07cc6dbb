"""`Cashflows` of the classes valued as a whole: a cap lists its caplets with the
fixing and amount of those fixed, a forward its exchange or settlement, a CDS its
premiums. Each known amount is held against the trade's value (its discounted
amount) or the trade's terms; both sides list the same unsigned flows. The classes
without dated flows answer the other requests and leave `cashflows` empty. Flows signed
as the README says (side, received leg, disbursement) net to the value."""
import pytest

from corvane import (BasisSwap, CapFloor, CapletFloorlet, EquityForward, EquityOption, FixedRateDeposit,
                     FloatingRateNote, FxForward, FxOption, MarketIndex, RateFutures, Swap, Trade)

import market_data
import test_credit_default_swaps as credit
from test_product_values import REFERENCE, SPOT, cap_market, day_count, market

TRADED = "2024-06-03"
SIDES = ["LongReceive", "PayShort"]


def flows(ctx, instrument, side="LongReceive", notional=1e6):
    results = ctx.evaluate(Trade(instrument, TRADED, side, notional=notional), ["Value", "FairRate", "Cashflows"])
    return results, results.cashflows.to_dict("records")


def known(value):
    return value is not None and value == value  # neither None nor NaN


# ---- Caps and caplets ---------------------------------------------------------------------

# A floor whose first period is paid without a stored fixing, whose second has fixed and
# whose last two fix after the reference date.
FIXINGS = {"2024-10-04": 0.041, "2024-12-13": 0.0465}


@pytest.mark.parametrize("side", SIDES)
def test_a_floor_lists_every_floorlet_with_what_has_fixed(side):
    with cap_market("Black", fixings=FIXINGS) as ctx:
        _, rows = flows(ctx, CapFloor("FLR", "2024-07-05", "2025-07-05", 0.045, 1e6, "USD", "SOFR", "Floor"), side)
    assert [row["payment_date"] for row in rows] == ["2024-10-05", "2025-01-05", "2025-04-05", "2025-07-05"]
    assert {row["type"] for row in rows} == {"Floorlet"}
    assert [row["floorlet_strike"] for row in rows] == [0.045] * 4
    assert [row["caplet_strike"] for row in rows] == [None] * 4
    assert [known(row["fixing"]) for row in rows] == [False, True, False, False]
    assert [known(row["amount"]) for row in rows] == [False, True, False, False]
    fixed = rows[1]
    assert fixed["fixing"] == 0.041
    assert fixed["accrual_period"] == pytest.approx(day_count("2024-10-05", "2025-01-05") / 360, rel=1e-15)
    assert fixed["amount"] == pytest.approx(1e6 * fixed["accrual_period"] * (0.045 - 0.041), rel=1e-12)
    assert {row["currency"] for row in rows} == {"USD"} and {row["leg_index"] for row in rows} == {0}


@pytest.mark.parametrize("side, sign", [("LongReceive", 1.0), ("PayShort", -1.0)])
def test_a_fixed_caplet_is_worth_its_listed_amount_discounted(side, sign):
    caplet = CapletFloorlet("L", "2024-12-13", "2024-12-16", "2025-03-16", "2025-03-18", 0.04, "USD", "SOFR",
                            "Caplet")
    with cap_market("Normal", fixings=FIXINGS) as ctx:
        results, [row] = flows(ctx, caplet, side)
        discount = ctx.curve("SOFR").discount_factor("2025-03-18")
    assert (row["payment_date"], row["type"], row["fixing"], row["caplet_strike"]) == \
        ("2025-03-18", "Caplet", 0.0465, 0.04)
    assert row["amount"] == pytest.approx(1e6 * 90 / 360 * 0.0065, rel=1e-12)
    assert results.price == pytest.approx(sign * row["amount"] * discount, rel=1e-12)


# ---- Forwards -----------------------------------------------------------------------------

EURUSD = MarketIndex.fx_pair("EUR", "USD")


@pytest.mark.parametrize("side, sign", [("LongReceive", 1.0), ("PayShort", -1.0)])
@pytest.mark.parametrize("terms, contract", [({"forward_price": 1.13}, 1.13),
                                             ({"forward_points": 0.035}, SPOT + 0.035)])
def test_a_deliverable_forward_lists_its_exchange(side, sign, terms, contract):
    with market() as ctx:
        results, rows = flows(ctx, FxForward("F", "2026-01-05", "EUR", "USD", **terms), side)
        quote_discount = ctx.curve("SOFR").discount_factor("2026-01-05")
    assert [(row["payment_date"], row["type"], row["currency"], row["leg_index"]) for row in rows] == \
        [("2026-01-05", "FxDelivery", "EUR", 0), ("2026-01-05", "FxDelivery", "USD", 1)]
    base, quote = rows[0]["amount"], rows[1]["amount"]
    assert base == 1e6 and quote == pytest.approx(1e6 * contract, rel=1e-15)
    # The long receives the euros, worth the forward rate in dollars, and pays the dollars.
    assert results.price == pytest.approx(sign * (base * results.fair_rate - quote) * quote_discount, rel=1e-9)


@pytest.mark.parametrize("settlement, amount", [("USD", 1e6 * (1.105 - 1.12)),
                                                ("EUR", 1e6 * (1.105 - 1.12) / 1.105)])
def test_a_fixed_non_deliverable_forward_lists_its_settlement(settlement, amount):
    ndf = FxForward("N", "2025-03-05", "EUR", "USD", forward_price=1.12, fixing_date="2024-12-30",
                    settlement_currency=settlement)
    with market(history=[(EURUSD, "2024-12-30", 1.105)]) as ctx:
        for side in SIDES:
            results, [row] = flows(ctx, ndf, side)
            assert (row["payment_date"], row["type"], row["currency"], row["fixing"]) == \
                ("2025-03-05", "FxSettlement", settlement, 1.105)
            assert row["amount"] == pytest.approx(amount, rel=1e-12)
        if settlement == "USD":
            discount = ctx.curve("SOFR").discount_factor("2025-03-05")
            assert results.price == pytest.approx(-row["amount"] * discount, rel=1e-12)


def test_a_forward_still_to_fix_lists_its_settlement_date_only():
    ndf = FxForward("N", "2025-03-05", "EUR", "USD", forward_price=1.12, fixing_date="2025-03-03",
                    settlement_currency="USD")
    equity = EquityForward("E", MarketIndex.equity("ACME"), "2026-01-05", 95.0, "USD")
    with market() as ctx:
        for instrument, kind in [(ndf, "FxSettlement"), (equity, "EquityForwardSettlement")]:
            _, [row] = flows(ctx, instrument)
            assert (row["type"], known(row["amount"]), known(row["fixing"])) == (kind, False, False)


@pytest.mark.parametrize("side, sign", [("LongReceive", 1.0), ("PayShort", -1.0)])
def test_an_equity_forward_delivering_today_settles_on_the_days_fixing(side, sign):
    with market(equity_spot=103.0) as ctx:
        results, [row] = flows(ctx, EquityForward("E", MarketIndex.equity("ACME"), REFERENCE, 95.0, "USD"), side)
    assert (row["payment_date"], row["fixing"], row["amount"]) == (REFERENCE, 103.0, 1e6 * 8.0)
    assert results.price == pytest.approx(sign * row["amount"], rel=1e-12)


# ---- Credit default swaps -----------------------------------------------------------------

def test_a_cds_lists_its_premiums_on_the_curves_terms():
    # The CDS leaves its premium frequency and day counter to the curve: Quarterly, Actual365.
    with credit.context({**credit.SOFR, **credit.CDS}) as ctx:
        for side in SIDES:
            trade = Trade(credit.CreditDefaultSwap("CDS", "2024-11-15", "2026-02-15", 0.01, "USD",
                                                   {"Credit": "ACME"}, "SOFR"), TRADED, side, notional=2e6)
            rows = ctx.evaluate(trade, ["Cashflows"]).cashflows.to_dict("records")
            dates = [row["payment_date"] for row in rows]
            assert dates == ["2025-02-15", "2025-05-15", "2025-08-15", "2025-11-15", "2026-02-15"]
            starts = ["2024-11-15"] + dates[:-1]
            for start, row in zip(starts, rows):
                assert row["type"] == "CdsPremium" and row["currency"] == "USD"
                assert row["accrual_period"] == pytest.approx(day_count(start, row["payment_date"]) / 365, rel=1e-15)
                assert row["amount"] == pytest.approx(2e6 * 0.01 * row["accrual_period"], rel=1e-15)


# ---- Classes without dated flows ----------------------------------------------------------

@pytest.mark.parametrize("instrument", [
    RateFutures("F", "2025-03-19", "2025-06-18", 95.8, "SOFR"),
    FxOption("O", "2026-01-05", 1.15, "Call", "EUR", "USD"),
    EquityOption("Q", MarketIndex.equity("ACME"), "2026-01-05", 100.0, "Call"),
], ids=lambda instrument: type(instrument).__name__)
def test_a_class_without_dated_flows_answers_the_rest(instrument):
    with market() as ctx:
        results = ctx.evaluate(Trade(instrument, REFERENCE), ["Cashflows", "Value"])
    assert results.price is not None and results.cashflows is None


# ---- Reading a flow's direction -----------------------------------------------------------

# The leg that Side.LongReceive receives, as the README's requests table gives it.
RECEIVED_LEG = [
    pytest.param(lambda: Swap("S", "2025-01-06", "2030-01-06", 1e7, 0.0355, "USD", "SOFR"), 0, id="Swap"),
    pytest.param(lambda: BasisSwap("B", "2025-01-06", "2030-01-06", 1e7, "USD", "SOFR", "TermSOFR3m",
                                   receive_spread=0.001), 1, id="BasisSwap"),
    pytest.param(lambda: FixedRateDeposit("D", "2025-01-06", "2025-07-06", 1e7, 0.045, "USD"), 0,
                 id="FixedRateDeposit"),
    pytest.param(lambda: FloatingRateNote("F", "2025-01-06", "2028-01-06", 1e7, 0.002, "USD", "SOFR"), 0,
                 id="FloatingRateNote"),
]


@pytest.mark.parametrize("side, sign", [("LongReceive", 1.0), ("PayShort", -1.0)])
@pytest.mark.parametrize("make, received", RECEIVED_LEG)
def test_flows_signed_by_side_leg_and_kind_net_to_the_value(make, received, side, sign):
    instrument = make()
    with market_data.context() as ctx:
        results = ctx.evaluate(Trade(instrument, REFERENCE, side), ["Value", "Cashflows"])
        curve = ctx.curve("SOFR")
        net = 0.0
        for row in results.cashflows.to_dict("records"):
            leg = 1.0 if row["leg_index"] == received else -1.0
            kind = -1.0 if row["type"] == "Disbursement" else 1.0
            net += sign * leg * kind * row["amount"] * curve.discount_factor(row["payment_date"])
    assert net == pytest.approx(results.price, abs=1e-6 * 1e7)
