"""EvaluationResults: constructor forms, representation, sensitivities and cashflow
tables, and the refusals."""

import datetime
import math

import pandas
import pytest

import corvane
from corvane import CorvaneError, EvaluationResults
import market_data

DATE = "2025-11-11"


def test_identifier_and_date_alone():
    results = EvaluationResults(DATE, "X")
    for name in ("price", "yield_to_maturity", "ytm", "modified_duration", "z_spread", "oas", "fair_rate",
                 "sensitivities", "raw_sensitivities", "cashflows"):
        assert getattr(results, name) is None
    assert repr(results) == ("EvaluationResults(identifier='X', evaluation_date='2025-11-11', price=None, "
                             "z_spread=None, OAS=None, fair_rate=None, sensitivities=false, cashflows=false)")
    assert str(EvaluationResults(datetime.date(2025, 11, 11), "X").evaluation_date) == DATE


@pytest.mark.parametrize("price, shown", [
    (100, "Some(100.0)"), (0.00001, "Some(1e-5)"), (1e16, "Some(1e16)"), (0.0001, "Some(0.0001)"),
    (-5.5, "Some(-5.5)"), (float("nan"), "Some(NaN)"), (float("-inf"), "Some(-inf)"),
])
def test_measures_in_the_representation(price, shown):
    text = repr(EvaluationResults(DATE, "X", price=price, oas=price))
    assert f"price={shown}, z_spread=None, OAS={shown}," in text


def test_measures_are_stored_as_floats():
    results = EvaluationResults(DATE, "X", price=100, yield_to_maturity=0.05, modified_duration=4,
                                z_spread=0.01, oas=0.02, fair_rate=0.03)
    assert isinstance(results.price, float) and results.ytm == results.yield_to_maturity == 0.05
    assert (results.modified_duration, results.z_spread, results.oas, results.fair_rate) == (4.0, 0.01, 0.02, 0.03)


@pytest.mark.parametrize("given, raw, table", [
    ([("B", 1.0), ("A", 2.0), ("B", 3.0)], [("B", 1.0), ("A", 2.0), ("B", 3.0)], [("A", 2.0), ("B", 4.0)]),
    ({"B": 1.0, "A": 2}, [("A", 2.0), ("B", 1.0)], [("A", 2.0), ("B", 1.0)]),
    ((("1Y", 1.0), ("10Y", 2.0), ("a", 3.0), ("Z", 4.0)), [("1Y", 1.0), ("10Y", 2.0), ("a", 3.0), ("Z", 4.0)],
     [("10Y", 2.0), ("1Y", 1.0), ("Z", 4.0), ("a", 3.0)]),
    ([], [], []),
    ({}, [], []),
])
def test_sensitivity_forms(given, raw, table):
    results = EvaluationResults(DATE, "X", sensitivities=given)
    assert results.raw_sensitivities == raw
    frame = results.sensitivities
    assert list(frame.columns) == ["pillar", "value"]
    assert list(zip(frame["pillar"], frame["value"])) == table
    assert "sensitivities=true" in repr(results)


@pytest.mark.parametrize("given", ["AB", [["A", 1.0]], [("A", 1.0, 2.0)], iter([("A", 1.0)]), {1: 2.0},
                                   {"A": "x"}, 5])
def test_sensitivity_refusals(given):
    with pytest.raises(CorvaneError, match="^sensitivities must be a mapping or an iterable of \\(pillar, value\\) "
                                           "pairs$"):
        EvaluationResults(DATE, "X", sensitivities=given)


ROW = {"payment_date": corvane.Date(2026, 1, 6), "type": "FixedRateCoupon", "amount": 5, "fixing": None,
       "accrual_period": 0.5, "currency": corvane.Currency.USD, "caplet_strike": 0.04, "leg_index": 1,
       "ignored": object()}


def test_cashflow_rows():
    results = EvaluationResults(DATE, "X", cashflows=[ROW])
    frame = results.cashflows
    assert list(frame.columns) == ["payment_date", "type", "amount", "fixing", "accrual_period", "currency",
                                   "caplet_strike", "floorlet_strike", "leg_index"]
    row = frame.iloc[0]
    assert (row["payment_date"], row["currency"], row["amount"], row["leg_index"]) == ("2026-01-06", "USD", 5.0, 1)
    assert row["fixing"] is None and row["floorlet_strike"] is None and row["caplet_strike"] == 0.04
    empty = EvaluationResults(DATE, "X", cashflows=())
    assert len(empty.cashflows) == 0 and len(empty.cashflows.columns) == 9 and "cashflows=true" in repr(empty)


@pytest.mark.parametrize("cashflows, message", [
    ([{**ROW, "payment_date": None}], "invalid cashflows: "),
    ([{key: value for key, value in ROW.items() if key != "amount"}], "invalid cashflows: missing field `amount`"),
    ([5], "invalid cashflows: "),
])
def test_cashflow_refusals(cashflows, message):
    with pytest.raises(CorvaneError) as raised:
        EvaluationResults(DATE, "X", cashflows=cashflows)
    assert str(raised.value).startswith(message)


def test_argument_order_and_notes():
    with pytest.raises(TypeError) as raised:
        EvaluationResults(DATE, 5)
    assert raised.value.__notes__ == ["while processing 'identifier'"]
    with pytest.raises(TypeError) as raised:
        EvaluationResults(DATE, "X", fair_rate="x")
    assert raised.value.__notes__ == ["while processing 'fair_rate'"]
    # The date is read last: a bad date is reported only after the sensitivities.
    with pytest.raises(CorvaneError, match="^sensitivities must"):
        EvaluationResults(5, "X", sensitivities="bad")
    with pytest.raises(CorvaneError, match="^invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, "
                                           "got int\n") as raised:
        EvaluationResults(5, "X")
    assert raised.value.__notes__ == ["while processing 'evaluation_date'"]


def test_subclasses_keep_their_type_and_attributes():
    class Mine(EvaluationResults):
        pass

    mine = Mine(DATE, "X", price=1.0)
    mine.extra = 1
    assert type(mine) is Mine and mine.price == 1.0 and mine.extra == 1


# ---- A native table passed on by a Python pricer ----------------------------------------

class PassedOn(corvane.Trade):
    pass


class PassesOn(corvane.Pricer):
    """Values the native position and returns its cashflow rows as the frame gives them."""

    def evaluate(self, trade, requests, context):
        native = context.evaluate(corvane.Trade(trade.instrument, trade.trade_date, trade.side), requests)
        return EvaluationResults(native.evaluation_date, native.identifier, price=native.price,
                                 cashflows=native.cashflows.to_dict("records"))


def seasoned_floor():
    from test_product_values import cap_market
    floor = corvane.CapFloor("FLR", "2024-07-05", "2025-07-05", 0.045, 1e6, "USD", "SOFR", "Floor")
    return cap_market("Black", fixings={"2024-10-04": 0.041}), floor


# Fixed coupons have no fixing, floating ones no strikes, unfixed floorlets no fixing:
# the frame writes each absence as NaN, which must read back as None.
@pytest.mark.parametrize("make", [
    lambda: (market_data.context(), market_data.swap()),
    seasoned_floor,
], ids=["swap", "seasoned floor"])
def test_a_native_cashflow_table_passes_through_a_python_pricer(make):
    context, instrument = make()
    with context:
        native = context.evaluate(corvane.Trade(instrument, "2024-07-03"), ["Value", "Cashflows"])
        context.register_pricer(PassedOn, PassesOn())
        passed = context.evaluate(PassedOn(instrument, "2024-07-03"), ["Value", "Cashflows"])
    assert native.cashflows.isna().any().any()
    pandas.testing.assert_frame_equal(passed.cashflows, native.cashflows)
    assert passed.price == native.price


class Returns(corvane.Pricer):
    def __init__(self, row):
        self.row = row

    def evaluate(self, trade, requests, context):
        return EvaluationResults(context.evaluation_date, "X", cashflows=[self.row])


@pytest.mark.parametrize("field", ["amount", "fixing", "caplet_strike", "floorlet_strike"])
def test_nan_in_a_row_reads_as_a_value_not_known_and_infinity_is_refused(field):
    row = {"payment_date": DATE, "type": "Caplet", "amount": 1.0, "currency": "USD"}
    with market_data.context() as context:
        context.register_pricer(PassedOn, Returns({**row, field: math.nan}))
        table = context.evaluate(PassedOn(market_data.swap(), "2025-01-02"), ["Cashflows"]).cashflows
        assert pandas.isna(table[field][0])
        context.register_pricer(PassedOn, Returns({**row, field: math.inf}))
        with pytest.raises(CorvaneError, match=f"whose cashflow {field} on {DATE} is not finite: inf$"):
            context.evaluate(PassedOn(market_data.swap(), "2025-01-02"), ["Cashflows"])
