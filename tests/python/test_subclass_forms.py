"""A subclass of Trade, of a trade class or of Instrument keeps its class, its slots and
its attributes through pickle, deepcopy and the dict and JSON forms; a dict form is read
only by the class it names."""
import copy
import json
import pickle

import pytest

from corvane import (CorvaneError, Currency, Date, DayCounter, FixingStore, Instrument, MarketIndex, Period, Swap,
                     Trade)


def swap(identifier="S"):
    return Swap(identifier, "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR")


# Module-level, as pickle finds classes by name.
class FeeTrade(Trade):
    def __init__(self, instrument, trade_date, side=None, *, fee=0.0, **position):
        super().__init__(instrument, trade_date, side, **position)
        self.fee = fee


class SlotFeeTrade(Trade):
    __slots__ = ("fee", "desk")

    def __init__(self, instrument, trade_date, side=None, *, fee=0.0, **position):
        super().__init__(instrument, trade_date, side, **position)
        self.fee = fee


class BookedSwap(Swap):
    __slots__ = ("book",)

    def __init__(self, *terms, book="rates", **fields):
        super().__init__(*terms, **fields)
        self.book = book


class DatedNote(Instrument):
    __slots__ = ("maturity",)


# A class of the same name in another module: its forms are not FeeTrade's.
OtherFeeTrade = type("FeeTrade", (Trade,), {"__module__": "books"})

# The module's values an attribute may hold, written as plain data.
MODULE_VALUES = {"when": Date(2025, 1, 2), "tenor": Period.parse("18M"), "index": MarketIndex.equity("ACME"),
                 "ccy": Currency.EUR, "basis": DayCounter.Actual360,
                 "nested": {"dates": [Date(2026, 1, 2), "2026-01-02"], "index": [MarketIndex.SOFR]}}


def fee_trade():
    made = FeeTrade(swap(), "2025-01-02", "PayShort", fee=-25_000.0, notional=2e6)
    made.__dict__.update(MODULE_VALUES)
    return made


def slot_fee_trade():
    made = SlotFeeTrade(swap(), "2025-01-02", fee=-25_000.0)
    made.desk = "rates"
    made.when = Date(2025, 1, 2)
    return made


def booked_swap():
    made = BookedSwap("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR", book="xva")
    made.tenor = Period.parse("5Y")
    return made


def dated_note():
    note = DatedNote("N")
    note.maturity = Date(2030, 1, 2)
    return note


def attributes(value):
    """The object's own attributes: its __dict__ and its set slots."""
    found = dict(getattr(value, "__dict__", {}))
    for cls in type(value).__mro__:
        for name in cls.__dict__.get("__slots__", ()):
            if hasattr(value, name):
                found[name] = getattr(value, name)
    return found


def state(value):
    native = value.to_dict() if hasattr(value, "to_dict") else value.identifier
    if isinstance(native, dict):
        native = {key: item for key, item in native.items() if key not in ("class", "attributes")}
    return type(value), attributes(value), repr(value), native


MAKERS = {"Trade subclass": fee_trade, "Trade subclass with slots": slot_fee_trade,
          "Swap subclass with slots": booked_swap, "Instrument subclass with slots": dated_note}
WAYS = {
    "pickle": lambda v: pickle.loads(pickle.dumps(v)),
    "deepcopy": copy.deepcopy,
    "dict": lambda v: type(v).from_dict(v.to_dict()),
    "json": lambda v: type(v).from_dict(json.loads(json.dumps(v.to_dict()))),
}


@pytest.mark.parametrize("name, way", [(name, way) for name, make in MAKERS.items() for way in WAYS
                                       if way in ("pickle", "deepcopy") or hasattr(make(), "to_dict")])
def test_subclasses_travel_whole(name, way):
    original = MAKERS[name]()
    back = WAYS[way](original)
    assert back is not original
    assert state(back) == state(original)
    for key, value in attributes(original).items():
        assert type(attributes(back)[key]) is type(value), key


FORMS = {
    "Trade": lambda: Trade(swap(), "2025-01-02").to_dict(),
    "FeeTrade": lambda: fee_trade().to_dict(),
    "books.FeeTrade": lambda: OtherFeeTrade(swap(), "2025-01-02").to_dict(),
    "Swap": lambda: swap().to_dict(),
    "BookedSwap": lambda: booked_swap().to_dict(),
}
# Which readers read which form: a form naming a class by that class alone; a form
# naming none (the library's own forms) as constructor keywords by its class and
# the subclasses of it.
READERS = {"Trade": Trade, "FeeTrade": FeeTrade, "books.FeeTrade": OtherFeeTrade, "Swap": Swap,
           "BookedSwap": BookedSwap}
READS = {("Trade", "Trade"), ("Trade", "FeeTrade"), ("Trade", "books.FeeTrade"), ("FeeTrade", "FeeTrade"),
         ("books.FeeTrade", "books.FeeTrade"), ("Swap", "Swap"), ("Swap", "BookedSwap"),
         ("BookedSwap", "BookedSwap")}
PATHS = {"Trade": "corvane.Trade", "FeeTrade": f"{__name__}.FeeTrade", "books.FeeTrade": "books.FeeTrade",
         "Swap": "corvane.Swap", "BookedSwap": f"{__name__}.BookedSwap"}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("reader", READERS)
def test_a_form_is_read_only_by_the_class_it_names(form, reader):
    written = FORMS[form]()
    assert written.get("class") == (None if PATHS[form].startswith("corvane.") else PATHS[form])
    family = Trade if issubclass(READERS[form], Trade) else Swap
    if not issubclass(READERS[reader], family):
        return
    if (form, reader) in READS:
        assert type(READERS[reader].from_dict(written)) is READERS[reader]
        return
    with pytest.raises(CorvaneError) as refused:
        READERS[reader].from_dict(written)
    assert str(refused.value) == (f"cannot read {PATHS[reader]} from the dict form of a {PATHS[form]}: "
                                  f"read it with {PATHS[form]}.from_dict")


def test_a_position_of_a_subclass_instrument_is_not_read_as_the_trade_class():
    form = Trade(booked_swap(), "2025-01-02").to_dict()
    assert form["instrument"]["Swap"]["class"] == f"{__name__}.BookedSwap"
    with pytest.raises(CorvaneError, match=f"^cannot read corvane.Swap from the dict form of a {__name__}.BookedSwap"):
        Trade.from_dict(form)
    assert type(pickle.loads(pickle.dumps(Trade(booked_swap(), "2025-01-02"))).instrument) is BookedSwap


@pytest.mark.parametrize("value, held", [
    (FixingStore(), "corvane.FixingStore"),
    ([{"x": swap()}], "corvane.Swap"),
])
def test_module_objects_without_a_plain_form_are_refused_when_written(value, held):
    made = fee_trade()
    made.extra = value
    with pytest.raises(CorvaneError, match=f"^cannot write {__name__}.FeeTrade: its attribute 'extra' holds a "
                                           f"{held}, which has no plain form"):
        made.to_dict()
    # Pickle and copy carry them by their own forms.
    for back in (pickle.loads(pickle.dumps(made)), copy.deepcopy(made)):
        assert repr(back.extra) == repr(value) and back.extra is not value


def test_a_list_that_holds_itself_travels_through_pickle_and_copies_only():
    made = fee_trade()
    made.loop = ["a"]
    made.loop.append(made.loop)
    for back in (pickle.loads(pickle.dumps(made)), copy.deepcopy(made)):
        assert back.loop[1] is back.loop
    with pytest.raises(CorvaneError, match="its attribute 'loop' nests deeper than 128 levels"):
        made.to_dict()


def test_attributes_of_the_module_are_written_as_plain_data():
    written = json.loads(json.dumps(fee_trade().to_dict()))
    assert written["attributes"]["when"] == {"corvane.Date": "2025-01-02"}
    assert written["attributes"]["nested"]["index"] == [{"corvane.MarketIndex": "SOFR"}]
    assert written["class"] == f"{__name__}.FeeTrade"


@pytest.mark.parametrize("make, refusal", [
    (lambda: Trade(swap(), "2025-01-02", fee=1.0), "unexpected keyword argument 'fee'"),
    (lambda: type("Bare", (Trade,), {})(swap(), "2025-01-02", fee=1.0), "unexpected keyword argument 'fee'"),
    (lambda: type("Bare", (Swap,), {})("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR", book="x"),
     "unexpected keyword argument 'book'"),
    (lambda: FeeTrade(swap(), "2025-01-02", notional=-1.0), "position amounts must be finite and non-negative"),
])
def test_own_keywords_need_an_initialiser_of_the_subclass(make, refusal):
    with pytest.raises((TypeError, ValueError), match=refusal):
        make()


def test_a_subclass_takes_its_own_keywords_and_prints_under_its_name():
    made = FeeTrade(swap(), "2025-01-02", "PayShort", fee=-1.0, notional=2e6)
    assert (made.fee, made.notional, str(made.side)) == (-1.0, 2e6, "PayShort")
    assert repr(made).startswith("FeeTrade(instrument=Swap(")
    assert repr(booked_swap()).startswith("BookedSwap(") and repr(swap()).startswith("Swap(")
    assert repr(dated_note()) == "DatedNote(identifier='N')" and repr(Instrument("I")) == "Instrument(identifier='I')"
