"""Generated inputs for the text and record readers: whatever they are given, the readers
answer or refuse with one of the module's ordinary exceptions, never an internal fault,
a RecursionError or a crash. A few hundred examples each keeps every test to seconds."""

import json
import string

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import corvane
from corvane import Calendar, CorvaneError, Date, MarketIndex, Period, QuoteStore

ORDINARY = (CorvaneError, TypeError, ValueError, OverflowError)
QUICK = settings(max_examples=300, deadline=None,
                 suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])
# Every record class in one test: the class is drawn with the input.
ALL_CLASSES = settings(QUICK, max_examples=400)


def refused_or_read(call, *args):
    try:
        call(*args)
    except ORDINARY:
        pass


# ---- JSON records -----------------------------------------------------------------

JSON_CLASSES = [getattr(corvane, name) for name in corvane.__all__ if hasattr(getattr(corvane, name), "from_json")]
DICT_READERS = [getattr(cls, method) for cls in (getattr(corvane, name) for name in corvane.__all__)
                for method in ("from_dict", "from_dict_list") if hasattr(cls, method)]

# Keys and texts the records use, so that generated documents get past the first field.
WORDS = ["market_index", "quotes", "reference_date", "identifier", "mid", "bid", "ask", "day_counter",
         "interpolator", "SOFR", "ESTR", "Other", "Equity", "USD", "EUR", "2025-01-02", "5Y", "Actual360",
         "instrument_type", "pricer", "models", "model", "HullWhite", "alpha", "n_paths", "seed", "notional",
         "start_date", "maturity_date", "fixed_rate", "currency", "CleanPrice", "rates", "fixings", "events"]
scalars = (st.none() | st.booleans() | st.integers(min_value=-2**70, max_value=2**70)
           | st.floats(allow_nan=True, allow_infinity=True) | st.sampled_from(WORDS) | st.text(max_size=8))
json_values = st.recursive(
    scalars,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.sampled_from(WORDS) | st.text(max_size=6),
                                                                inner, max_size=4),
    max_leaves=24)


def json_text(value):
    return json.dumps(value, allow_nan=True)


# Texts that are JSON-like but broken: a document with bytes cut, doubled or replaced.
@st.composite
def mangled_json(draw):
    text = json_text(draw(json_values))
    if not text:
        return text
    at = draw(st.integers(min_value=0, max_value=len(text) - 1))
    edit = draw(st.sampled_from(["cut", "insert", "replace"]))
    piece = draw(st.sampled_from(list("[]{}\",:\\ 0-e.") + ["null", "tru", "\\u12", "\ud800"]))
    if edit == "cut":
        return text[:at]
    if edit == "insert":
        return text[:at] + piece + text[at:]
    return text[:at] + piece + text[at + 1:]


@pytest.fixture(scope="module")
def document_path(tmp_path_factory):
    return tmp_path_factory.mktemp("json") / "document.json"


@ALL_CLASSES
@given(cls=st.sampled_from(JSON_CLASSES), text=st.one_of(json_values.map(json_text), mangled_json(),
                                                         st.text(max_size=40)))
def test_json_files_of_every_record_class(document_path, cls, text):
    path = document_path
    path.write_text(text, encoding="utf-8", errors="surrogatepass")
    refused_or_read(cls.from_json, str(path))


@ALL_CLASSES
@given(read=st.sampled_from(DICT_READERS), value=json_values)
def test_python_data_for_every_record_reader(read, value):
    refused_or_read(read, value)


# ---- quote identifiers ---------------------------------------------------------------

IDENTIFIER_WORDS = ["OIS", "Swap", "FixedRateDeposit", "Swaption", "USD", "EUR", "SOFR", "TermSOFR3m", "ESTR",
                    "1W", "3M", "5Y", "10Y", "1Y6M", "0Y", "ATM", "Normal", "Black", "0.01", "-1", "nan", ""]


@QUICK
@given(identifier=st.one_of(st.lists(st.sampled_from(IDENTIFIER_WORDS), max_size=8).map("_".join),
                            st.text(max_size=30)))
def test_quote_identifiers(identifier):
    refused_or_read(QuoteStore.from_dict,
                    {"reference_date": "2025-01-02", "quotes": [{"identifier": identifier, "mid": 0.01}]})


# ---- dates, periods, calendars and indices ---------------------------------------------

SPECIFIERS = ["%" + letter for letter in "aAbBcCdDeFgGhHjmMnptuUVwWxXyYzZ%q"] + ["%Ey", "%Od", "%E", "%", "%-d"]
date_formats = st.lists(st.sampled_from(SPECIFIERS) | st.sampled_from(list("-/ .:T")), max_size=6).map("".join)
date_texts = st.one_of(st.text(alphabet=string.digits + "-+/ :.WTMonTueDecJan", max_size=24), st.text(max_size=12))


@QUICK
@given(text=date_texts, fmt=date_formats)
def test_date_parse(text, fmt):
    refused_or_read(Date.parse, text, fmt)


@QUICK
@given(days=st.integers(min_value=-96_000_000, max_value=95_000_000), fmt=date_formats)
def test_date_to_str(days, fmt):
    try:
        date = Date(1970, 1, 1) + days
    except corvane.InternalFault:  # beyond the supported range the arithmetic is one by design
        return
    refused_or_read(date.to_str, fmt)


@QUICK
@given(text=st.one_of(st.lists(st.sampled_from(["1", "12", "-3", "2147483648", "D", "W", "M", "Y", "y", " "]),
                               max_size=6).map("".join), st.text(max_size=12)))
def test_period_parse(text):
    refused_or_read(Period.parse, text)


CALENDAR_WORDS = ["NullCalendar", "WeekendsOnly", "TARGET", "UnitedStates", "UnitedKingdom", "Brazil", "Chile",
                  "Japan", "Sofr", "Settlement", "JointCalendar", "JoinHolidays", "JoinBusinessDays", "(", ")", ","]


@QUICK
@given(name=st.one_of(st.lists(st.sampled_from(CALENDAR_WORDS), max_size=10).map("".join), st.text(max_size=20)))
def test_calendar_names(name):
    refused_or_read(Calendar, name)


INDEX_WORDS = ["SOFR", "sofr", "TermSOFR3m", "FX:", "USD", "EUR", "Equity", "Other", "Credit", "Collateral", ":",
               "(", ")", "_"]


@QUICK
@given(name=st.one_of(st.lists(st.sampled_from(INDEX_WORDS), max_size=6).map("".join), st.text(max_size=16)),
       value=json_values)
def test_market_index_names_and_records(name, value):
    refused_or_read(MarketIndex.parse, name)
    refused_or_read(corvane.CurveConfiguration.from_dict, {"market_index": {name: value}, "quotes": []})
