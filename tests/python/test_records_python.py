"""Reading records from plain Python data: which objects stand for records, lists,
texts, numbers and enumeration values, and the messages of every refusal."""
import collections.abc
import dataclasses
import datetime
import math

import pytest

import corvane
from corvane import CorvaneError, CurveConfiguration, CreditCurveConfiguration, QuoteStore

ALL_INDICES = ("`SOFR`, `SOFRCompounded`, `TermSOFR1m`, `TermSOFR3m`, `TermSOFR6m`, `TermSOFR12m`, `ESTR`, "
               "`EURIBOR1m`, `EURIBOR3m`, `EURIBOR6m`, `EURIBOR12m`, `SONIA`, `TONAR`, `TIBOR3m`, `TIBOR6m`, "
               "`SARON`, `CORRA`, `AONIA`, `NZONIA`, `NOWA`, `SWESTR`, `ICP`, `VIX`, `Equity`, `FxPair`, "
               "`Collateral`, `Credit`, `Other`")
CURVE_KEYS = "one of `market_index`, `day_counter`, `interpolator`, `enable_extrapolation`, `quotes`"


def curve_error(obj):
    with pytest.raises(CorvaneError) as info:
        CurveConfiguration.from_dict(obj)
    message = str(info.value)
    assert message.startswith("invalid curve configuration: ")
    return message[len("invalid curve configuration: "):]


def quotes_error(obj):
    with pytest.raises(CorvaneError) as info:
        QuoteStore.from_dict(obj)
    message = str(info.value)
    assert message.startswith("invalid quotes: ")
    return message[len("invalid quotes: "):]


def market_index_of(value):
    return CurveConfiguration.from_dict({"market_index": value}).to_dict()["market_index"]


def store(*quotes, reference_date="2025-01-02"):
    return {"reference_date": reference_date, "quotes": list(quotes)}


class UserMapping(collections.abc.Mapping):
    """A mapping that is not a dict, optionally repeating a key in its key list."""

    def __init__(self, pairs):
        self.pairs = pairs

    def __getitem__(self, key):
        return dict(self.pairs)[key]

    def __iter__(self):
        return iter([k for k, _ in self.pairs])

    def __len__(self):
        return len(self.pairs)

    def keys(self):
        return [k for k, _ in self.pairs]

    def values(self):
        return [v for _, v in self.pairs]


class UserSequence(collections.abc.Sequence):
    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)


@dataclasses.dataclass
class Quote:
    identifier: str
    mid: float = None


@pytest.mark.parametrize("obj, reason", [
    ({}, "missing field `market_index`"),
    ({"market_index": "SOFR", "Quotes": []}, f"unknown field `Quotes`, expected {CURVE_KEYS}"),
    ({1: "SOFR"}, "dict keys must have type str"),
    ({"market_index": "SOFR", "day_counter": "Actual42"},
     "unknown variant `Actual42`, expected one of `Actual360`, `Actual365`, `Thirty360`, `Thirty360US`, "
     "`ActualActual`, `Business252` (field `day_counter`)"),
    # A failing value is reported before a missing field.
    ({"quotes": 5}, "unexpected type: 'int' object is not an instance of 'Sequence' (field `quotes`)"),
    ({"market_index": "SOFR", "quotes": None},
     "unexpected type: 'None' is not an instance of 'Sequence' (field `quotes`)"),
    ({"market_index": "SOFR", "quotes": [1]},
     "unexpected type: 'int' object is not an instance of 'str' (field `quotes[0]`)"),
    (None, "unexpected type: 'None' is not an instance of 'Mapping'"),
    ([("market_index", "SOFR")], "unexpected type: 'list' object is not an instance of 'Mapping'"),
    (UserMapping([("market_index", "SOFR"), ("market_index", "ESTR")]), "duplicate field `market_index`"),
])
def test_record_refusals(obj, reason):
    assert curve_error(obj) == reason


def test_unknown_keys_are_skipped_unread_where_the_record_skips_them():
    credit = {"market_index": "SOFR", "currency": "USD", "discount_index": "SOFR", "recovery": 0,
              "anything": object()}
    assert CreditCurveConfiguration.from_dict(credit).to_dict()["recovery"] == 0.0
    # A key that is not text fails even where the record would skip it.
    with pytest.raises(CorvaneError, match="^invalid credit curve configuration: dict keys must have type str$"):
        CreditCurveConfiguration.from_dict({**credit, 2: "x"})


@pytest.mark.parametrize("quotes, expected", [
    (["a", "b"], ["a", "b"]),
    (("a", "b"), ["a", "b"]),
    ("ab", ["a", "b"]),  # a str is a sequence of one-character strings
    (UserSequence(["a"]), ["a"]),
    (frozenset(["a"]), ["a"]),
    (range(0), []),
])
def test_list_forms(quotes, expected):
    assert CurveConfiguration.from_dict({"market_index": "SOFR", "quotes": quotes}).to_dict()["quotes"] == expected


@pytest.mark.parametrize("value", [True, False])
def test_bool_fields_read_a_truth_value(value):
    record = {"market_index": "SOFR", "enable_extrapolation": value}
    assert CurveConfiguration.from_dict(record).to_dict()["enable_extrapolation"] is value


# A switch is True or False, as the JSON readers and the constructors take it: any
# other object is refused, not read by its truth.
@pytest.mark.parametrize("value, found", [
    (None, "'None' is not"), (0, "'int' object is not"), ("false", "'str' object is not"), ([0], "'list' object is not"),
])
def test_bool_fields_refuse_other_objects(value, found):
    with pytest.raises(CorvaneError, match=rf"^invalid curve configuration: unexpected type: {found} an instance of "
                                           r"'bool' \(field `enable_extrapolation`\)$"):
        CurveConfiguration.from_dict({"market_index": "SOFR", "enable_extrapolation": value})


@pytest.mark.parametrize("mid, expected", [(1, 1.0), (0.5, 0.5), (None, None)])
def test_float_fields_take_python_float_conversion(mid, expected):
    levels = QuoteStore.from_dict(store({"identifier": "OIS_USD_SOFR_1Y", "mid": mid})).levels("OIS_USD_SOFR_1Y")
    assert levels == (expected, None, None)


@pytest.mark.parametrize("mid, reason", [
    ("1.5", "TypeError: must be real number, not str (field `quotes[0].mid`)"),
    (10 ** 400, "OverflowError: int too large to convert to float (field `quotes[0].mid`)"),
    # A truth value is no rate, though Python's float conversion takes it.
    (True, "unexpected type: 'bool' object is not an instance of 'float' (field `quotes[0].mid`)"),
])
def test_float_conversion_failures_carry_the_exception(mid, reason):
    assert quotes_error(store({"identifier": "OIS_USD_SOFR_1Y", "mid": mid})) == reason


@pytest.mark.parametrize("date, reason", [
    (datetime.date(2025, 1, 2), "unexpected type: 'date' object is not an instance of 'str'"),
    (20250102, "unexpected type: 'int' object is not an instance of 'str'"),
    ("2025-01", "Date parsing error: "),
])
def test_date_fields_take_text_only(date, reason):
    assert quotes_error(store(reference_date=date)).startswith(reason)


def test_module_objects_inside_dicts_and_lists_are_normalised():
    obj = {"reference_date": corvane.Date(2025, 1, 2), "quotes": ({"identifier": "OIS_USD_SOFR_1Y", "mid": 1.0},)}
    assert QuoteStore.from_dict(obj).reference_date == corvane.Date(2025, 1, 2)
    # Module objects after plain entries and items: what comes before them is read as well.
    later = {"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 1.0},
                                                        {"identifier": "OIS_USD_SOFR_2Y", "mid": 2.0,
                                                         "note": corvane.Currency.USD}]}
    read = QuoteStore.from_dict(later)
    assert [read.levels(n)[0] for n in read.identifiers()] == [1.0, 2.0]
    assert later["quotes"][1]["note"] is corvane.Currency.USD
    record = {"market_index": corvane.MarketIndex.equity("ACME"), "day_counter": corvane.DayCounter.Actual365}
    assert CurveConfiguration.from_dict(record).to_dict()["day_counter"] == "Actual365"


def test_dataclass_instances_are_read_by_their_fields():
    records = QuoteStore.from_dict(store(Quote("OIS_USD_SOFR_1Y", 0.04), Quote("OIS_USD_SOFR_2Y")))
    assert records.levels("OIS_USD_SOFR_1Y") == (0.04, None, None)
    assert records.levels("OIS_USD_SOFR_2Y") == (None, None, None)

    @dataclasses.dataclass
    class Curve:
        market_index: object
        day_counter: object

    # The normalisation does not enter dataclass instances: module objects there are refused.
    assert curve_error(Curve("SOFR", corvane.DayCounter.Actual365)) == ("expected either a str or dict for enum "
                                                                        "(field `day_counter`)")
    assert curve_error(Curve) == "unexpected type: 'mappingproxy' object is not an instance of 'dict'"
    missing = Quote("OIS_USD_SOFR_1Y")
    del missing.mid
    assert quotes_error(store(missing)) == "KeyError: 'mid'"

    @dataclasses.dataclass
    class Slotted:
        __slots__ = ("identifier",)
        identifier: str

    assert quotes_error(store(Slotted("X"))).startswith("AttributeError: ")


@pytest.mark.parametrize("value, expected", [
    ("SOFR", "SOFR"),
    ({"SOFR": None}, "SOFR"),
    ({"SOFR": 42}, "SOFR"),  # the content of a variant without data is not looked at
    ({"Equity": "ABC"}, {"Equity": "ABC"}),
    ({"FxPair": {"base": "EUR", "quote": "USD", "note": 1}}, {"FxPair": {"base": "EUR", "quote": "USD"}}),
    ({"Collateral": ["USD", "EUR"]}, {"Collateral": ("USD", "EUR")}),
    ({"Collateral": ("USD", {"EUR": None})}, {"Collateral": ("USD", "EUR")}),
    (corvane.MarketIndex.collateral("USD", "EUR"), {"Collateral": ("USD", "EUR")}),
])
def test_market_index_forms(value, expected):
    assert market_index_of(value) == expected


@pytest.mark.parametrize("value, reason", [
    ("Sofr", f"unknown variant `Sofr`, expected one of {ALL_INDICES}"),
    ("ESTR ", f"unknown variant `ESTR `, expected one of {ALL_INDICES}"),
    ({}, "expected tagged enum dict to have exactly 1 key"),
    ({"SOFR": None, "ESTR": None}, "expected tagged enum dict to have exactly 1 key"),
    ({1: "SOFR"}, "dict keys must have type str"),
    (3, "expected either a str or dict for enum"),
    (["SOFR"], "expected either a str or dict for enum"),
    ("Equity", "invalid type: unit variant, expected newtype variant"),
    ("Collateral", "invalid type: unit variant, expected tuple variant"),
    ({"Equity": 5}, "unexpected type: 'int' object is not an instance of 'str'"),
    ({"Collateral": ["USD"]}, "expected sequence of length 2, got 1"),
    ({"Collateral": "USDEUR"}, "expected sequence of length 2, got 6"),
    ({"Collateral": {"USD", "EUR"}}, "unexpected type: 'set' object is not an instance of 'Sequence'"),
    ({"FxPair": {"base": "USD"}}, "missing field `quote`"),
])
def test_market_index_refusals(value, reason):
    # A value its reader refuses names the field it sits in; a record's own refusals do not.
    refused_value = reason.startswith(("expected tagged", "expected either", "unexpected type", "expected sequence",
                                       "unknown variant"))
    # A variant's content is named under the variant's name.
    field = "market_index." + str(next(iter(value))) if isinstance(value, dict) and len(value) == 1 else "market_index"
    assert curve_error({"market_index": value}) == reason + (f" (field `{field}`)" if refused_value else "")


def test_python_exceptions_raised_while_reading_carry_their_type():
    class Broken(collections.abc.Mapping):
        def __getitem__(self, key):
            raise KeyError(key)

        def __iter__(self):
            return iter(())

        def __len__(self):
            return 1

        def keys(self):
            raise ValueError("no keys today")

    assert curve_error(Broken()) == "ValueError: no keys today"


# ---- the JSON-value route of from_dict_list --------------------------------------

def dict_list_error(obj):
    with pytest.raises(CorvaneError) as info:
        CurveConfiguration.from_dict_list(obj)
    message = str(info.value)
    assert message.startswith("invalid curve configuration: ")
    return message[len("invalid curve configuration: "):]


@pytest.mark.parametrize("obj, reason", [
    (b"SOFR", "invalid type: byte array, expected any valid JSON value"),
    (bytearray(b"x"), "unexpected type: 'bytearray' object is not an instance of 'bytes'"),
    (2 ** 64, "JSON number out of range"),
    (object(), "unsupported type object"),
    ({1: "SOFR"}, "unexpected type: 'int' object is not an instance of 'str'"),
    ("SOFR", "invalid type: string \"SOFR\", expected struct CurveConfiguration"),
    ([{"market_index": "SOFR"}, {"market_index": "SOFR", "x": 1}], f"unknown field `x`, expected {CURVE_KEYS}"),
    ({"curve_specs": {"market_index": "SOFR"}}, f"unknown field `curve_specs`, expected {CURVE_KEYS}"),
    ({"market_index": "SOFR", "enable_extrapolation": math.nan},
     "invalid type: floating point `NaN`, expected a boolean (field `enable_extrapolation`)"),
])
def test_dict_list_refusals(obj, reason):
    assert dict_list_error(obj) == reason


def test_deeply_nested_data_is_refused_without_exhausting_the_stack():
    deep = UserSequence([])
    for _ in range(100_000):
        deep = UserSequence([deep])
    # The field is named by its path, cut as a long text is.
    assert dict_list_error(deep) == "recursion limit exceeded (field `" + "[0]" * 127 + "`)"
