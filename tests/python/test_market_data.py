"""The market-data classes QuoteStore, FixingStore, FxStore and Scenario, and the
loading of records from JSON files."""
import json
import math
import pickle

import pytest

import corvane
from corvane import CorvaneError, FixingStore, FxStore, MarketIndex, QuoteStore, Scenario, ScenarioType

QUOTES = {
    "reference_date": "2025-01-02",
    "quotes": [
        {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.04, "bid": 0.039, "ask": 0.041},
        {"identifier": "OIS_USD_SOFR_10Y", "mid": 0.035},
        {"identifier": "OIS_USD_SOFR_2Y", "mid": 0.1},
        {"identifier": "OIS_USD_SOFR_2Y", "mid": 0.038, "extra": object()},  # the later record wins
    ],
}


@pytest.fixture
def quotes():
    return QuoteStore.from_dict(QUOTES)


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return str(path)


# ---- QuoteStore --------------------------------------------------------------------

def test_quote_store_listing(quotes):
    assert len(quotes) == 3
    assert quotes.identifiers() == ["OIS_USD_SOFR_10Y", "OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y"]
    assert quotes.reference_date == corvane.Date(2025, 1, 2)
    assert repr(quotes) == "QuoteStore(reference_date='2025-01-02', quotes=3)"
    assert quotes.levels("OIS_USD_SOFR_10Y") == (0.035, None, None)
    assert quotes.levels("OIS_USD_SOFR_2Y") == (0.038, None, None)


@pytest.mark.parametrize("args, expected", [
    (("OIS_USD_SOFR_1Y",), 0.04),
    (("OIS_USD_SOFR_1Y", "BID"), 0.039),
    (("OIS_USD_SOFR_1Y", "Ask"), 0.041),
])
def test_quote_value(quotes, args, expected):
    assert quotes.value(*args) == expected


@pytest.mark.parametrize("args, message", [
    (("OIS_USD_SOFR_1Y", " bid"), "invalid quote level ' bid' (expected 'mid', 'bid', or 'ask')"),
    (("OIS_USD_SOFR_10Y", "ASK"), "quote 'OIS_USD_SOFR_10Y' has no ASK level"),
    (("NOPE", "nonsense"), "quote 'NOPE' was not found"),  # the identifier is checked first
])
def test_quote_value_refusals(quotes, args, message):
    with pytest.raises(CorvaneError) as info:
        quotes.value(*args)
    assert str(info.value) == message


def test_quote_store_arguments(quotes):
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'identifier'"):
        quotes.value()
    with pytest.raises(TypeError, match=r"takes from 1 to 2 positional arguments but 3 were given"):
        quotes.value("a", "mid", "x")
    with pytest.raises(TypeError) as info:
        quotes.value("OIS_USD_SOFR_1Y", corvane.Level.Bid)
    assert info.value.__notes__ == ["while processing 'level'"]


def test_a_large_quote_store_keeps_each_identifier_once_with_its_last_record():
    records = [{"identifier": f"OIS_USD_SOFR_{i % 300 + 1}M", "mid": i * 1e-4} for i in range(400)]
    store = QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": records})
    assert len(store) == 300
    assert [store.value(f"OIS_USD_SOFR_{i + 1}M") for i in range(300)] == \
        [(i + 300 if i < 100 else i) * 1e-4 for i in range(300)]
    assert "OIS_USD_SOFR_301M" not in store.identifiers()


def test_quote_store_refuses_an_identifier_the_grammar_refuses():
    with pytest.raises(CorvaneError, match="^Quote identifier 'X' at position 0 of the store does not parse: "
                                           "Invalid value error: "):
        QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [{"identifier": "X"}]})


@pytest.mark.parametrize("levels, message", [
    ({"mid": math.nan}, "mid must be finite, got NaN"),
    ({"mid": math.inf}, "mid must be finite, got inf"),
    ({"mid": 0.04, "bid": -math.inf}, "bid must be finite, got -inf"),
    ({"mid": 0.04, "ask": math.nan}, "ask must be finite, got NaN"),
])
def test_quote_store_keeps_levels_that_are_not_finite_and_a_context_refuses_them(levels, message):
    store = QuoteStore.from_dict({"reference_date": "2025-01-02",
                                  "quotes": [{"identifier": "OIS_USD_SOFR_1Y", **levels}]})
    kept = dict(zip(("mid", "bid", "ask"), store.levels("OIS_USD_SOFR_1Y")))
    assert {k: repr(kept[k]) for k in levels} == {k: repr(v) for k, v in levels.items()}
    with pytest.raises(CorvaneError) as info:
        corvane.PricingContext(store, []).initialize()
    assert str(info.value) == "Invalid value error: Quote OIS_USD_SOFR_1Y: " + message


SOFR_QUOTES = {"FixedRateDeposit_USD_SOFR_6M": 0.04,
               **{f"OIS_USD_SOFR_{t}": r for t, r in [("1Y", 0.0395), ("2Y", 0.037), ("5Y", 0.0355), ("10Y", 0.036)]}}
POINTS = {f"FxForward_EURUSD_{t}_AnchorForwardPoints": p for t, p in [("6M", 0.0085), ("1Y", 0.0148), ("2Y", 0.027),
                                                                        ("5Y", 0.06)]}
UNIT_OF_POINTS = "FX forward points are read in units of the FX rate (0.0085), not in pips (85)"
UNIT_OF_RATES = "rates and spreads are read as decimals (0.05 is 5 %, 0.001 is 10 bp)"


def build_curves(changes):
    quotes = {**SOFR_QUOTES, **POINTS, **changes}
    store = QuoteStore.from_dict({"reference_date": "2025-01-02",
                                  "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": list(SOFR_QUOTES)},
        {"market_index": {"Collateral": ["EUR", "USD"]}, "quotes": list(POINTS)}])
    with corvane.PricingContext(store, curves, fx=FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.1}])):
        pass


@pytest.mark.parametrize("changes, quote, unit", [
    ({"FixedRateDeposit_USD_SOFR_6M": 4.0}, "FixedRateDeposit_USD_SOFR_6M", UNIT_OF_RATES),
    ({"OIS_USD_SOFR_1Y": 3.0}, "OIS_USD_SOFR_1Y", UNIT_OF_RATES),
    ({k: v * 1e4 for k, v in POINTS.items()}, "FxForward_EURUSD_6M_AnchorForwardPoints", UNIT_OF_POINTS),
    # No curve fits at all: the solver names the quote it cannot meet.
    ({"OIS_USD_SOFR_2Y": 1e15}, "'OIS_USD_SOFR_2Y'", None),
])
def test_a_curve_no_market_could_produce_is_refused_naming_the_quote_and_its_unit(changes, quote, unit):
    with pytest.raises(CorvaneError) as info:
        build_curves(changes)
    message = str(info.value)
    assert f"quote {quote}" in message, message
    if unit:
        assert "% beyond +-100 %; " + unit in message, message
    build_curves({})  # the same market in its units builds


def test_empty_quote_store_dataframe():
    pd = pytest.importorskip("pandas")
    empty = QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": set()})
    frame = empty.to_dataframe()
    assert isinstance(frame, pd.DataFrame)
    assert list(frame.columns) == ["identifier", "mid", "bid", "ask"] and len(frame) == 0
    assert repr(empty) == "QuoteStore(reference_date='2025-01-02', quotes=0)"


def test_quote_store_dataframe_rows_follow_identifier_order(quotes):
    pytest.importorskip("pandas")
    frame = quotes.to_dataframe()
    assert list(frame["identifier"]) == quotes.identifiers()
    assert list(frame["mid"]) == [0.035, 0.04, 0.038]


# ---- FixingStore -------------------------------------------------------------------

def test_fixing_store_add_and_read():
    fixings = FixingStore()
    fixings.add("SOFR", "2025-01-03", 0.0431)
    fixings.add(corvane.MarketIndex.SOFR, corvane.Date(2025, 1, 2), 1)
    fixings.add("SOFR", "2025-01-03", 0.0432)
    assert fixings.fixing("SOFR", "2025-01-03") == 0.0432
    assert fixings.fixing("SOFR", "2025-01-02") == 1.0
    assert repr(fixings) == "FixingStore(...)" == repr(FixingStore())
    pytest.importorskip("pandas")
    frame = fixings.to_dataframe("SOFR")
    assert list(frame.columns) == ["date", "value"]
    assert list(frame["date"]) == ["2025-01-02", "2025-01-03"]


@pytest.mark.parametrize("call, message", [
    (lambda f: f.fixing("ESTR", "2025-01-02"), "Not found error: Index ESTR not found in fixings data."),
    (lambda f: f.fixing("SOFR", "2025-01-06"),
     "Not found error: Fixings of index SOFR for date 2025-01-06 not found in fixings data."),
    (lambda f: f.to_dataframe("ESTR"), "Not found error: Index ESTR not found in fixings data."),
])
def test_fixing_store_misses(call, message):
    fixings = FixingStore.from_dict({"values": {"SOFR": {}}})
    with pytest.raises(CorvaneError) as info:
        call(fixings)
    assert str(info.value) == message


def test_fixing_store_add_checks_the_value_first_and_keeps_the_store_on_failure():
    fixings = FixingStore()
    with pytest.raises(TypeError) as info:
        fixings.add(42, "2025-01-02", "high")
    assert info.value.__notes__ == ["while processing 'value'"]
    with pytest.raises(CorvaneError):
        fixings.add("SOFR", "not a date", 1.0)
    with pytest.raises(CorvaneError, match="Index SOFR not found"):
        fixings.fixing("SOFR", "2025-01-02")


def test_fixing_store_from_dict():
    fixings = FixingStore.from_dict({"values": {
        corvane.MarketIndex.ESTR: {corvane.Date(2025, 1, 3): 2, "2025-01-02": 1.5},
        "SOFR": {"2025-01-02": 0.1},
    }, "other": None})
    assert fixings.fixing("ESTR", "2025-01-03") == 2.0
    assert fixings.fixing("SOFR", "2025-01-02") == 0.1


@pytest.mark.parametrize("obj, reason", [
    ({}, "missing field `values`"),
    ({"values": {"SOFR": {"2025-13-01": 1.0}}}, "Date parsing error: "),
    ({"values": {"SOFR": {20250102: 1.0}}},
     "unexpected type: 'int' object is not an instance of 'str'"),
    ({"values": {"Equity": {}}}, "invalid type: unit variant, expected newtype variant"),
    # An index key that is no str fails as an index does, not with the str test.
    ({"values": {1: {}}}, "expected either a str or dict for enum"),
    ({"values": {None: {}}}, "expected either a str or dict for enum"),
    ({"values": {"SOFR": {"2025-01-02": "x"}}}, "TypeError: must be real number, not str"),
    # A printed index form with a malformed pair says what is wrong with it.
    ({"values": {"FX:EURXXX": {}}}, "Invalid value error: Invalid currency: 'XXX'"),
    ({"values": {"COLL:EUR": {}}}, "Invalid value error: Invalid collateral index: 'COLL:EUR'"),
])
def test_fixing_store_from_dict_refusals(obj, reason):
    with pytest.raises(CorvaneError) as info:
        FixingStore.from_dict(obj)
    assert str(info.value).startswith("invalid fixings: " + reason)


# Every index with data is keyed by the text it prints (str(index)).
EVERY_INDEX_KIND = [MarketIndex.SOFR, MarketIndex.EURIBOR6m, MarketIndex.VIX, MarketIndex.equity("XYZ"),
                    MarketIndex.equity(""), MarketIndex.credit("ACME Corp"), MarketIndex.fx_pair("EUR", "USD"),
                    MarketIndex.collateral("EUR", "USD"), MarketIndex.collateral("USD", "USD")]


@pytest.mark.parametrize("index", EVERY_INDEX_KIND, ids=str)
def test_every_printed_index_reads_back(index, tmp_path):
    assert MarketIndex.parse(str(index)) == index
    obj = {"values": {str(index): {"2025-01-02": 101.5, "2025-01-03": 102.0}}}
    store = FixingStore.from_dict(obj)
    assert store.fixing(index, "2025-01-03") == 102.0
    assert store.to_dict() == obj
    path = tmp_path / "fixings.json"
    path.write_text(json.dumps(store.to_dict()))
    assert FixingStore.from_json(str(path)).to_dict() == obj


def test_fixing_store_written_out_reads_back_the_same_store():
    store = FixingStore()
    for number, index in enumerate(EVERY_INDEX_KIND):
        store.add(index, "2025-01-02", float(number))
    store.add("SOFR", "2024-12-31", 0.043)
    again = FixingStore.from_dict(store.to_dict())
    assert again.to_dict() == store.to_dict()
    assert again.fixing("EQ:XYZ", "2025-01-02") == 3.0
    # Written in one order, the byte order of the index keys, whatever order they came in.
    assert list(again.to_dict()["values"]) == sorted(str(index) for index in EVERY_INDEX_KIND)
    backwards = FixingStore()
    for number, index in reversed(list(enumerate(EVERY_INDEX_KIND))):
        backwards.add(index, "2025-01-02", float(number))
    backwards.add("SOFR", "2024-12-31", 0.043)
    assert json.dumps(backwards.to_dict()) == json.dumps(store.to_dict())
    assert pickle.dumps(backwards) == pickle.dumps(store)


@pytest.mark.parametrize("index", EVERY_INDEX_KIND, ids=str)
def test_configurations_take_indices_in_their_printed_form(index):
    from_text = corvane.CurveConfiguration.from_dict({"market_index": str(index)})
    assert from_text.to_dict() == corvane.CurveConfiguration.from_dict({"market_index": index}).to_dict()
    assert corvane.CurveConfiguration.from_dict(from_text.to_dict()).to_dict() == from_text.to_dict()


def test_records_take_indices_in_their_printed_form():
    terms = corvane.CsaTerms("COLL:EUR/USD", "EUR", 0.01, 0.4, credit_index="CREDIT:ACME")
    assert terms.collateral_index == MarketIndex.collateral("EUR", "USD")
    assert terms.credit_index == MarketIndex.credit("ACME")


# ---- FxStore -----------------------------------------------------------------------

def test_fx_store_rates():
    fx = FxStore()
    fx.add("EUR", "USD", 1.1)
    fx.add(corvane.Currency.USD, "jpy", 150)
    assert fx.rate("EUR", "JPY") == pytest.approx(165.0)
    assert fx.rate("JPY", "EUR") == pytest.approx(1 / 165.0)
    assert fx.rate("USD", "EUR") == pytest.approx(1 / 1.1)
    assert FxStore().rate("USD", "USD") == 1.0
    fx.add("USD", "EUR", 0.9091)  # an inverse pair answers its own direction
    assert (fx.rate("USD", "EUR"), fx.rate("EUR", "USD")) == (0.9091, 1.1)
    fx.add("USD", "EUR", 0.8)  # kept, and refused by the context that takes the store
    assert (fx.rate("USD", "EUR"), fx.rate("EUR", "USD")) == (0.8, 1.1)
    with pytest.raises(CorvaneError, match=r"^Invalid value error: FX rates EUR/USD 1.1 and USD/EUR 0.8 contradict"):
        corvane.PricingContext(QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": []}), [],
                               fx=fx).initialize()
    assert repr(fx) == "FxStore(...)"


@pytest.mark.parametrize("call, error, message", [
    (lambda fx: fx.rate("EUR", "CHF"), CorvaneError, "Not found error: No exchange rate path between EUR and CHF"),
    (lambda fx: fx.rate(1, "CHF"), CorvaneError, "invalid currency: expected a currency enum or string, got int"),
    (lambda fx: fx.add("EUR", "XXX", 1.0), CorvaneError, "invalid Currency 'XXX' (expected one of: USD, EUR,"),
    (lambda fx: fx.add("EUR", "USD", "1.1"), TypeError, ""),
])
def test_fx_store_refusals(call, error, message):
    fx = FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.1}])
    with pytest.raises(error) as info:
        call(fx)
    assert str(info.value).startswith(message)


def test_fx_store_from_dict_forms():
    records = ({"base": "CLP", "quote": "USD", "rate": 0.00111},)
    assert FxStore.from_dict(records).rate("USD", "CLP") == pytest.approx(1 / 0.00111)
    assert FxStore.from_dict([]).rate("USD", "USD") == 1.0
    with pytest.raises(CorvaneError) as info:
        FxStore.from_dict(records[0])
    assert str(info.value) == "invalid fx rates: unexpected type: 'dict' object is not an instance of 'Sequence'"
    with pytest.raises(CorvaneError, match="^invalid fx rates: missing field `rate`$"):
        FxStore.from_dict([{"base": "CLP", "quote": "USD"}])
    assert FxStore.from_dict([{"base": "CLP", "quote": "USD", "rate": -1}]).rate("CLP", "USD") == -1


# ---- Scenario ----------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, text", [
    (("SOFR", 0.0001), {}, "Scenario(target='SOFR', shock=0.0001, scenario_type=Absolute)"),
    (("SOFR", 0.0001), {"scenario_type": None}, "Scenario(target='SOFR', shock=0.0001, scenario_type=Absolute)"),
    (("Swaption_USD", 0.10, "Relative"), {}, "Scenario(target='Swaption_USD', shock=0.1, scenario_type=Relative)"),
    (("X", 1), {}, "Scenario(target='X', shock=1, scenario_type=Absolute)"),
    (("X", 1e-10, "relative"), {}, "Scenario(target='X', shock=0.0000000001, scenario_type=Relative)"),
    (("X", 2.5e20, ScenarioType.Absolute), {}, "Scenario(target='X', shock=250000000000000000000, "
                                              "scenario_type=Absolute)"),
])
def test_scenario_construction(args, kwargs, text):
    scenario = Scenario(*args, **kwargs)
    assert repr(scenario) == text
    assert scenario.target == args[0]
    assert scenario.scenario_type in (ScenarioType.Absolute, ScenarioType.Relative)


@pytest.mark.parametrize("args, error, message", [
    (("X", 0.1, 1), CorvaneError, "invalid scenario type: expected a scenario type enum or string, got int"),
    (("X", 0.1, "up"), CorvaneError, "invalid ScenarioType 'up' (expected one of: Absolute, Relative)"),
    ((1, 0.1), TypeError, None),
])
def test_scenario_construction_refusals(args, error, message):
    with pytest.raises(error) as info:
        Scenario(*args)
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("obj, outcome", [
    ({"target": "SOFR", "shock": 0.0001, "scenario_type": ScenarioType.Relative, "x": object()},
     "Scenario(target='SOFR', shock=0.0001, scenario_type=Relative)"),
    ({"target": "SOFR", "shock": 0.0001}, "invalid scenario: missing field `scenario_type`"),
    ({"target": "SOFR", "shock": 0.0001, "scenario_type": None},
     "invalid scenario: expected either a str or dict for enum (field `scenario_type`)"),
    ({"target": "SOFR", "shock": 1, "scenario_type": {"Absolute": None}},
     "Scenario(target='SOFR', shock=1, scenario_type=Absolute)"),
])
def test_scenario_from_dict(obj, outcome):
    try:
        assert repr(Scenario.from_dict(obj)) == outcome
    except CorvaneError as error:
        assert str(error) == outcome


# ---- JSON files --------------------------------------------------------------------

def test_stores_load_from_json_files(tmp_path):
    text = json.dumps({"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 0.04}]})
    quotes = QuoteStore.from_json(write(tmp_path, "q.json", text))
    assert quotes.value("OIS_USD_SOFR_1Y") == 0.04
    fixings = FixingStore.from_json(write(tmp_path, "f.json", '{"values": {"SOFR": {"2025-01-02": 0.1}}}\n\t '))
    assert fixings.fixing("SOFR", "2025-01-02") == 0.1
    fx = FxStore.from_json(write(tmp_path, "x.json", '[{"base": "CLP", "quote": "USD", "rate": 0.00111}]'))
    assert fx.rate("CLP", "USD") == 0.00111


@pytest.mark.parametrize("load, label", [
    (QuoteStore.from_json, "quotes"),
    (FixingStore.from_json, "fixings"),
    (FxStore.from_json, "fx rates"),
    (corvane.CurveConfiguration.from_json, "curve configuration"),
    (corvane.ZeroRateTermStructure.from_json, "zero-rate curve"),
])
def test_file_failures(tmp_path, load, label):
    missing = str(tmp_path / "missing.json")
    with pytest.raises(CorvaneError) as info:
        load(missing)
    assert str(info.value) == f"cannot read {label} file '{missing}': No such file or directory (os error 2)"
    with pytest.raises(CorvaneError) as info:
        load(str(tmp_path))
    assert str(info.value) == f"cannot read {label} file '{tmp_path}': Is a directory (os error 21)"
    bad = write(tmp_path, "bad.json", b"\xff\xfe")
    with pytest.raises(CorvaneError) as info:
        load(bad)
    assert str(info.value) == (f"cannot read {label} file '{bad}': stream did not contain valid UTF-8 at line 1 "
                               "column 1")
    for text in ["", "  \n", "\ufeff[]", "[] []", "{} x"]:
        path = write(tmp_path, "doc.json", text)
        with pytest.raises(CorvaneError) as info:
            load(path)
        assert str(info.value).startswith(f"invalid {label} in '{path}': ")
    with pytest.raises(CorvaneError) as info:
        load(tmp_path / "missing.json")
    assert str(info.value) == f"cannot read {label} file '{missing}': No such file or directory (os error 2)"


@pytest.mark.parametrize("text", ['{"base": "CLP", "quote": "USD", "rate": 1.0}',
                                  '{"rates": [{"base": "CLP", "quote": "USD", "rate": 1.0}]}'])
def test_fx_store_file_needs_a_top_level_array(tmp_path, text):
    path = write(tmp_path, "x.json", text)
    with pytest.raises(CorvaneError, match=rf"^invalid fx rates in '{path}': invalid type: map, expected a sequence"):
        FxStore.from_json(path)


def test_json_errors_carry_their_position(tmp_path):
    path = write(tmp_path, "q.json", '{\n  "reference_date": "2025-01-02",\n  "quotes": [{"mid": 1}]\n}')
    with pytest.raises(CorvaneError) as info:
        QuoteStore.from_json(path)
    assert str(info.value) == f"invalid quotes in '{path}': missing field `identifier` at line 3 column 23"
