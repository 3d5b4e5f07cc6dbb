"""ScriptedProduct: reading with aliases and the default name, the checks made when
a product is built, its dict and JSON forms and its representation."""
import json

import pytest

import corvane
from corvane import CorvaneError, ScriptedProduct

EVENT = {"date": "2026-06-30", "code": "x = 1;"}
HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
PRODUCT = {"name": "p1", "events": [EVENT, {"date": "2026-01-30", "code": "y = x;"}], "currency": "EUR",
           "discount_index": {"Equity": "ACME"}, "result_variable": "y",
           "models": [{"market_index": "SOFR", "model": HULL_WHITE}, {"market_index": "ESTR", "model": HULL_WHITE}]}


def test_dict_and_json_round_trips(tmp_path):
    product = ScriptedProduct.from_dict(PRODUCT)
    assert product.to_dict() == PRODUCT
    assert list(product.to_dict()) == list(PRODUCT)
    assert (product.name, product.identifier) == ("p1", "p1")
    path = tmp_path / "product.json"
    path.write_text(json.dumps(PRODUCT))
    assert ScriptedProduct.from_json(str(path)).to_dict() == PRODUCT


def test_defaults_and_aliases():
    product = ScriptedProduct.from_dict({"events": [{"event_date": corvane.Date(2026, 6, 30), "script": "x = 1;"}],
                                         "currency": corvane.Currency.USD, "discount_index": None})
    assert product.to_dict() == {"name": "script", "events": [EVENT], "currency": "USD", "discount_index": None,
                                 "result_variable": None, "models": []}
    assert ScriptedProduct.from_dict({"identifier": "abc", "events": [EVENT], "currency": "USD"}).name == "abc"


@pytest.mark.parametrize("name, text", [
    ("abc", 'ScriptedProduct(name="abc", events=1)'),
    ('a"b\\c', 'ScriptedProduct(name="a\\"b\\\\c", events=1)'),
    ("", 'ScriptedProduct(name="", events=1)'),
])
def test_repr(name, text):
    assert repr(ScriptedProduct.from_dict({"name": name, "events": [EVENT], "currency": "USD"})) == text


KEYS = "`identifier`, `name`, `events`, `currency`, `discount_index`, `result_variable`, `models`"


@pytest.mark.parametrize("obj, reason", [
    ({"name": "a", "identifier": "b", "events": [EVENT], "currency": "USD"}, "duplicate field `name`"),
    ({"identifier": "b", "name": "a", "events": [EVENT], "currency": "USD"}, "duplicate field `name`"),
    ({}, "missing field `events`"),
    ({"events": [EVENT]}, "missing field `currency`"),
    ({"Name": "p", "events": [EVENT], "currency": "USD"}, "unknown field `Name`, expected one of " + KEYS),
    ({"events": [EVENT], "currency": "USD", "models": None}, "unexpected type: 'None' is not an instance of 'Sequence'"),
    ({"name": None, "events": [EVENT], "currency": "USD"}, "unexpected type: 'None' is not an instance of 'str'"),
    ({"events": [EVENT, []], "currency": "USD"}, "unexpected type: 'list' object is not an instance of 'Mapping'"),
    ({"events": [{"date": "2026-06-30", "event_date": "2026-06-30", "code": "x"}], "currency": "USD"},
     "duplicate field `date`"),
    ({"events": [{"date": "2026-06-30", "code": "x", "script": "y"}], "currency": "USD"}, "duplicate field `code`"),
    ({"events": [{"code": "x"}], "currency": "USD"}, "missing field `date`"),
    ({"events": [{"date": "2026-06-30"}], "currency": "USD"}, "missing field `code`"),
    ({"events": [{"date": "2026-06-30", "code": "x", "when": 1}], "currency": "USD"},
     "unknown field `when`, expected one of `date`, `event_date`, `code`, `script`"),
    ({"events": [{"date": "2026/06/30", "code": "x"}], "currency": "USD"}, "Date parsing error: "),
    ({"events": [EVENT], "currency": "USD", 1: 2}, "dict keys must have type str"),
])
def test_read_refusals(obj, reason):
    with pytest.raises(CorvaneError) as info:
        ScriptedProduct.from_dict(obj)
    assert str(info.value).startswith("invalid scripted product: " + reason)


def test_build_checks_in_order():
    with pytest.raises(ValueError, match="^a script must contain at least one event$"):
        ScriptedProduct.from_dict({"events": [], "currency": "USD",
                                   "models": [{"market_index": "SOFR", "model": HULL_WHITE}] * 2})
    with pytest.raises(CorvaneError) as info:
        ScriptedProduct.from_dict({"events": [EVENT, {"date": "2026-07-31", "code": "x = = 1;"}], "currency": "USD"})
    assert str(info.value).startswith("parsing script event dated 2026-07-31: ")
    with pytest.raises(ValueError, match="^duplicate script model for 'SOFR'$"):
        ScriptedProduct.from_dict({"events": [EVENT], "currency": "USD",
                                   "models": [{"market_index": "SOFR", "model": HULL_WHITE}] * 2})


def test_json_file_refusals(tmp_path):
    path = tmp_path / "product.json"
    path.write_text('{"events": [{"date": "2026-06-30", "code": "x = 1;"}], "currency": "USD", "Name": "p"}')
    with pytest.raises(CorvaneError) as info:
        ScriptedProduct.from_json(str(path))
    assert str(info.value).startswith(f"invalid scripted product in '{path}': unknown field `Name`")
    path.write_text('["p1", [["2026-06-30", "x = 1;"]], "USD"]')
    assert ScriptedProduct.from_json(str(path)).to_dict()["events"] == [EVENT]
    path.write_text('{"events": [], "currency": "USD"}')
    with pytest.raises(ValueError, match="a script must contain at least one event"):
        ScriptedProduct.from_json(str(path))


def test_class_cannot_be_called():
    with pytest.raises(TypeError):
        ScriptedProduct()
