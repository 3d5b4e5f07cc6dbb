"""CurveConfiguration and CreditCurveConfiguration: defaults, dict and JSON forms,
the list shapes of from_dict_list and from_json."""
import json
import math

import pytest

import corvane
from corvane import CorvaneError, CreditCurveConfiguration, CurveConfiguration

CURVE = {"market_index": "SOFR", "day_counter": "Actual365", "interpolator": "Linear",
         "enable_extrapolation": False, "quotes": ["OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y"]}
CREDIT = {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4,
          "day_counter": "Actual365", "premium_frequency": "Semiannual", "interpolator": "Linear",
          "enable_extrapolation": False, "quotes": ["CDS_ACME_5Y"]}


def test_defaults():
    curve = CurveConfiguration.from_dict({"market_index": "SOFR"})
    assert curve.to_dict() == {"market_index": "SOFR", "day_counter": "Actual360", "interpolator": "LogLinear",
                               "enable_extrapolation": True, "quotes": []}
    assert repr(curve) == ('CurveConfiguration({"market_index":"SOFR","day_counter":"Actual360",'
                           '"interpolator":"LogLinear","enable_extrapolation":true,"quotes":[]})')
    credit = CreditCurveConfiguration.from_dict({"market_index": "SOFR", "currency": corvane.Currency.EUR,
                                                 "discount_index": "ESTR", "recovery": 0})
    assert credit.to_dict() == {"market_index": "SOFR", "currency": "EUR", "discount_index": "ESTR",
                                "recovery": 0.0, "day_counter": "Actual360", "premium_frequency": "Quarterly",
                                "interpolator": "LogLinear", "enable_extrapolation": True, "quotes": []}


@pytest.mark.parametrize("cls, record", [(CurveConfiguration, CURVE), (CreditCurveConfiguration, CREDIT)])
def test_dict_and_json_forms_read_back(cls, record):
    configuration = cls.from_dict(record)
    assert configuration.to_dict() == record
    assert list(configuration.to_dict()) == list(record)
    text = repr(configuration)
    assert text.startswith(cls.__name__ + "(") and " " not in text
    assert json.loads(text[len(cls.__name__) + 1:-1]) == json.loads(json.dumps(record))
    (again,) = cls.from_dict_list(json.loads(text[len(cls.__name__) + 1:-1]))
    assert again.to_dict() == record


@pytest.mark.parametrize("recovery, text", [(math.nan, "NaN"), (-0.5, "-0.5"), (1.0, "1"), (math.inf, "inf")])
@pytest.mark.parametrize("read", ["from_dict", "from_dict_list"])
def test_credit_recovery_outside_zero_to_one_is_refused_as_a_cds_refuses_it(recovery, text, read):
    record = {**CREDIT, "recovery": recovery}
    with pytest.raises(CorvaneError) as info:
        getattr(CreditCurveConfiguration, read)(record if read == "from_dict" else [record])
    field = "recovery" if read == "from_dict" else "[0].recovery"
    assert str(info.value) == ("invalid credit curve configuration: Invalid value error: Credit curve recovery must "
                               f"be in [0, 1), got {text} (field `{field}`)")
    assert CreditCurveConfiguration.from_dict({**CREDIT, "recovery": 0.0}).to_dict()["recovery"] == 0.0


@pytest.mark.parametrize("obj, count", [
    ([], 0),
    ({"anything": []}, 0),
    (CURVE, 1),
    ({"curve_specs": [CURVE, {"market_index": "ESTR"}]}, 2),
    ((CURVE, ["ESTR", "Actual365", "Linear", False, ["q"]]), 2),  # a record in positional form
    ({"market_index": corvane.MarketIndex.SONIA, "quotes": ("b", "a")}, 1),
])
def test_from_dict_list_shapes(obj, count):
    configurations = CurveConfiguration.from_dict_list(obj)
    assert isinstance(configurations, list) and len(configurations) == count
    assert all(type(c) is CurveConfiguration for c in configurations)


@pytest.mark.parametrize("obj, reason", [
    ({"curve_specs": CURVE}, "unknown field `curve_specs`, expected one of `market_index`, `day_counter`, "
                             "`interpolator`, `enable_extrapolation`, `quotes`"),
    ({"a": [], "b": []}, "unknown field `a`, expected one of `market_index`, `day_counter`, `interpolator`, "
                         "`enable_extrapolation`, `quotes`"),
    ({}, "missing field `market_index`"),
    ([["SOFR", "Actual365"], []], "invalid length 0, expected struct CurveConfiguration with 5 elements"),
    ([["SOFR", "Actual365", "Linear", True, [], "extra"]], "invalid length 6, expected fewer elements in array (field `[0]`)"),
    ([{"market_index": "SOFR", "quotes": [1]}], "invalid type: integer `1`, expected a string (field `[0].quotes[0]`)"),
])
def test_from_dict_list_refusals(obj, reason):
    with pytest.raises(CorvaneError) as info:
        CurveConfiguration.from_dict_list(obj)
    assert str(info.value) == "invalid curve configuration: " + reason


def test_credit_dict_skips_unknown_keys_that_curve_dict_refuses():
    odd = {"unknown": object()}
    assert CreditCurveConfiguration.from_dict({**CREDIT, **odd}).to_dict() == CREDIT
    with pytest.raises(CorvaneError, match="^invalid curve configuration: unknown field `unknown`"):
        CurveConfiguration.from_dict({**CURVE, **odd})
    with pytest.raises(CorvaneError, match="^invalid credit curve configuration: missing field `currency`$"):
        CreditCurveConfiguration.from_dict({"market_index": "SOFR", "discount_index": "SOFR"})


@pytest.mark.parametrize("document, count", [
    ([CURVE, CURVE], 2),
    (CURVE, 1),
    ({"curve_specs": [CURVE]}, 1),
])
def test_from_json_shapes(tmp_path, document, count):
    path = tmp_path / "curves.json"
    path.write_text(json.dumps(document, indent=2))
    configurations = CurveConfiguration.from_json(str(path))
    assert [c.to_dict() for c in configurations] == [CURVE] * count


def test_from_json_refusals(tmp_path):
    path = tmp_path / "credit.json"
    path.write_text(json.dumps({"a": [CREDIT], "b": [CREDIT]}))
    with pytest.raises(CorvaneError) as info:
        CreditCurveConfiguration.from_json(str(path))
    assert str(info.value) == f"invalid credit curve configuration in '{path}': missing field `market_index` at line 1 column 1"
    path.write_text(json.dumps([[CREDIT]]))
    with pytest.raises(CorvaneError, match=rf"^invalid credit curve configuration in '{path}': invalid value"):
        CreditCurveConfiguration.from_json(str(path))
    path.write_text("[{]")
    with pytest.raises(CorvaneError, match=rf"^invalid credit curve configuration in '{path}': .* at line 1"):
        CreditCurveConfiguration.from_json(str(path))
