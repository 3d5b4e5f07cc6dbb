"""The attributes of a subclass's object: a stored form never crashes the reader (text
from it is taken whole and refused naming where it sits), what a dict form writes
reads back (one depth limit, plain data only), pickle and copy keep cycles and sharing
by their own rules, and a form's class is found by what the class stores."""
import copy
import datetime
import json
import pickle
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from corvane import (CorvaneError, Currency, Date, DayCounter, MarketIndex, NettingSet, Period, Trade)
from test_subclass_forms import (BookedSwap, DatedNote, FeeTrade, SlotFeeTrade, booked_swap, fee_trade, set_of,
                                 swap)
from xva_data import CSA  # noqa: F401 (used by the child processes through set_of)

FEE = "test_subclass_forms.FeeTrade"
PLAIN_DATA = ("keep plain data (texts, numbers, lists, dicts, the module's dates, periods, enumerations and "
              "indices) in attributes")


def trade_with(**attributes):
    made = FeeTrade(swap(), "2025-01-02")
    made.__dict__.update(attributes)
    return made


# ---- text from a stored form -----------------------------------------------------------------

# Each case runs in a child process, so that a crash fails its own row. The child prints
# the refusal; `\x00` and `\udcff` in the bodies are escapes the child reads.
CHILD = textwrap.dedent(f"""
    import json, pickle, sys
    sys.path.insert(0, {str(Path(__file__).parent)!r})
    from corvane import CorvaneError, Date, NettingSet, Trade
    from test_subclass_forms import FeeTrade, set_of, swap

    def form(**attributes):
        made = FeeTrade(swap(), "2025-01-02")
        made.__dict__.update(attributes)
        return made.to_dict()

    def set_form(**attributes):
        made = FeeTrade(swap(), "2025-01-02")
        made.__dict__.update(attributes)
        return set_of(made).to_dict()

    try:
    {{body}}
    except CorvaneError as refused:
        print(refused)
""")

LONG = "m." + "F" * 100_000
LONG_SHOWN = "m." + "F" * 398 + "... (100002 characters)"

TEXT_CASES = {
    "NUL after a tag, from_dict": (
        r'f = form(); f["attributes"] = {"x": {"corvane.Date\x00": "2025-01-02"}}; FeeTrade.from_dict(f)',
        rf"cannot read {FEE}: its attribute 'x' names 'corvane.Date\x00', which is no class of the module"),
    "NUL after a tag, JSON text of a set": (
        r'text = json.dumps(set_form(x=Date(2025, 1, 2))).replace("corvane.Date", "corvane.Date\\u0000"); '
        r'NettingSet.from_dict(json.loads(text))',
        rf"Netting set 'ACME', trade 'S': cannot read {FEE}: its attribute 'x' names 'corvane.Date\x00', which is "
        "no class of the module"),
    "NUL after a tag, pickle of an earlier state": (
        'class Earlier(FeeTrade):\n'
        '    def __getstate__(self):\n'
        r'        return {"x": {"corvane.Date\x00": "2025-01-02"}}' '\n'
        'pickle.loads(pickle.dumps(Earlier(swap(), "2025-01-02")))',
        r"cannot read __main__.Earlier: its attribute 'x' names 'corvane.Date\x00', which is no class of the module"),
    "NUL in the escape tag": (
        r'f = form(); f["attributes"] = {"x": {"corvane.dict\x00x": {}}}; FeeTrade.from_dict(f)',
        rf"cannot read {FEE}: its attribute 'x' names 'corvane.dict\x00x', which is no class of the module"),
    "a tag naming no class": (
        'f = form(); f["attributes"] = {"x": {"corvane.__doc__": "y"}}; FeeTrade.from_dict(f)',
        f"cannot read {FEE}: its attribute 'x' names 'corvane.__doc__', which is no class of the module"),
    "a lone surrogate in a set's class": (
        r'f = set_form(); f["trades"][0]["class"] = "x\udcff.Fee"; NettingSet.from_dict(f)',
        r"Netting set 'ACME', trade 'S': cannot read corvane.Trade: its class is named by a text with a lone "
        r"surrogate ('x\udcff.Fee')"),
    "a lone surrogate in a trade's class": (
        r'f = form(); f["class"] = "x\udcff.Fee"; FeeTrade.from_dict(f)',
        rf"cannot read {FEE}: its class is named by a text with a lone surrogate ('x\udcff.Fee')"),
    "a 100 kB class name": (
        f'f = set_form(); f["trades"][0]["class"] = "{LONG}"; NettingSet.from_dict(f)',
        f"Netting set 'ACME', trade 'S': cannot read corvane.Trade from the dict form of a {LONG_SHOWN}: no "
        f"subclass of corvane.Trade of that name is defined; import the module that defines {LONG_SHOWN} before "
        "reading the form"),
    "a lone surrogate in an attribute's name": (
        r'made = FeeTrade(swap(), "2025-01-02"); setattr(made, "k\udcff", 1); made.to_dict()',
        rf"cannot write {FEE}: its attribute 'k\udcff' is named by a text with a lone surrogate, which JSON text "
        "cannot hold"),
    "a lone surrogate in a text": (
        r'form(note=["a\udcff"])',
        rf"cannot write {FEE}: its attribute 'note' holds a text with a lone surrogate ('a\udcff'), which JSON "
        "text cannot hold"),
    # What a form holds is read only when its writer writes it back.
    "a lone surrogate in a text, from_dict": (
        r'f = form(); f["attributes"] = {"note": {"k": ["a\udcff"]}}; FeeTrade.from_dict(f)',
        rf"cannot read {FEE}: its attribute 'note' holds a text with a lone surrogate ('a\udcff'), which JSON "
        "text cannot hold"),
    "a lone surrogate in a dict key, from_dict": (
        r'f = form(); f["attributes"] = {"note": {"k\udcff": 1}}; FeeTrade.from_dict(f)',
        rf"cannot read {FEE}: its attribute 'note' holds a dict key with a lone surrogate ('k\udcff'), which JSON "
        "text cannot hold"),
    "a lone surrogate in an attribute's name, from_dict": (
        r'f = form(); f["attributes"] = {"k\udcff": 1}; FeeTrade.from_dict(f)',
        rf"cannot read {FEE}: its attribute 'k\udcff' is named by a text with a lone surrogate, which JSON text "
        "cannot hold"),
    "a valid \\ud800 escape that json.loads reads, in a set": (
        r'text = json.dumps(set_form(note="x")).replace("\"x\"", "\"\\ud800\""); '
        r'NettingSet.from_dict(json.loads(text))',
        rf"Netting set 'ACME', trade 'S': cannot read {FEE}: its attribute 'note' holds a text with a lone "
        r"surrogate ('\ud800'), which JSON text cannot hold"),
    "a MarketIndex form of no index": (
        'f = form(); f["attributes"] = {"ix": {"corvane.MarketIndex": 5}}; FeeTrade.from_dict(f)',
        f"cannot read {FEE}: its attribute 'ix' holds a corvane.MarketIndex form that reads as no index: invalid "
        "market index: expected a MarketIndex, string, or native tagged dict, got int"),
    "a Date form of no date": (
        'f = form(); f["attributes"] = {"d": {"corvane.Date": "2025-13-01"}}; FeeTrade.from_dict(f)',
        f"cannot read {FEE}: its attribute 'd' holds a corvane.Date form that reads as no Date: Date parsing "
        "error: input is out of range"),
}


@pytest.mark.parametrize("case", TEXT_CASES)
def test_text_from_a_form_is_refused_whole_naming_where_it_sits(case):
    body, refusal = TEXT_CASES[case]
    child = CHILD.replace("{body}", textwrap.indent(body, "    "))
    run = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.rstrip("\n") == refusal


# ---- one depth limit, plain data -------------------------------------------------------------

def nested(depth, leaf):
    for _ in range(depth):
        leaf = [leaf]
    return leaf


# Each leaf with the levels it takes in the form's JSON text: a tagged value is one
# object and what its form holds, a user's dict that looks like one two (it is escaped).
LEAVES = {"number": (1.5, 0), "Date": (Date(2025, 1, 2), 1), "Currency": (Currency.EUR, 1),
          "MarketIndex": (MarketIndex.SOFR, 1), "MarketIndex with data": (MarketIndex.equity("ACME"), 2),
          "collateral MarketIndex": (MarketIndex.collateral("EUR", "USD"), 3), "dict": ({"k": 1}, 1),
          "escaped dict": ({"corvane.Date": "x"}, 2)}
DEEPEST = 125


@pytest.mark.parametrize("leaf", LEAVES)
def test_what_is_written_at_the_deepest_level_reads_back_everywhere(leaf, tmp_path):
    value, levels = LEAVES[leaf]
    deepest = nested(DEEPEST - levels, value)
    made = booked_swap()
    made.deep = deepest
    path = tmp_path / "swap.json"
    path.write_text(json.dumps(made.to_dict()))
    assert BookedSwap.from_dict(made.to_dict()).deep == deepest
    assert BookedSwap.from_json(str(path)).deep == deepest
    written = set_of(trade_with(deep=deepest)).to_dict()
    assert NettingSet.from_dict(json.loads(json.dumps(written))).to_dict() == written
    assert pickle.loads(pickle.dumps(made)).deep == deepest
    # One level more is refused by the writer and by both readers, alike.
    made.deep = [deepest]
    too_deep = f"its attribute 'deep' nests deeper than {DEEPEST} levels (recursion limit exceeded)"
    with pytest.raises(CorvaneError) as refused:
        made.to_dict()
    assert str(refused.value) == f"cannot write test_subclass_forms.BookedSwap: {too_deep}"
    form = {**booked_swap().to_dict(), "attributes": {"deep": [json.loads(path.read_text())["attributes"]["deep"]]}}
    with pytest.raises(CorvaneError) as refused:
        BookedSwap.from_dict(form)
    assert str(refused.value) == f"cannot read test_subclass_forms.BookedSwap: {too_deep}"
    path.write_text(json.dumps(form))
    with pytest.raises(CorvaneError, match="recursion limit exceeded at line 1 column"):
        BookedSwap.from_json(str(path))


@pytest.mark.parametrize("value, plain", [
    (np.int64(3), 3), (np.uint8(7), 7), (np.float64(0.5), 0.5), (np.float32(0.25), 0.25), (np.bool_(True), True),
    ([np.int32(-2), {"x": np.float64(1.5)}], [-2, {"x": 1.5}]),
])
def test_numpy_scalars_are_written_as_the_numbers_they_hold(value, plain):
    trade = trade_with(held=value)
    written = set_of(trade).to_dict()
    assert json.loads(json.dumps(written))["trades"][0]["attributes"]["held"] == plain
    back = FeeTrade.from_dict(trade.to_dict()).held
    assert back == plain and json.dumps(back) == json.dumps(plain)


@pytest.mark.parametrize("value, refusal", [
    ({Date(2025, 1, 2)}, "holds a value of type set, which a dict form cannot hold; " + PLAIN_DATA),
    (frozenset([Currency.EUR]), "holds a value of type frozenset, which a dict form cannot hold; " + PLAIN_DATA),
    ([np.array([Date(2025, 1, 2)], dtype=object)],
     "holds a value of type ndarray, which a dict form cannot hold; " + PLAIN_DATA),
    ({"when": datetime.date(2025, 1, 2)}, "holds a value of type date, which a dict form cannot hold; " + PLAIN_DATA),
    (np.complex128(1), "holds a value of type complex128, which a dict form cannot hold; " + PLAIN_DATA),
    ({1: "x"}, "holds a dict key of type int; a dict form keys its dicts by texts"),
], ids=["set", "frozenset", "object array", "datetime.date", "complex", "int key"])
def test_what_a_dict_form_cannot_hold_is_refused_naming_the_attribute(value, refusal):
    trade = trade_with(held=value)
    with pytest.raises(CorvaneError) as refused:
        set_of(trade).to_dict()
    # The set's form names the set and the trade, as reading it does.
    assert str(refused.value) == f"Netting set 'ACME', trade 'S': cannot write {FEE}: its attribute 'held' " + refusal
    # A form given it is refused when read, as its writer would refuse it.
    with pytest.raises(CorvaneError) as refused:
        FeeTrade.from_dict({**trade_with().to_dict(), "attributes": {"held": value}})
    assert str(refused.value) == f"cannot read {FEE}: its attribute 'held' " + refusal
    # Pickle and copy carry them as they are.
    for back in (pickle.loads(pickle.dumps(trade)), copy.deepcopy(trade)):
        assert repr(back.held) == repr(value) and type(back.held) is type(value)


# ---- pickle's own rules -------------------------------------------------------------------

class Plain:
    """A plain Python class: what pickle and copy do with its attributes is the rule."""


def tuple_cycle(made):
    made.knot = ([],)
    made.knot[0].append(made.knot)


def list_cycle(made):
    made.loop = []
    made.loop.append((made.loop,))


def self_reference(made):
    made.me = [made]


def holders(made):
    made.held = [{Date(2025, 1, 2), Currency.EUR, MarketIndex.SOFR}, frozenset([DayCounter.Actual360]),
                 np.array([Date(2025, 1, 2), Period.parse("18M")], dtype=object)]


SHAPES = {
    "a tuple holding itself through a list": (tuple_cycle, lambda b: b.knot[0][0] is b.knot),
    "a list holding itself through a tuple": (list_cycle, lambda b: b.loop[0][0] is b.loop),
    "the object in its own attribute": (self_reference, lambda b: b.me[0] is b),
    "the module's values in sets and arrays": (holders, lambda b: (
        b.held[0] == {Date(2025, 1, 2), Currency.EUR, MarketIndex.SOFR}
        and b.held[1] == frozenset([DayCounter.Actual360])
        and list(b.held[2]) == [Date(2025, 1, 2), Period.parse("18M")])),
}
ROUND_TRIPS = {"pickle": lambda v: pickle.loads(pickle.dumps(v)), "deepcopy": copy.deepcopy}


@pytest.mark.parametrize("way", ROUND_TRIPS)
@pytest.mark.parametrize("shape", SHAPES)
def test_pickle_and_copy_keep_attributes_as_for_a_plain_class(shape, way):
    make, kept = SHAPES[shape]
    for made in (Plain(), fee_trade(), SlotFeeTrade(swap(), "2025-01-02"), booked_swap()):
        make(made)
        back = ROUND_TRIPS[way](made)
        assert type(back) is type(made) and kept(back), type(made).__name__


@pytest.mark.parametrize("way", ROUND_TRIPS)
@pytest.mark.parametrize("shared", [{"when": Date(2025, 1, 2)}, {"k": [1]}], ids=["with a Date", "plain"])
def test_sharing_is_kept_across_objects_pickled_together(shared, way):
    first, second = fee_trade(), booked_swap()
    first.meta = shared
    second.meta = shared
    back_first, back_second = ROUND_TRIPS[way]([first, second])
    assert back_first.meta is back_second.meta and back_first.meta == shared


def test_a_state_an_earlier_build_gave_is_read_as_it_was_written():
    made = FeeTrade(swap(), "2025-01-02")
    made.__setstate__({"when": {"corvane.Date": "2025-01-02"}, "meta": {"corvane.dict": {"corvane.Date": "x"}},
                       "ix": [{"corvane.MarketIndex": "SOFR"}]})
    assert (made.when, made.meta, made.ix) == (Date(2025, 1, 2), {"corvane.Date": "x"}, [MarketIndex.SOFR])


# ---- finding a form's class -----------------------------------------------------------------

def form_in_a_set(made):
    return NettingSet.from_dict(set_of(made).to_dict()).to_dict()["trades"][0].get("class")


class Unprintable:
    def __str__(self):
        raise AssertionError("the lookup turned a module into text")


def test_a_class_is_found_by_what_it_stores_and_no_other_class_runs():
    def refuse_subclasses(cls):
        raise AssertionError("the lookup called __subclasses__ of a class")

    others = [type("Odd", (Trade,), {"__module__": Unprintable()}), type("Odd", (Trade,), {"__module__": 5}),
              type("Sneaky", (Trade,), {"__subclasses__": classmethod(refuse_subclasses)})]
    assert len(others) == 3
    for made in (fee_trade(), type("Local", (FeeTrade,), {"__module__": "nowhere"})(swap(), "2025-01-02")):
        form = set_of(made).to_dict()
        assert NettingSet.from_dict(form).to_dict() == form


def test_a_class_defined_again_reads_as_its_latest_definition():
    module = sys.modules[__name__]
    classes = []
    for _ in range(2):
        module.Again = type("Again", (BookedSwap,), {"__module__": __name__})
        classes.append(module.Again)
    form = Trade(classes[0]("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR"), "2025-01-02").to_dict()
    try:
        assert type(Trade.from_dict(form).instrument) is classes[1]
    finally:
        del module.Again


def swap_terms():
    return ("S", "2025-01-06", "2030-01-06", 1e6, 0.036, "USD", "SOFR")


def test_a_class_no_module_holds_reads_as_its_latest_definition():
    # Made under a module never imported: only the subclasses of Swap can find it.
    first = type("Again", (BookedSwap,), {"__module__": "nowhere"})
    form = Trade(first(*swap_terms()), "2025-01-02").to_dict()
    assert type(Trade.from_dict(form).instrument) is first
    second = type("Again", (BookedSwap,), {"__module__": "nowhere"})
    assert type(Trade.from_dict(form).instrument) is second


def test_a_class_renamed_after_a_read_is_found_under_its_new_path_only():
    # A read remembers which class stores each path; a rename makes no definition,
    # so the remembered class is checked against the path it now stores.
    first = type("Renamed", (BookedSwap,), {"__module__": "nowhere"})
    form = Trade(first(*swap_terms()), "2025-01-02").to_dict()
    assert type(Trade.from_dict(form).instrument) is first
    first.__qualname__ = "Moved"
    with pytest.raises(CorvaneError, match="no subclass of corvane.Swap of that name is defined"):
        Trade.from_dict(form)
    moved = {**form, "instrument": {"Swap": {**form["instrument"]["Swap"], "class": "nowhere.Moved"}}}
    assert type(Trade.from_dict(moved).instrument) is first


@pytest.mark.parametrize("instrument, place, given", [
    ("IRS-5Y", "Trade", "str"), (None, "Trade", "NoneType"), (DatedNote("N"), "Trade 'N'", "DatedNote"),
], ids=["text", "None", "Instrument of no trade class"])
def test_an_instrument_a_position_form_cannot_write_is_refused_naming_the_field(instrument, place, given):
    form = {**Trade(swap(), "2025-01-02").to_dict(), "instrument": instrument}
    with pytest.raises(CorvaneError) as refused:
        Trade.from_dict(form)
    assert str(refused.value) == (
        f"{place}, field 'instrument': invalid instrument: expected an instrument of a trade class or a dict with "
        f'one key naming its trade class, such as {{"Swap": {{...}}}}, got \'{given}\', which has no dict form')
    # An instrument object of a trade class is written back as its form.
    assert Trade.from_dict({**form, "instrument": swap()}).to_dict() == Trade(swap(), "2025-01-02").to_dict()


@pytest.mark.parametrize("written, read_as", [("SlotFeeTrade", SlotFeeTrade), ("FeeTrade", None)])
def test_a_set_written_with_bare_class_names_reads_where_each_is_defined_once(written, read_as):
    made = SlotFeeTrade(swap(), "2025-01-02", fee=2.0) if read_as else fee_trade()
    form = set_of(made).to_dict()
    form["trades"][0]["class"] = written
    if read_as is None:
        # Two classes have that name (test_subclass_forms.FeeTrade and books.FeeTrade).
        with pytest.raises(CorvaneError) as refused:
            NettingSet.from_dict(form)
        assert str(refused.value) == (f"Netting set 'ACME', trade 'S': cannot read corvane.Trade from the dict form "
                                      f"of a {written}: read it with {written}.from_dict")
        return
    back = NettingSet.from_dict(form)
    assert back.to_dict()["trades"][0]["class"] == "test_subclass_forms.SlotFeeTrade"


# ---- a round-trip property -------------------------------------------------------------------

MODULE_VALUES = st.one_of(
    st.dates(datetime.date(1950, 1, 1), datetime.date(2150, 12, 31)).map(lambda d: Date(d.year, d.month, d.day)),
    st.sampled_from([Currency.EUR, Currency.JPY, DayCounter.Actual360, MarketIndex.SOFR, MarketIndex.equity("ACME"),
                     MarketIndex.fx_pair("EUR", "USD"), MarketIndex.other("")]),
    st.sampled_from(["18M", "5Y", "2W", "1Y6M", "-3M", "-1D"]).map(Period.parse))
SCALARS = st.one_of(st.none(), st.booleans(), st.integers(-2 ** 63, 2 ** 64 - 1),
                    st.floats(allow_nan=False), st.text(max_size=8), MODULE_VALUES)
KEYS = st.one_of(st.text(max_size=6), st.sampled_from(["corvane.Date", "corvane.dict", "corvane.x", "class"]))
TREES = st.recursive(SCALARS, lambda inner: st.one_of(st.lists(inner, max_size=4),
                                                      st.dictionaries(KEYS, inner, max_size=4)), max_leaves=16)


def same(left, right):
    """Equal, and of the same types all the way down (1, 1.0 and True differ)."""
    if type(left) is not type(right):
        return False
    if isinstance(left, dict):
        return list(left) == list(right) and all(same(left[k], right[k]) for k in left)
    if isinstance(left, list):
        return len(left) == len(right) and all(same(a, b) for a, b in zip(left, right))
    return left == right


WAYS = {
    "dict": lambda v: type(v).from_dict(v.to_dict()),
    "json": lambda v: type(v).from_dict(json.loads(json.dumps(v.to_dict()))),
    "pickle": lambda v: pickle.loads(pickle.dumps(v)),
    "copy": copy.deepcopy,
}


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tree=TREES)
def test_generated_attribute_trees_read_back_through_every_form(tree):
    made = trade_with(tree=tree, pair=[tree, tree])
    for way, round_trip in WAYS.items():
        back = round_trip(made)
        assert same(back.tree, tree), way
        assert same(back.pair, [tree, tree]), way
