"""Every refusal and notice of an input names what it is about: a key a record does
not know (refused, or ignored with a warning naming the nearest field), a date that is
no date (the field and the text), a value nested too deep (the record and the depth),
a JSON file of the wrong shape (the file and the class)."""
import json
import re
import warnings

import pytest

from corvane import (CallScheduleEntry, CorvaneError, CsaTerms, CurveConfiguration, Date, EvaluationResults, FixingStore,
                     FxStore, PricerConfiguration, QuoteStore, Scenario, SimulationConfiguration, Swap, Trade,
                     XvaConfig, ZeroRateTermStructure)
from test_configurations_models import SIMULATION
from xva_data import CONFIG, CSA

CURVE = ZeroRateTermStructure("2025-01-02", ["2026-01-02"], [0.01]).to_dict()
ROW = {"payment_date": "2026-01-02", "type": "Fixed", "amount": 1.0, "currency": "USD"}

# (reader, record with one misspelt key, label, key, record, nearest field)
IGNORED = {
    "CsaTerms": (CsaTerms.from_dict, {**CSA, "variation_margins": True}, "csa terms", "variation_margins",
                 "CsaTerms", "variation_margin"),
    "QuoteStoreRecords": (QuoteStore.from_dict, {"reference_date": "2025-01-02", "quotes": [], "quote": []},
                          "quotes", "quote", "QuoteStoreRecords", "quotes"),
    "QuoteRecord": (QuoteStore.from_dict, {"reference_date": "2025-01-02",
                                           "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mdi": 0.04}]},
                    "quotes", "mdi", "QuoteRecord", "mid"),
    "FixingStore": (FixingStore.from_dict, {"values": {}, "value": {}}, "fixings", "value", "FixingStore", "values"),
    "FxRateRecord": (FxStore.from_dict, [{"base": "EUR", "quote": "USD", "rate": 1.1, "rates": 1.2}], "fx rates",
                     "rates", "FxRateRecord", "rate"),
    "Scenario": (Scenario.from_dict, {"target": "OIS", "shock": 0.1, "scenario_type": "Absolute", "shocks": 0.2},
                 "scenario", "shocks", "Scenario", "shock"),
    "ZeroRateCurveData": (ZeroRateTermStructure.from_dict, {**CURVE, "interpolater": "Linear"}, "zero-rate curve",
                          "interpolater", "ZeroRateCurveData", "interpolator"),
    "RateDefinition": (ZeroRateTermStructure.from_dict,
                       {**CURVE, "rate_definition": {**CURVE["rate_definition"], "compunding": "Simple"}},
                       "zero-rate curve", "compunding", "RateDefinition", "compounding"),
    "SimulationConfiguration": (SimulationConfiguration.from_dict, {**SIMULATION, "n_path": 9},
                                "simulation configuration", "n_path", "SimulationConfiguration", "n_paths"),
    "SimulationConfiguration list": (SimulationConfiguration.from_dict_list, [{**SIMULATION, "n_path": 9}],
                                     "simulation configuration", "n_path", "SimulationConfiguration", "n_paths"),
    "CashflowRow": (lambda rows: EvaluationResults("2025-01-02", "X", cashflows=rows), [{**ROW, "ammount": 2.0}],
                    "cashflows", "ammount", "CashflowRow", "amount"),
}


@pytest.mark.parametrize("name", IGNORED)
def test_an_ignored_key_is_heard(name):
    read, record, label, key, struct, nearest = IGNORED[name]
    with pytest.warns(UserWarning) as heard:
        read(record)
    assert [str(w.message) for w in heard] == [
        f"{label}: unknown field `{key}` of struct {struct} ignored; the nearest field is `{nearest}`"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            read(record)


def test_the_csa_a_misspelt_key_leaves_is_the_one_without_it(tmp_path):
    with pytest.warns(UserWarning):
        assert CsaTerms.from_dict({**CSA, "variation_margins": True}).variation_margin is False
    path = tmp_path / "csa.json"
    path.write_text(json.dumps({**CSA, "variation_margins": True}))
    with pytest.warns(UserWarning, match=rf"^csa terms in '{path}': unknown field `variation_margins` of struct "
                                         r"CsaTerms ignored; the nearest field is `variation_margin` at line 1 column"):
        CsaTerms.from_json(str(path))


# Keys that are no near miss of a field get no hint; any key is named as messages quote
# text (a NUL escaped, not cut there).
@pytest.mark.parametrize("key, shown", [
    ("zzzzzz", "zzzzzz"),
    ("ccy", "ccy"),
    ("mta", "mta"),
    ("MTA_amount", "MTA_amount"),
    ("desk\0note", "desk\\x00note"),
    (Date(2025, 1, 2), "2025-01-02"),
])
def test_a_key_far_from_every_field_is_named_whole_without_a_hint(key, shown):
    with pytest.warns(UserWarning) as heard:
        CsaTerms.from_dict({**CSA, key: 1})
    assert [str(w.message) for w in heard] == [f"csa terms: unknown field `{shown}` of struct CsaTerms ignored"]
    with pytest.warns(UserWarning) as heard:
        QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [], "refdate": "2025-01-02"})
    assert [str(w.message) for w in heard] == ["quotes: unknown field `refdate` of struct QuoteStoreRecords ignored"]


@pytest.mark.parametrize("record, label", [(CSA, "csa terms"), ({"reference_date": "2025-01-02", "quotes": []}, "quotes")])
def test_a_key_that_normalises_unhashable_is_refused_naming_it_and_the_record(record, label):
    read = CsaTerms.from_dict if label == "csa terms" else QuoteStore.from_dict
    with pytest.raises(TypeError) as refused:
        read({**record, ("a", Date(2025, 1, 2)): 1})
    assert str(refused.value) == (f"invalid {label}: unhashable type: 'list' "
                                  "(dict key ('a', Date('2025-01-02')))")


@pytest.mark.parametrize("read, record, label, key", [
    (CurveConfiguration.from_dict, {"market_index": "SOFR", "interpolater": "Linear"}, "curve configuration",
     "interpolater"),
    (XvaConfig.from_dict, {**CONFIG, "n_path": 9}, "xva config", "n_path"),
    (PricerConfiguration.from_dict, {"instrument_type": "Swap", "pricer": "DiscountedCashflow", "pricers": 1},
     "pricer configuration", "pricers"),
    (CallScheduleEntry.from_dict, {"start_date": "2028-01-06", "end_date": "2029-01-06", "strik": 101.0},
     "call schedule entry", "strik"),
])
def test_records_that_refuse_unknown_keys_still_do(read, record, label, key):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(CorvaneError, match=rf"^invalid {label}: unknown field `{key}`, expected "):
            read(record)


def swap(**fields):
    return Swap(**{"identifier": "S", "start_date": "2025-01-06", "maturity_date": "2030-01-06", "notional": 1e6,
                   "fixed_rate": 0.036, "currency": "USD", "market_index": "SOFR", **fields})


# (make with the bad text, field, message, lead): a constructor's refusal carries the note
# naming the parameter; a trade's constructor leads it with the trade and the argument, its
# form with the trade and the field; a record's names its field in the message.
DATES = [
    (lambda t: Trade(swap(), t), "trade_date", "input contains invalid characters", "Trade 'S', argument 'trade_date': "),
    (lambda t: Trade(swap(), "2025-01-02", settlement_date=t), "settlement_date", "input contains invalid characters",
     "Trade 'S', argument 'settlement_date': "),
    (lambda t: Trade.from_dict({**Trade(swap(), "2025-01-02").to_dict(), "settlement_date": t}), "settlement_date",
     "input contains invalid characters", "Trade 'S', field 'settlement_date': "),
    (lambda t: swap(start_date=t), "start_date", "input contains invalid characters",
     "Swap 'S', argument 'start_date': "),
    (lambda t: Swap.from_dict({**swap().to_dict(), "maturity_date": t}), "maturity_date",
     "input contains invalid characters", "Swap 'S', field 'maturity_date': "),
    (lambda t: CallScheduleEntry(start_date=t), "start_date", "input contains invalid characters", ""),
    (lambda t: ZeroRateTermStructure("2025-01-02", [t], [0.01]), "dates", "input contains invalid characters", ""),
    (lambda t: EvaluationResults(t, "X"), "evaluation_date", "input contains invalid characters", ""),
]
RECORD_DATES = [
    (lambda t: QuoteStore.from_dict({"reference_date": t, "quotes": []}), "reference_date"),
    (lambda t: ZeroRateTermStructure.from_dict({**CURVE, "dates": [t]}), "dates[0]"),
    (lambda t: CallScheduleEntry.from_dict({"start_date": t, "end_date": "2029-01-06"}), "start_date"),
]


@pytest.mark.parametrize("make, field, reason, lead", DATES)
@pytest.mark.parametrize("text", ["abc", "2025-1a-01"])
def test_a_constructor_names_the_date_field_and_its_text(make, field, reason, lead, text):
    with pytest.raises(CorvaneError) as refused:
        make(text)
    # A text that is no date of the form read says the form.
    assert str(refused.value) == f"{lead}Date parsing error: {reason} in '{text}' (YYYY-MM-DD)"
    assert refused.value.__notes__ == [f"while processing '{field}'"]


@pytest.mark.parametrize("make, field", RECORD_DATES)
@pytest.mark.parametrize("text, reason", [("abc", "input contains invalid characters"),
                                          ("2025-02-30", "input is out of range"),
                                          ("2025-01", "premature end of input")])
def test_a_record_names_the_date_field_and_its_text(make, field, text, reason):
    place = re.escape(field)
    form = "" if reason == "input is out of range" else r" \(YYYY-MM-DD\)"
    with pytest.raises(CorvaneError, match=rf": Date parsing error: {reason} in '{text}'{form} \(field `{place}`\)$"):
        make(text)


def nested(depth):
    value = {}
    for _ in range(depth):
        value = {"x": value}
    return value


@pytest.mark.parametrize("read, record, label", [
    (CsaTerms.from_dict, {**CSA, "notes": nested(1000)}, "csa terms"),
    (QuoteStore.from_dict, {"reference_date": "2025-01-02", "quotes": [nested(1000)]}, "quotes"),
    (CurveConfiguration.from_dict_list, [{"market_index": "SOFR", "quotes": [nested(1000)]}], "curve configuration"),
    (lambda rows: EvaluationResults("2025-01-02", "X", cashflows=rows), [nested(1000)], "cashflows"),
])
def test_deep_records_are_refused_naming_the_record_and_the_depth(read, record, label):
    with pytest.raises(CorvaneError, match=rf"^invalid {label}: dicts and lists nested more than 127 levels deep$"):
        read(record)


def test_a_record_nested_within_the_limit_is_read():
    with pytest.warns(UserWarning, match="unknown field `notes`"):
        assert CsaTerms.from_dict({**CSA, "notes": nested(120)}).recovery == 0.4


@pytest.mark.parametrize("text, found, what", [
    ("[" + "{}, " * 1000 + "{}]", "list", "array"),
    ('[{"identifier": "S"}]', "list", "array"),
    ('"S"', "str", "value of type str"),
    ("1", "int", "value of type int"),
    ("null", "NoneType", "value of type NoneType"),
])
def test_a_json_file_of_another_shape_is_refused_naming_file_and_class(tmp_path, text, found, what):
    path = tmp_path / "trades.json"
    path.write_text(text)
    with pytest.raises(TypeError) as refused:
        Swap.from_json(str(path))
    assert str(refused.value) == (f"'{found}' object is not an instance of 'dict': '{path}' holds a JSON {what}, "
                                  "and Swap.from_json reads one JSON object of Swap's constructor fields")
