"""NettingSet: its forms, what it refuses and how a refusal inside a set's form
names the set and the trade."""
import gc
import math

import pytest

from corvane import CapFloor, CorvaneError, CsaTerms, NettingSet, Trade
from xva_data import CSA, book_form, swap, trade


def test_netting_set_forms():
    csa = CsaTerms(**CSA)
    empty = NettingSet("clientA", [], csa)
    assert len(empty) == 0 and empty.name == "clientA"
    assert repr(empty) == "NettingSet(name='clientA', trades=0)"
    generated = NettingSet(name="it's", trades=(trade() for _ in range(2)), csa=csa)
    assert len(generated) == 2 and repr(generated) == "NettingSet(name='it's', trades=2)"


def cap_floor():
    return CapFloor("C1", "2025-01-06", "2028-01-06", 0.04, 1e6, "USD", "SOFR", "Cap")


@pytest.mark.parametrize("trades, csa, error, message", [
    (lambda: swap(), CSA, TypeError, "'corvane.Swap' object is not iterable"),
    (lambda: [trade(), swap("S2")], CSA, TypeError,
     "Netting set 'clientA', trade 'S2': NettingSet requires Trade objects, not bare instruments"),
    (lambda: [trade(), 7], CSA, TypeError,
     "Netting set 'clientA', trades[1]: NettingSet requires Trade objects, not bare instruments"),
    (lambda: [trade(cap_floor())], CSA, CorvaneError,
     "Netting set 'clientA', trade 'C1': unsupported instrument type in netting set: a Trade of CapFloor 'C1'; a "
     "netting set takes Trades of Swap, CrossCurrencySwap, BasisSwap, FixFloatCrossCurrencySwap, FixedRateBond, "
     "FloatingRateNote and FixedRateDeposit (value the others with PricingContext.evaluate)"),
    (lambda: [], None, TypeError, None),
])
def test_netting_set_refusals(trades, csa, error, message):
    terms = CsaTerms(**csa) if csa else CSA  # a dict is no CsaTerms
    with pytest.raises(error) as raised:
        NettingSet("clientA", trades(), terms)
    if message is not None:
        assert str(raised.value) == message
    else:
        assert raised.value.__notes__ == ["while processing 'csa'"]


def set_maturity(form, value):
    form["trades"][2]["instrument"]["Swap"]["maturity_date"] = value


def name_with_nul(form):
    form["trades"][2]["instrument"]["Swap"]["identifier"] = "IRS\x003"
    set_maturity(form, "2030-02-30")


def set_named_with_nul(form):
    form["name"] = "BOOK\x007"
    set_maturity(form, "2030-02-30")


def drop_identifier(form):
    del form["trades"][2]["instrument"]["Swap"]["identifier"]


@pytest.mark.parametrize("change, error, message, notes", [
    (lambda form: set_maturity(form, "2030-02-30"), CorvaneError,
     "Netting set 'BOOK-7', trade 'IRS-3': Swap 'IRS-3', field 'maturity_date': Date parsing error: input is out of "
     "range in '2030-02-30'",
     ["while processing 'maturity_date'"]),
    (name_with_nul, CorvaneError,
     "Netting set 'BOOK-7', trade 'IRS\\x003': Swap 'IRS\\x003', field 'maturity_date': Date parsing error: input "
     "is out of range in '2030-02-30'",
     ["while processing 'maturity_date'"]),
    (set_named_with_nul, CorvaneError,
     "Netting set 'BOOK\\x007', trade 'IRS-3': Swap 'IRS-3', field 'maturity_date': Date parsing error: input "
     "is out of range in '2030-02-30'",
     ["while processing 'maturity_date'"]),
    (drop_identifier, TypeError,
     "Netting set 'BOOK-7', trades[2]: Swap.__new__() missing 1 required positional argument: 'identifier'", None),
    (lambda form: form["csa"].update(counterparty_threshold=math.nan), CorvaneError,
     "Netting set 'BOOK-7': Invalid value error: CSA counterparty_threshold must be finite and non-negative", None),
    (lambda form: form["csa"].update(own_threshold=-1.0), CorvaneError,
     "Netting set 'BOOK-7': Invalid value error: CSA own_threshold must be finite and non-negative", None),
])
def test_a_refusal_inside_a_sets_form_names_the_set_and_the_trade(change, error, message, notes):
    form = book_form()
    change(form)
    with pytest.raises(error) as raised:
        NettingSet.from_dict(form)
    assert str(raised.value) == message
    assert getattr(raised.value, "__notes__", None) == notes


def test_netting_set_in_a_reference_cycle_is_collected():
    collected = []

    class Tracked(Trade):
        def __del__(self):
            collected.append(True)

    held = Tracked(swap(), "2025-01-02", "PayShort")
    held.netting_set = NettingSet("clientA", [held], CsaTerms(**CSA))
    del held
    gc.collect()
    assert collected == [True]
