"""ZeroRateTermStructure and TenorBasedZeroRateTermStructure: construction, checks,
queries, and the record form they export and load."""
import datetime
import math

import pytest

import corvane
from corvane import (Compounding, CorvaneError, Date, DayCounter, Frequency, Period,
                     TenorBasedZeroRateTermStructure, ZeroRateTermStructure)

REFERENCE = "2025-01-02"
DATES = ["2025-07-02", "2026-01-02", "2027-01-04"]
RATES = [0.03, 0.035, 0.04]

RECORD = {
    "reference_date": REFERENCE,
    "dates": DATES,
    "rates": RATES,
    "rate_definition": {"day_counter": "Actual360", "compounding": "Compounded", "frequency": "Semiannual"},
    "interpolator": "LogLinear",
    "enable_extrapolation": True,
}


@pytest.fixture
def curve():
    return ZeroRateTermStructure(REFERENCE, DATES, RATES)


def test_defaults_and_getters(curve):
    assert (curve.day_counter, curve.compounding, curve.frequency) == (
        DayCounter.Actual365, Compounding.Continuous, Frequency.Annual)
    assert (curve.interpolator, curve.enable_extrapolation) == ("Linear", False)
    assert curve.reference_date == Date(2025, 1, 2)
    assert curve.dates == [Date(2025, 7, 2), Date(2026, 1, 2), Date(2027, 1, 4)]
    assert curve.rates == RATES
    assert repr(curve) == "ZeroRateTermStructure(reference_date=2025-01-02, pillars=3)"
    explicit = ZeroRateTermStructure(datetime.date(2025, 1, 2), tuple(DATES), RATES, day_counter=None,
                                     compounding="continuous", frequency=Frequency.Annual)
    assert explicit.to_dict() == curve.to_dict()


@pytest.mark.parametrize("kwargs, parameter", [
    ({"interpolator": None}, "interpolator"),
    ({"enable_extrapolation": None}, "enable_extrapolation"),
    ({"enable_extrapolation": 1}, "enable_extrapolation"),
])
def test_switches_refuse_none_with_a_note(kwargs, parameter):
    with pytest.raises(TypeError) as info:
        ZeroRateTermStructure(REFERENCE, DATES, RATES, **kwargs)
    assert info.value.__notes__ == [f"while processing '{parameter}'"]


@pytest.mark.parametrize("args, kwargs, message", [
    ((REFERENCE, [], []), {}, "Invalid value error: Zero curve needs matching non-empty dates and rates"),
    ((REFERENCE, DATES, RATES[:2]), {}, "Invalid value error: Zero curve needs matching non-empty dates and rates"),
    ((REFERENCE, ["2025-01-01"], [0.01]), {},
     "Invalid value error: Zero curve dates must increase strictly from the reference date"),
    ((REFERENCE, ["2026-01-02", "2026-01-02"], [0.01, 0.02]), {},
     "Invalid value error: Zero curve dates must increase strictly from the reference date"),
    ((REFERENCE, DATES, [0.03, math.nan, 0.04]), {}, "Invalid value error: Zero curve rates must be finite"),
    # Saturday and Sunday after a Friday count no business days apart under Business252.
    ((REFERENCE, ["2025-01-04", "2025-01-05"], [0.01, 0.02]), {"day_counter": "Business252"},
     "Invalid value error: Zero curve pillar times must increase strictly"),
    ((REFERENCE, DATES, RATES), {"interpolator": "linear"},
     "invalid interpolator 'linear': unknown variant `linear`, expected one of `Linear`, `LogLinear`, `CubicSpline`"),
    ((REFERENCE, DATES, RATES), {"day_counter": 3},
     "invalid day counter: expected a day counter enum or string, got int"),
])
def test_construction_refusals(args, kwargs, message):
    with pytest.raises(CorvaneError) as info:
        ZeroRateTermStructure(*args, **kwargs)
    assert str(info.value) == message


def test_argument_binding():
    with pytest.raises(TypeError) as info:
        ZeroRateTermStructure(REFERENCE, "2026-01-02", [0.01])
    assert str(info.value) == ("Can't extract `str` to `Vec`: dates takes a list, not one text; write ['2026-01-02'] "
                               "for a single item")
    assert info.value.__notes__ == ["while processing 'dates'"]
    with pytest.raises(TypeError, match="takes 3 positional arguments but 4 were given"):
        ZeroRateTermStructure(REFERENCE, DATES, RATES, "Actual360")
    with pytest.raises(TypeError) as info:
        ZeroRateTermStructure(REFERENCE, DATES, [0.01, "x", 0.02])
    assert info.value.__notes__ == ["while processing 'rates'"]


def test_tenor_pillars():
    curve = TenorBasedZeroRateTermStructure("2025-01-31", ["1W", Period(1, "Months"), "1Y"], [0.01, 0.02, 0.03])
    assert curve.dates == [Date(2025, 2, 7), Date(2025, 2, 28), Date(2026, 1, 31)]
    assert [str(t) for t in curve.tenors] == ["1W", "1M", "1Y"]
    assert repr(curve) == "TenorBasedZeroRateTermStructure(reference_date=2025-01-31, pillars=3)"
    record = curve.to_dict()
    assert record["dates"] == ["2025-02-07", "2025-02-28", "2026-01-31"]
    assert ZeroRateTermStructure.from_dict(record).to_dict() == record
    assert ZeroRateTermStructure.from_dict(curve).to_dict() == record
    with pytest.raises(CorvaneError, match="dates must increase strictly"):
        TenorBasedZeroRateTermStructure("2025-01-31", ["1Y", "6M"], [0.01, 0.02])
    assert not hasattr(TenorBasedZeroRateTermStructure, "from_dict")


@pytest.mark.parametrize("tenor", ["300000Y", "2147483647D"])
def test_tenor_beyond_the_date_range_is_refused_as_an_error(tenor):
    with pytest.raises(CorvaneError) as info:
        TenorBasedZeroRateTermStructure(REFERENCE, [tenor], [0.01])
    assert str(info.value) == (f"Invalid value error: Tenor {tenor} from {REFERENCE} "
                               "leaves the supported date range")


def test_queries(curve):
    assert curve.discount_factor(REFERENCE) == 1.0
    assert curve.discount_factor_from_time(0.0) == 1.0
    t = 181 / 365
    assert curve.zero_rate("2025-07-02") == pytest.approx(0.03)
    assert curve.zero_rate_from_time(t) == pytest.approx(0.03)
    assert curve.discount_factor("2025-07-02") == pytest.approx(math.exp(-0.03 * t))
    forward = curve.forward_rate("2025-07-02", "2026-01-02")
    assert forward == curve.forward_rate("2025-07-02", "2026-01-02", curve.compounding, curve.frequency)
    assert forward != curve.forward_rate("2025-07-02", "2026-01-02", "Simple", None)
    assert curve.forward_rate_from_time(0.5, 1.0) == pytest.approx(
        (curve.discount_factor_from_time(0.5) / curve.discount_factor_from_time(1.0) - 1) / 0.5)


@pytest.mark.parametrize("call, message", [
    (lambda c: c.zero_rate(REFERENCE), "Interpolation error: Zero curve extrapolation is disabled"),
    (lambda c: c.zero_rate("2024-12-31"), "Invalid value error: Zero curve time must be finite and non-negative"),
    (lambda c: c.zero_rate_from_time(math.nan), "Invalid value error: Zero curve time must be finite and non-negative"),
    (lambda c: c.forward_rate("2026-01-02", "2026-01-02"), "Invalid value error: Forward end date must follow its start"),
    (lambda c: c.discount_factor(20250102),
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int"),
])
def test_query_refusals(curve, call, message):
    with pytest.raises(CorvaneError) as info:
        call(curve)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_time_arguments_carry_notes(curve):
    with pytest.raises(TypeError) as info:
        curve.discount_factor_from_time("1")
    assert info.value.__notes__ == ["while processing 'time'"]
    with pytest.raises(TypeError, match="unexpected keyword argument 'start'"):
        curve.forward_rate(start="2025-07-02", end_date="2026-01-02")
    with pytest.raises(TypeError, match="got multiple values for argument 'start_date'"):
        curve.forward_rate("2025-07-02", "2026-01-02", start_date="2025-07-02")


def test_record_round_trip():
    curve = ZeroRateTermStructure.from_dict(RECORD)
    assert curve.to_dict() == RECORD
    assert list(curve.to_dict()) == list(RECORD)  # keys in declaration order, no pillar_labels
    assert (curve.day_counter, curve.frequency, curve.interpolator) == (
        DayCounter.Actual360, Frequency.Semiannual, "LogLinear")
    labelled = ZeroRateTermStructure.from_dict({**RECORD, "pillar_labels": ["6M", "1Y", "2Y"], "note": object()})
    assert list(labelled.to_dict())[-1] == "pillar_labels"
    assert labelled.to_dict()["pillar_labels"] == ["6M", "1Y", "2Y"]
    objects = {**RECORD, "reference_date": Date(2025, 1, 2), "dates": [Date(2025, 7, 2), "2026-01-02", "2027-01-04"],
               "rate_definition": {"day_counter": DayCounter.Actual360, "compounding": Compounding.Compounded,
                                   "frequency": Frequency.Semiannual}, "pillar_labels": None}
    assert ZeroRateTermStructure.from_dict(objects).to_dict() == RECORD


@pytest.mark.parametrize("change, reason", [
    ({"interpolator": None}, "expected either a str or dict for enum (field `interpolator`)"),
    ({"pillar_labels": ["a", "b"]}, "Invalid value error: Zero curve needs one label per pillar"),
    ({"rate_definition": {"day_counter": "Actual360", "compounding": "Simple"}}, "missing field `frequency`"),
    ({"dates": [datetime.date(2025, 7, 2)]},
     "unexpected type: 'date' object is not an instance of 'str' (field `dates[0]`)"),
    ({"rates": [0.03, math.nan, 0.04]}, "Invalid value error: Zero curve rates must be finite"),
])
def test_record_refusals(change, reason):
    with pytest.raises(CorvaneError) as info:
        ZeroRateTermStructure.from_dict({**RECORD, **change})
    assert str(info.value) == "invalid zero-rate curve: " + reason


def test_record_without_interpolator_or_switch_is_refused():
    for key in ("interpolator", "enable_extrapolation"):
        record = {k: v for k, v in RECORD.items() if k != key}
        with pytest.raises(CorvaneError, match=f"^invalid zero-rate curve: missing field `{key}`$"):
            ZeroRateTermStructure.from_dict(record)


def test_from_json(tmp_path):
    import json

    path = tmp_path / "curve.json"
    path.write_text(json.dumps(RECORD))
    assert ZeroRateTermStructure.from_json(str(path)).to_dict() == RECORD
    path.write_text(json.dumps({**RECORD, "pillar_labels": ["one"]}))
    with pytest.raises(CorvaneError) as info:
        ZeroRateTermStructure.from_json(str(path))
    assert str(info.value) == (f"invalid zero-rate curve in '{path}': Invalid value error: "
                               "Zero curve needs one label per pillar")
