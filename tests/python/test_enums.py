import operator
from types import SimpleNamespace

import pytest

import corvane
from corvane import (BusinessDayConvention, CapFloorType, CapletFloorletType, Compounding, CorvaneError, Currency,
                     DateGenerationRule, DayCounter, Frequency, Level, OptionType, PaymentStructure, Request,
                     ScenarioType, Side, SmileType, SwaptionType, TimeUnit, VolatilityType)

VARIANTS = {
    Level: ["Mid", "Bid", "Ask"],
    Currency: ["USD", "EUR", "JPY", "ZAR", "CLP", "CLF", "CHF", "BRL", "COP", "MXN", "AUD", "CAD", "CNY", "GBP", "NZD",
               "NOK", "SEK", "PEN", "CNH", "INR", "TWD", "HKD", "KRW", "DKK", "IDR"],
    Side: ["LongReceive", "PayShort"],
    Compounding: ["Simple", "Compounded", "Continuous", "SimpleThenCompounded", "CompoundedThenSimple"],
    Frequency: ["NoFrequency", "Once", "Annual", "Semiannual", "EveryFourthMonth", "Quarterly", "Bimonthly", "Monthly",
                "EveryFourthWeek", "Biweekly", "Weekly", "Daily", "OtherFrequency"],
    DayCounter: ["Actual360", "Actual365", "Thirty360", "Thirty360US", "ActualActual", "Business252"],
    TimeUnit: ["Days", "Weeks", "Months", "Years"],
    BusinessDayConvention: ["Following", "ModifiedFollowing", "HalfMonthModifiedFollowing", "Preceding",
                            "ModifiedPreceding", "Unadjusted", "Nearest"],
    DateGenerationRule: ["Backward", "Forward", "Zero", "ThirdWednesday", "ThirdWednesdayInclusive", "Twentieth",
                         "TwentiethIMM", "OldCDS", "CDS", "CDS2015"],
    Request: ["Value", "YieldToMaturity", "ModifiedDuration", "Sensitivities", "ZSpread", "OAS", "Cashflows",
              "FairRate"],
    VolatilityType: ["Black", "Normal"],
    SmileType: ["Strike", "Delta", "LogMoneyness"],
    ScenarioType: ["Absolute", "Relative"],
    OptionType: ["Call", "Put"],
    CapFloorType: ["Cap", "Floor"],
    CapletFloorletType: ["Caplet", "Floorlet"],
    PaymentStructure: ["Bullet", "EqualPayments", "EqualRedemptions", "Zero", "Other"],
    SwaptionType: ["Payer", "Receiver"],
}

ALIASES = {
    Side: {"long": "LongReceive", "LONG": "LongReceive", "Receive": "LongReceive", "longreceive": "LongReceive",
           "Pay": "PayShort", "short": "PayShort", "PAYSHORT": "PayShort"},
    Request: {"npv": "Value", "ytm": "YieldToMaturity", "modified_duration": "ModifiedDuration",
              "z_spread": "ZSpread", "fair_rate": "FairRate", "oAs": "OAS"},
}

# Hashes are SipHash-1-3 with zero keys over the variant number: fixed across
# processes and equal for equal numbers in different classes.
PINNED_HASHES = {0: -4800647303603446203, 1: 2206609067086327257}

ROWS = [(cls, number, name) for cls, names in VARIANTS.items() for number, name in enumerate(names)]


@pytest.mark.parametrize("cls, number, name", ROWS, ids=[f"{c.__name__}.{n}" for c, _, n in ROWS])
def test_variant(cls, number, name):
    obj = getattr(cls, name)
    assert type(obj) is cls
    for text in (name, name.lower(), name.upper()):
        assert cls.parse(text) is obj
    assert cls.parse(s=name) is obj
    assert int(obj) == number
    assert str(obj) == name
    assert repr(obj) == f"{cls.__name__}.{name}"
    assert obj == getattr(cls, name) and not (obj != getattr(cls, name))
    others = [getattr(cls, n) for n in VARIANTS[cls] if n != name]
    assert all(obj != other and not (obj == other) for other in others)
    assert obj != number and obj != name
    assert hash(obj) != -1
    if number in PINNED_HASHES:
        assert hash(obj) == PINNED_HASHES[number]
    assert bool(obj) is True
    with pytest.raises(TypeError):
        operator.index(obj)


@pytest.mark.parametrize("cls", VARIANTS)
def test_class_holds_exactly_its_variants(cls):
    constants = [k for k, v in vars(cls).items() if isinstance(v, cls)]
    assert constants == VARIANTS[cls]
    with pytest.raises(TypeError):
        iter(cls)
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        first, second = (getattr(cls, n) for n in VARIANTS[cls][:2])
        assert getattr(first, op)(second) is NotImplemented


@pytest.mark.parametrize("cls, alias, name", [(c, a, n) for c, table in ALIASES.items() for a, n in table.items()])
def test_aliases(cls, alias, name):
    assert cls.parse(alias) is getattr(cls, name)


def test_same_number_hashes_alike_across_classes():
    assert hash(Side.LongReceive) == hash(Level.Mid) == hash(Currency.USD)
    assert hash(Frequency.Daily) == hash(Currency.CAD)
    assert PaymentStructure.Zero != DateGenerationRule.Zero


def expected_one_of(cls, text):
    return f"invalid {cls.__name__} '{text}' (expected one of: {', '.join(VARIANTS[cls])})"


@pytest.mark.parametrize("cls, text, message", [
    (Side, "long receive", "invalid Side 'long receive' (expected 'LongReceive' or 'PayShort')"),
    (Side, "", "invalid Side '' (expected 'LongReceive' or 'PayShort')"),
    (Frequency, " Annual", expected_one_of(Frequency, " Annual")),
    (ScenarioType, "Both", expected_one_of(ScenarioType, "Both")),
    (Request, "NPV", expected_one_of(Request, "NPV")),
    (Request, "Z_SPREAD", expected_one_of(Request, "Z_SPREAD")),
    (Currency, "US", expected_one_of(Currency, "US")),
    (Currency, "USDX", expected_one_of(Currency, "USDX")),
    (Currency, " USD", expected_one_of(Currency, " USD")),
    (Level, "mid ", expected_one_of(Level, "mid ")),
])
def test_parse_failures(cls, text, message):
    with pytest.raises(CorvaneError) as info:
        cls.parse(text)
    assert str(info.value) == message


@pytest.mark.parametrize("argument", [123, Side.LongReceive, None, b"Annual"])
def test_parse_takes_text_only(argument):
    with pytest.raises(TypeError) as info:
        Frequency.parse(argument)
    assert info.value.__notes__ == ["while processing 's'"]


def test_parse_of_text_without_utf8_form_is_refused_naming_the_argument():
    with pytest.raises(CorvaneError) as info:
        Side.parse("\udc80")
    assert str(info.value) == "a text with a lone surrogate ('\\udc80'), which is no UTF-8 text (argument `s`)"
    assert info.value.__notes__ == ["while processing 's'"]


def test_side_sign():
    assert Side.LongReceive.sign() == 1.0 and type(Side.LongReceive.sign()) is float
    assert Side.PayShort.sign() == -1.0


@pytest.mark.parametrize("method, expected", [("day_count", 31), ("year_fraction", 31 / 360)])
def test_day_counter_methods(method, expected):
    import datetime

    count = getattr(DayCounter.Actual360, method)
    assert count("2025-01-01", "2025-02-01") == expected
    assert count(end="2025-01-01", start="2025-02-01") == -expected
    assert count(datetime.date(2025, 1, 1), datetime.datetime(2025, 2, 1, 23, 59)) == expected
    assert type(count("2025-01-01", "2025-02-01")) is type(expected)


@pytest.mark.parametrize("start, end, message", [
    (5, "2025-01-01", "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int"),
    ("2025-01-01", None, "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got NoneType"),
    ("2025-02-30", 5, "Date parsing error: input is out of range in '2025-02-30'"),
    ("11/11/2025", "2025-01-01", "Date parsing error: input contains invalid characters in '11/11/2025' (YYYY-MM-DD)"),
    (SimpleNamespace(year=2025, month=2, day=29), "2025-01-01",
     "Date parsing error: input is out of range in '2025-02-29'"),
    (SimpleNamespace(year=2025, month=2), "2025-01-01",
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got SimpleNamespace"),
    (SimpleNamespace(year=2025, month="2", day=1), "2025-01-01",
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got SimpleNamespace"),
])
def test_day_counter_refusal_of_texts(start, end, message):
    with pytest.raises(CorvaneError) as info:
        DayCounter.Actual365.year_fraction(start, end)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize("cls, doc", [
    (Side, "Parses a side; accepts `\"LongReceive\"`/`\"Long\"`/`\"Receive\"` and\n`\"PayShort\"`/`\"Pay\"`/`\"Short\"`."),
    (Level, "Parses a quote level from its name (case-insensitive)."),
    (DateGenerationRule, ""),
    (SwaptionType, ""),
])
def test_parse_documents(cls, doc):
    assert cls.parse.__text_signature__ == "(s)"
    assert (cls.parse.__doc__ or "") == doc
