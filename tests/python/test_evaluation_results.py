"""EvaluationResults: constructor forms, representation, sensitivities and cashflow
tables, and the refusals."""

import datetime

import pytest

import corvane
from corvane import CorvaneError, EvaluationResults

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
                                           "got int$"):
        EvaluationResults(5, "X")


def test_subclasses_keep_their_type_and_attributes():
    class Mine(EvaluationResults):
        pass

    mine = Mine(DATE, "X", price=1.0)
    mine.extra = 1
    assert type(mine) is Mine and mine.price == 1.0 and mine.extra == 1
