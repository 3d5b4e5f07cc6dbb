"""Cashflow rows handed to EvaluationResults: aliases, defaults, skipped keys and
the refusals of the row reader."""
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
                        "fixing": None, "leg_index": True}])
    assert aliased == {**row, "leg_index": 1}
    assert rows([]) == []


@pytest.mark.parametrize("cashflows, reason", [
    ([{**ROW, "cashflow_type": "x"}], "duplicate field `type`"),
    ([{"cashflow_type": "x", **ROW}], "duplicate field `type`"),
    ([{"type": "x", "currency": "USD"}], "missing field `payment_date`"),
    ([{k: v for k, v in ROW.items() if k != "currency"}], "missing field `currency`"),
    ([{**ROW, 1: 2}], "dict keys must have type str"),
    ([{**ROW, "amount": None}], "TypeError: "),
    ([{**ROW, "accrual_period": None}], "TypeError: "),
    ([{**ROW, "leg_index": None}], "TypeError: "),
    ([{**ROW, "leg_index": -1}], "OverflowError: "),
    ([{**ROW, "payment_date": __import__("datetime").date(2025, 11, 11)}],
     "unexpected type: 'date' object is not an instance of 'str'"),
    (ROW, "unexpected type: 'dict' object is not an instance of 'Sequence'"),
    ([ROW, [1]], "unexpected type: 'list' object is not an instance of 'Mapping'"),
])
def test_refusals(cashflows, reason):
    with pytest.raises(CorvaneError) as info:
        EvaluationResults("2025-01-02", "trade", cashflows=cashflows)
    assert str(info.value).startswith("invalid cashflows: " + reason)
