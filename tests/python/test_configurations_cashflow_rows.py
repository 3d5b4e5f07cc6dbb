"""Cashflow rows handed to EvaluationResults: aliases, defaults, skipped keys and
the refusals of the row reader."""
from fractions import Fraction

import pytest

import corvane
from corvane import CorvaneError, EvaluationResults

ROW = {"payment_date": "2025-11-11", "type": "FixedRateCoupon", "amount": 12.5, "currency": "USD"}


def rows(cashflows):
    frame = EvaluationResults("2025-01-02", "trade", cashflows=cashflows).cashflows
    return frame.to_dict("records")


def test_minimal_row_defaults_and_aliases():
    (row,) = rows([ROW])
    assert row == {"payment_date": "2025-11-11", "type": "FixedRateCoupon", "amount": 12.5, "fixing": None,
                   "accrual_period": 0.0, "currency": "USD", "caplet_strike": None, "floorlet_strike": None,
                   "leg_index": 0}
    (aliased,) = rows([{"payment_date": corvane.Date(2025, 11, 11), "cashflow_type": "FixedRateCoupon",
                        "amount": 12.5, "currency": corvane.Currency.USD, "notional": object(),
                        "fixing": None, "leg_index": 1}])
    assert aliased == {**row, "leg_index": 1}
    assert rows([]) == []


@pytest.mark.parametrize("amount, expected", [
    ("12.5", 12.5), (" 12.5 ", 12.5), ("1.25e1", 12.5), ("-inf", float("-inf")), (12, 12.0), (Fraction(25, 2), 12.5),
])
def test_the_amount_takes_whatever_float_accepts(amount, expected):
    (row,) = rows([{**ROW, "amount": amount}])
    assert row["amount"] == expected


@pytest.mark.parametrize("cashflows, reason", [
    ([{**ROW, "cashflow_type": "x"}], "duplicate field `type`"),
    ([{"cashflow_type": "x", **ROW}], "duplicate field `type`"),
    ([{"type": "x", "currency": "USD"}], "missing field `payment_date`"),
    ([{k: v for k, v in ROW.items() if k != "currency"}], "missing field `currency`"),
    ([{**ROW, 1: 2}], "dict keys must have type str"),
    ([{**ROW, "amount": None}], "TypeError: "),
    ([{**ROW, "amount": "12,5"}], "ValueError: could not convert string to float: '12,5'"),
    ([{**ROW, "accrual_period": None}], "TypeError: "),
    ([{**ROW, "leg_index": None}], "TypeError: "),
    ([{**ROW, "leg_index": -1}], "OverflowError: "),
    # An index is an integer, never a truth value, as every integer a record reads.
    ([{**ROW, "leg_index": True}], "unexpected type: 'bool' object is not an instance of 'int' (field `[0].leg_index`)"),
    ([{**ROW, "payment_date": __import__("datetime").date(2025, 11, 11)}],
     "unexpected type: 'date' object is not an instance of 'str'"),
    (ROW, "unexpected type: 'dict' object is not an instance of 'Sequence'"),
    ([ROW, [1]], "unexpected type: 'list' object is not an instance of 'Mapping'"),
])
def test_refusals(cashflows, reason):
    with pytest.raises(CorvaneError) as info:
        EvaluationResults("2025-01-02", "trade", cashflows=cashflows)
    assert str(info.value).startswith("invalid cashflows: " + reason)
