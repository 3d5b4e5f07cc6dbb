import collections
import collections.abc
import datetime
from types import SimpleNamespace

import pytest

import corvane
from corvane import (BusinessDayConvention, Calendar, CorvaneError, CreditCurveConfiguration, Currency,
                     CurveConfiguration, Date, DayCounter, FixingStore, Frequency, MarketIndex, Period, Side,
                     SwaptionType, TimeUnit)

PARSE_ERROR = "Date parsing error: "
DATE_REFUSAL = "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got "
INDEX_REFUSAL = "invalid market index: expected a MarketIndex, string, or native tagged dict, got "
INDEX_NAMES = ("`SOFR`, `SOFRCompounded`, `TermSOFR1m`, `TermSOFR3m`, `TermSOFR6m`, `TermSOFR12m`, `ESTR`, "
               "`EURIBOR1m`, `EURIBOR3m`, `EURIBOR6m`, `EURIBOR12m`, `SONIA`, `TONAR`, `TIBOR3m`, `TIBOR6m`, "
               "`SARON`, `CORRA`, `AONIA`, `NZONIA`, `NOWA`, `SWESTR`, `ICP`, `VIX`, `Equity`, `FxPair`, "
               "`Collateral`, `Credit`, `Other`")


def as_date(value):
    """The date converter's result: a null calendar adjusts nothing."""
    return Calendar("NullCalendar").adjust(value)


class DateSubclass(datetime.date):
    pass


@pytest.mark.parametrize("value", [
    "2025-11-11",
    datetime.date(2025, 11, 11),
    datetime.datetime(2025, 11, 11, 23, 59),
    DateSubclass(2025, 11, 11),
    Date(2025, 11, 11),
    SimpleNamespace(year=2025, month=11, day=11),
])
def test_date_forms(value):
    assert as_date(value) == Date(2025, 11, 11)


@pytest.mark.parametrize("text", ["1000-01-01", "9999-12-31", "2024-02-29", "0999-12-31", "2025-12-31"])
def test_iso_texts_read_as_their_dates(text):
    year, month, day = map(int, text.split("-"))
    assert as_date(text) == Date(year, month, day)


@pytest.mark.parametrize("value, message", [
    ("2025-02-30", PARSE_ERROR + "input is out of range in '2025-02-30'"),
    ("2025-13-01", PARSE_ERROR + "input is out of range in '2025-13-01'"),
    ("2025-00-10", PARSE_ERROR + "input is out of range in '2025-00-10'"),
    ("2025-04-31", PARSE_ERROR + "input is out of range in '2025-04-31'"),
    ("2025-1a-01", PARSE_ERROR + "input contains invalid characters in '2025-1a-01' (YYYY-MM-DD)"),
    ("11/11/2025", PARSE_ERROR + "input contains invalid characters in '11/11/2025' (YYYY-MM-DD)"),
    ("2025-11-11T00:00", PARSE_ERROR + "trailing input in '2025-11-11T00:00' (YYYY-MM-DD)"),
    ("", PARSE_ERROR + "premature end of input in '' (YYYY-MM-DD)"),
    (SimpleNamespace(year=2025, month=2, day=29), PARSE_ERROR + "input is out of range in '2025-02-29'"),
    (SimpleNamespace(year=2025, month=13, day=1), PARSE_ERROR + "input is out of range in '2025-13-01'"),
    (20251111, DATE_REFUSAL + "int"),
    (None, DATE_REFUSAL + "NoneType"),
    (b"2025-11-11", DATE_REFUSAL + "bytes"),
    (SimpleNamespace(year=2025, month=2), DATE_REFUSAL + "SimpleNamespace"),
    (SimpleNamespace(year=2025, month=2, day=1.0), DATE_REFUSAL + "SimpleNamespace"),
    (SimpleNamespace(year=2025, month=-2, day=1), DATE_REFUSAL + "SimpleNamespace"),
    (SimpleNamespace(year=2**31, month=1, day=1), DATE_REFUSAL + "SimpleNamespace"),
])
def test_refusal_of_texts(value, message):
    with pytest.raises(CorvaneError) as info:
        as_date(value)
    assert str(info.value) == message
    assert not hasattr(info.value, "__notes__")
    assert info.value.__cause__ is None and info.value.__context__ is None


def test_date_attribute_errors_are_replaced_by_the_refusal():
    class Broken:
        year = 2025
        month = 1

        @property
        def day(self):
            raise ValueError("no day")

    with pytest.raises(CorvaneError, match=r"got Broken$"):
        as_date(Broken())


@pytest.mark.parametrize("date, convention, expected", [
    (Date(2025, 11, 1), "Following", Date(2025, 11, 3)),
    (Date(2025, 11, 1), "modifiedfollowing", Date(2025, 11, 3)),
    (Date(2025, 11, 1), "Preceding", Date(2025, 10, 31)),
    (Date(2025, 11, 1), BusinessDayConvention.ModifiedPreceding, Date(2025, 11, 3)),
    (Date(2025, 11, 1), "Unadjusted", Date(2025, 11, 1)),
    (Date(2025, 11, 15), "HalfMonthModifiedFollowing", Date(2025, 11, 14)),
    (Date(2025, 11, 15), BusinessDayConvention.ModifiedFollowing, Date(2025, 11, 17)),
    (Date(2025, 11, 29), "HALFMONTHMODIFIEDFOLLOWING", Date(2025, 11, 28)),
    (Date(2025, 11, 29), "Nearest", Date(2025, 11, 28)),
    (Date(2025, 11, 30), "Nearest", Date(2025, 12, 1)),
])
def test_business_day_conventions_reach_their_native_values(date, convention, expected):
    assert Calendar("TARGET").adjust(date, convention) == expected


@pytest.mark.parametrize("value, message", [
    ("Sideways", "invalid BusinessDayConvention 'Sideways' (expected one of: Following, ModifiedFollowing, "
                 "HalfMonthModifiedFollowing, Preceding, ModifiedPreceding, Unadjusted, Nearest)"),
    (" Following", "invalid BusinessDayConvention ' Following' (expected one of: Following, ModifiedFollowing, "
                   "HalfMonthModifiedFollowing, Preceding, ModifiedPreceding, Unadjusted, Nearest)"),
    (Frequency.Annual, "invalid business day convention: expected a business day convention enum or string, "
                       "got Frequency"),
    (0, "invalid business day convention: expected a business day convention enum or string, got int"),
])
def test_enumeration_refusals(value, message):
    with pytest.raises(CorvaneError) as info:
        Calendar("TARGET").adjust("2025-11-01", value)
    assert str(info.value) == message
    assert not hasattr(info.value, "__notes__")


@pytest.mark.parametrize("form, index", [
    ("SOFR", MarketIndex.SOFR),
    ("EURIBOR3m", MarketIndex.EURIBOR3m),
    (MarketIndex.VIX, MarketIndex.VIX),
    ({"SOFR": None}, MarketIndex.SOFR),
    ({"Equity": "SPX"}, MarketIndex.equity("SPX")),
    ({"Credit": "ACME"}, MarketIndex.credit("ACME")),
    ({"Other": ""}, MarketIndex.other("")),
    ({"FxPair": {"base": "EUR", "quote": "USD"}}, MarketIndex.fx_pair("EUR", "USD")),
    ({"FxPair": {"base": Currency.EUR, "quote": Currency.USD}}, MarketIndex.fx_pair("EUR", "USD")),
    ({"Collateral": ["USD", "EUR"]}, MarketIndex.collateral("USD", "EUR")),
    ({"Collateral": (Currency.USD, "EUR")}, MarketIndex.collateral("USD", "EUR")),
    (collections.OrderedDict(Equity="SPX"), MarketIndex.equity("SPX")),
])
def test_market_index_forms(form, index):
    store = FixingStore()
    store.add(form, "2025-01-02", 1.25)
    assert store.fixing(index, "2025-01-02") == 1.25


@pytest.mark.parametrize("form, message", [
    ("sofr", f"invalid market index 'sofr': unknown variant `sofr`, expected one of {INDEX_NAMES}"),
    ("FX:EURXXX", "invalid market index 'FX:EURXXX': Invalid value error: Invalid currency: 'XXX'"),
    ("COLL:EUR", "invalid market index 'COLL:EUR': Invalid value error: Invalid collateral index: 'COLL:EUR' "
                 "(expected COLL:<currency>/<collateral currency>)"),
    ("Equity", "invalid market index 'Equity': invalid type: unit variant, expected newtype variant"),
    ("Collateral", "invalid market index 'Collateral': invalid type: unit variant, expected tuple variant"),
    ({"Equity": "A", "Other": "B"}, "invalid market index: expected tagged enum dict to have exactly 1 key"),
    ({}, "invalid market index: expected tagged enum dict to have exactly 1 key"),
    ({1: "SOFR"}, "invalid market index: dict keys must have type str"),
    ({"Collateral": ["USD"]}, "invalid market index: expected sequence of length 2, got 1 (field `Collateral`)"),
    ({"Equity": 5},
     "invalid market index: unexpected type: 'int' object is not an instance of 'str' (field `Equity`)"),
    (3, INDEX_REFUSAL + "int"),
    (None, INDEX_REFUSAL + "NoneType"),
    (["SOFR"], INDEX_REFUSAL + "list"),
    (collections.ChainMap({"Equity": "SPX"}), INDEX_REFUSAL + "ChainMap"),
])
def test_market_index_refusals(form, message):
    with pytest.raises(CorvaneError) as info:
        FixingStore().add(form, "2025-01-02", 1.0)
    assert str(info.value) == message
    assert not hasattr(info.value, "__notes__")


def test_market_index_dict_form_keeps_normalisation_failures():
    with pytest.raises(TypeError, match="unhashable"):
        FixingStore().add({"Equity": {MarketIndex.equity("X"): 1}}, "2025-01-02", 1.0)


CURVE = {"market_index": "SOFR", "day_counter": "Actual360", "interpolator": "Linear",
         "enable_extrapolation": True, "quotes": ["A", "B"]}


@pytest.mark.parametrize("given", [
    {**CURVE, "market_index": MarketIndex.SOFR, "day_counter": DayCounter.Actual360},
    {**CURVE, "day_counter": DayCounter.Actual360},
    {**CURVE, "quotes": ("A", "B")},
    collections.OrderedDict({**CURVE, "quotes": collections.UserList(["A", "B"])}),
])
def test_records_read_normalised_objects(given):
    before = repr(given)
    assert CurveConfiguration.from_dict(given).to_dict() == CURVE
    assert repr(given) == before


def test_normalisation_of_nested_objects():
    plain = {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": {"FxPair": {
        "base": "EUR", "quote": "USD"}}, "recovery": 0.4, "day_counter": "Actual365",
        "premium_frequency": "Quarterly", "interpolator": "Linear", "enable_extrapolation": False, "quotes": []}
    given = {**plain, "market_index": MarketIndex.credit("ACME"), "currency": Currency.USD,
             "discount_index": MarketIndex.fx_pair("EUR", "USD"), "day_counter": DayCounter.Actual365,
             "premium_frequency": Frequency.Quarterly, "quotes": ()}
    assert CreditCurveConfiguration.from_dict(given).to_dict() == plain


def test_normalised_keys():
    store = FixingStore.from_dict({"values": {MarketIndex.SOFR: {Date(2025, 1, 2): 0.04}}})
    assert store.fixing("SOFR", "2025-01-02") == 0.04
    with pytest.raises(TypeError, match="unhashable type: 'dict'"):
        FixingStore.from_dict({"values": {MarketIndex.equity("X"): {Date(2025, 1, 2): 0.04}}})


@pytest.mark.parametrize("value", [SwaptionType.Payer, Calendar("TARGET"), Side.PayShort, Period(1, "Years"),
                                   Date(2025, 1, 1), TimeUnit.Days])
def test_objects_that_are_no_market_index_reach_the_reader_as_themselves_or_their_names(value):
    with pytest.raises(CorvaneError, match=r"^invalid curve configuration: "):
        CurveConfiguration.from_dict({**CURVE, "market_index": value})


def self_containing_dict():
    mapping = {"quotes": []}
    mapping["quotes"].append(mapping)
    return mapping


def self_containing_list():
    nested = []
    nested.append([nested])
    return {"market_index": "SOFR", "quotes": nested}


class SelfContainingMapping(collections.abc.Mapping):
    def __init__(self):
        self.items = {"market_index": {"Other": self}, "quotes": ["A"]}

    def __getitem__(self, key):
        return self.items[key]

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)


RECORD_CLASSES = ["QuoteStore", "FixingStore", "FxStore", "CurveConfiguration", "CreditCurveConfiguration",
                  "VolatilitySurfaceConfiguration", "VolatilityCubeConfiguration", "PricerConfiguration",
                  "SimulationConfiguration", "Scenario", "ZeroRateTermStructure", "SingleCurveCSADiscountPolicy",
                  "BondPricingAnchor", "ScriptedProduct", "XvaConfig", "CsaTerms"]
RECORD_READERS = [getattr(getattr(corvane, name), method) for name in RECORD_CLASSES
                  for method in ("from_dict", "from_dict_list") if hasattr(getattr(corvane, name), method)]


@pytest.mark.parametrize("read", RECORD_READERS, ids=lambda read: read.__qualname__)
@pytest.mark.parametrize("make", [self_containing_dict, self_containing_list, SelfContainingMapping])
def test_self_containing_values_are_refused_as_cyclic(read, make):
    value = make()
    if make is SelfContainingMapping and read.__name__ == "from_dict":
        # Read field by field as the record's types direct, never deeper than they nest.
        with pytest.raises((ValueError, CorvaneError)):
            read(value)
        return
    with pytest.raises(ValueError, match="^cyclic value$"):
        read([value] if read.__name__ == "from_dict_list" else value)


@pytest.mark.parametrize("make", [self_containing_dict, self_containing_list])
def test_self_containing_fields_of_trade_classes_are_refused_as_cyclic(make):
    index = make()
    with pytest.raises(ValueError, match="^cyclic value$"):
        corvane.Swap.from_dict({"identifier": "S", "start_date": "2025-01-06", "maturity_date": "2030-01-06",
                                "notional": 1.0, "fixed_rate": 0.01, "currency": "USD", "market_index": index})
    with pytest.raises(ValueError, match="^Trade 'B', argument 'pricing_anchor': cyclic value\nwhile processing"):
        corvane.Trade(corvane.FixedRateBond("B", "2025-01-06", "2030-01-06", 100.0, 0.04, "USD"), "2025-01-02",
                      pricing_anchor=index)


def test_a_value_shared_without_a_cycle_is_read_twice():
    quotes = ["OIS_USD_SOFR_1Y"]
    configurations = CurveConfiguration.from_dict_list([{"market_index": "SOFR", "quotes": quotes},
                                                        {"market_index": "ESTR", "quotes": quotes}])
    assert [c.to_dict()["quotes"] for c in configurations] == [quotes, quotes]