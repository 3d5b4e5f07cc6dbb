"""Every value type comes back equal through its text and its parser, pickle, deepcopy
and copy: negative periods, every variant of every enumeration, indices with data."""
import copy
import pickle

import pytest

import corvane
from corvane import Calendar, CorvaneError, Date, MarketIndex, Period

ENUMERATIONS = [getattr(corvane, name) for name in corvane.__all__
                if isinstance(getattr(corvane, name), type) and name not in ("Date", "Period", "MarketIndex")
                and hasattr(getattr(corvane, name), "parse")]


def variants(cls):
    return [value for value in vars(cls).values() if isinstance(value, cls)]


def text_and_reader(value):
    # A calendar's text is its name, which its constructor reads; every other value's
    # is str(), which its class's parse reads.
    if isinstance(value, Calendar):
        return value.name(), Calendar
    return str(value), type(value).parse


VALUES = {
    "Date": Date(2025, 1, 2), "leap Date": Date(2024, 2, 29), "last Date": Date.parse("9999-12-31"),
    "Period": Period(5, "Years"), "zero Period": Period(0, "Days"), "negative Period": Period(-3, "Months"),
    "negative week Period": Period(-1, "Weeks"), "smallest Period": Period(-2**31, "Days"),
    "largest Period": Period(2**31 - 1, "Months"),
    "Calendar": Calendar("TARGET"), "joint Calendar": Calendar("JointCalendar(JoinHolidays,TARGET,Japan)"),
    "Calendar with a market": Calendar("UnitedStates(Sofr)"),
    "rate MarketIndex": MarketIndex.SOFR, "equity MarketIndex": MarketIndex.equity("ACME"),
    "credit MarketIndex": MarketIndex.credit("ACME Corp"), "FX MarketIndex": MarketIndex.fx_pair("EUR", "USD"),
    "collateral MarketIndex": MarketIndex.collateral("EUR", "USD"), "other MarketIndex": MarketIndex.other("CPI-X"),
    **{f"{cls.__name__}.{value}": value for cls in ENUMERATIONS for value in variants(cls)},
}


def same(back, value):
    if isinstance(value, Calendar):
        return type(back) is Calendar and back.name() == value.name()
    return type(back) is type(value) and back == value


def test_the_table_holds_every_enumeration_and_its_variants():
    assert {"Currency", "DayCounter", "Frequency", "TimeUnit", "Side", "Request"} <= {c.__name__ for c in ENUMERATIONS}
    assert all(variants(cls) for cls in ENUMERATIONS)


@pytest.mark.parametrize("way", [
    lambda v: (lambda text, read: read(text))(*text_and_reader(v)),
    lambda v: pickle.loads(pickle.dumps(v)), copy.deepcopy, copy.copy,
], ids=["text", "pickle", "deepcopy", "copy"])
@pytest.mark.parametrize("name", VALUES)
def test_every_value_comes_back_equal(name, way):
    value = VALUES[name]
    assert same(way(value), value)


class Held(corvane.Trade):
    pass


def test_a_negative_period_held_in_a_trade_attribute_comes_back():
    made = Held(corvane.Swap("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR"), "2025-01-02")
    made.lag = Period(-2, "Days")
    made.steps = [Period(-3, "Months"), Period(6, "Months")]
    for back in (pickle.loads(pickle.dumps(made)), copy.deepcopy(made), Held.from_dict(made.to_dict())):
        assert back.lag == made.lag and back.steps == made.steps


@pytest.mark.parametrize("text", ["-1Y6M", "--3M", "-M", "+3M", "-3m", "-2147483649D"])
def test_a_sign_is_read_only_as_a_negative_period_writes_it(text):
    with pytest.raises(CorvaneError, match=r"Invalid period length \(\)"):
        Period.parse(text)
