"""A subclass of Trade, of a trade class or of Instrument keeps its class, its slots and
its attributes through pickle, deepcopy and the dict and JSON forms; a dict form is read
only by the class it names, also inside a trade or a netting set."""
import copy
import json
import pickle
import sys

import pytest

from corvane import (CorvaneError, CsaTerms, Currency, Date, DayCounter, FixingStore, Instrument, MarketIndex,
                     NettingSet, Period, Swap, Trade, XvaConfig)
from xva_data import CONFIG, CSA, xva_context  # noqa: F401 (fixture)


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


# ---- forms inside a trade or a netting set ------------------------------------------------

def set_of(*trades):
    return NettingSet("ACME", list(trades), CsaTerms(**CSA))


HOLDERS = {
    "set of a FeeTrade": lambda: set_of(fee_trade(), Trade(swap("P"), "2025-01-02")),
    "Trade of a BookedSwap": lambda: Trade(booked_swap(), "2025-01-02", "PayShort"),
    "set of a FeeTrade of a BookedSwap": lambda: set_of(FeeTrade(booked_swap(), "2025-01-02", fee=2.0)),
}
FORM_WAYS = {"dict": lambda form: form, "json": lambda form: json.loads(json.dumps(form))}


def classes_held(holder):
    trades = list(holder.to_dict()["trades"]) if isinstance(holder, NettingSet) else [holder.to_dict()]
    return [(trade.get("class"), trade["instrument"]["Swap"].get("class")) for trade in trades]


@pytest.mark.parametrize("way", FORM_WAYS)
@pytest.mark.parametrize("name", HOLDERS)
def test_sets_and_trades_read_back_holding_their_own_classes(name, way):
    original = HOLDERS[name]()
    back = type(original).from_dict(FORM_WAYS[way](original.to_dict()))
    assert back.to_dict() == original.to_dict()
    assert classes_held(back) == classes_held(original)
    assert any(held != (None, None) for held in classes_held(back))


def test_a_set_read_back_from_json_gives_the_same_figures(xva_context):  # noqa: F811
    config = XvaConfig.from_dict(CONFIG)
    original = set_of(fee_trade(), Trade(booked_swap(), "2025-01-02", "PayShort"))
    back = NettingSet.from_dict(json.loads(json.dumps(original.to_dict())))
    assert xva_context.run_xva(config, [back]).xva_values.equals(xva_context.run_xva(config, [original]).xva_values)


# A class a form names that is not defined (as a subclass of what is read there) is
# never imported: the form is refused, naming it and the import to make.
@pytest.mark.parametrize("where, named", [
    ("trade", "books_not_imported.FeeTrade"),
    ("trade", "os.system"),
    ("trade", f"{__name__}.BookedSwap"),
    ("instrument", f"{__name__}.FeeTrade"),
    ("instrument", "builtins.eval"),
])
def test_a_class_not_defined_where_it_is_read_is_refused_naming_it(where, named):
    form = set_of(Trade(swap(), "2025-01-02")).to_dict()
    expected = "corvane.Trade" if where == "trade" else "corvane.Swap"
    held = form["trades"][0] if where == "trade" else form["trades"][0]["instrument"]["Swap"]
    held["class"] = named
    modules = set(sys.modules)
    with pytest.raises(CorvaneError) as refused:
        NettingSet.from_dict(form)
    # Read inside a set, the refusal names the set and the trade first.
    assert str(refused.value) == (f"Netting set 'ACME', trade 'S': "
                                  f"cannot read {expected} from the dict form of a {named}: no subclass of "
                                  f"{expected} of that name is defined; import the module that defines {named} "
                                  "before reading the form")
    assert set(sys.modules) == modules


# ---- forms written before the class carried its module ----------------------------------

@pytest.mark.parametrize("reader, written, read_as", [
    (FeeTrade, "FeeTrade", FeeTrade),
    (BookedSwap, "BookedSwap", BookedSwap),
    (Trade, "FeeTrade", None),
    (OtherFeeTrade, "FeeTrade", OtherFeeTrade),
    (FeeTrade, "SlotFeeTrade", None),
])
def test_an_earlier_form_is_read_by_the_class_it_names(reader, written, read_as):
    form = (booked_swap() if issubclass(reader, Swap) else fee_trade()).to_dict()
    form["class"] = written
    if read_as is None:
        with pytest.raises(CorvaneError) as refused:
            reader.from_dict(form)
        path = "corvane.Trade" if reader is Trade else f"{reader.__module__}.{reader.__qualname__}"
        assert str(refused.value) == (f"cannot read {path} from the dict form of a {written}: "
                                      f"read it with {written}.from_dict")
        return
    back = reader.from_dict(form)
    assert type(back) is read_as and back.to_dict()["attributes"] == form["attributes"]


# ---- user data comes back as it went ---------------------------------------------------------

@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("value", [
    {"corvane.Date": "2025-01-02"},
    {"corvane.rating": "AA"},
    {"corvane.dict": {"corvane.Date": "2025-01-02"}},
    [{"corvane.MarketIndex": "SOFR"}, {"corvane.Date": Date(2025, 1, 2)}],
    {"corvane.Period": "5Y", "desk": "rates"},
], ids=repr)
def test_a_users_dict_that_looks_like_a_tagged_value_comes_back_unchanged(value, way):
    made = fee_trade()
    made.meta = value
    back = WAYS[way](made).meta
    assert back == value
    assert json.dumps(back, default=repr) == json.dumps(value, default=repr)


def shared_tree(levels, leaf):
    tree = [leaf]
    for _ in range(levels):
        tree = [tree, tree]
    return tree


# Sixty levels of a list held twice: 2**60 paths, so a walk per path would never end.
@pytest.mark.parametrize("way", ["pickle", "deepcopy", "dict"])
@pytest.mark.parametrize("leaf", ["x", Date(2025, 1, 2)], ids=["str", "Date"])
def test_shared_attributes_are_walked_once_and_stay_shared(way, leaf):
    made = fee_trade()
    made.tree = shared_tree(60, leaf)
    shared = {"k": [1]}
    made.pair = [shared, shared]
    back = WAYS[way](made)
    assert back.pair[0] is back.pair[1] and back.pair[0] == shared
    node = back.tree
    for _ in range(60):
        assert node[0] is node[1]
        node = node[0]
    assert node == [leaf] and type(node[0]) is type(leaf)


@pytest.mark.parametrize("leaf", ["x", Date(2025, 1, 2)], ids=["str", "Date"])
def test_a_cycle_is_kept_by_pickle_and_copy_and_refused_at_once_by_the_dict_form(leaf):
    made = fee_trade()
    made.loop = [leaf]
    made.loop += [made.loop, {"back": made.loop}]
    for back in (pickle.loads(pickle.dumps(made)), copy.deepcopy(made)):
        assert back.loop[1] is back.loop and back.loop[2]["back"] is back.loop
        assert back.loop[0] == leaf and type(back.loop[0]) is type(leaf)
    refusal = (f"cannot write {__name__}.FeeTrade: its attribute 'loop' holds itself, which a dict form cannot "
               "hold (pickle and copy keep it)")
    with pytest.raises(CorvaneError) as refused:
        made.to_dict()
    assert str(refused.value) == refusal
    cyclic = fee_trade().to_dict()
    cyclic["attributes"]["loop"] = made.loop
    with pytest.raises(CorvaneError) as refused:
        FeeTrade.from_dict(cyclic)
    assert str(refused.value) == refusal.replace("cannot write", "cannot read")


# ---- one depth limit ------------------------------------------------------------------------

def nested(depth):
    value = "x"
    for _ in range(depth):
        value = [value]
    return value


@pytest.mark.parametrize("depth", [125, 126, 127])
def test_what_the_dict_form_writes_both_readers_read(depth, tmp_path):
    made = booked_swap()
    made.deep = nested(depth)
    form = {**booked_swap().to_dict(), "attributes": {"deep": nested(depth)}}
    path = tmp_path / "swap.json"
    path.write_text(json.dumps(form))
    if depth <= 125:
        assert made.to_dict()["attributes"]["deep"] == form["attributes"]["deep"]
        for back in (BookedSwap.from_dict(made.to_dict()), BookedSwap.from_json(str(path))):
            assert back.deep == made.deep
        return
    too_deep = "its attribute 'deep' nests deeper than 125 levels (recursion limit exceeded)"
    for act, verb in ((made.to_dict, "write"), (lambda: BookedSwap.from_dict(form), "read")):
        with pytest.raises(CorvaneError) as refused:
            act()
        assert str(refused.value) == f"cannot {verb} {__name__}.BookedSwap: {too_deep}"
    with pytest.raises(CorvaneError, match="recursion limit exceeded at line 1 column"):
        BookedSwap.from_json(str(path))
