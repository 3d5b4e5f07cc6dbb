import gc
import sys

import pytest

import corvane
from corvane import DayCounter, MarketIndex
from threads import run_in_thread


@pytest.mark.parametrize("call, message", [
    (lambda: MarketIndex.collateral(), "MarketIndex.collateral() missing 2 required positional arguments: "
                                       "'currency' and 'collateral_currency'"),
    (lambda: MarketIndex.collateral("USD"), "MarketIndex.collateral() missing 1 required positional argument: "
                                            "'collateral_currency'"),
    (lambda: MarketIndex.collateral("USD", "EUR", "GBP"), "MarketIndex.collateral() takes 2 positional arguments "
                                                          "but 3 were given"),
    (lambda: MarketIndex.equity("A", "B"), "MarketIndex.equity() takes 1 positional arguments but 2 were given"),
    (lambda: MarketIndex.collateral("USD", currency="EUR"), "MarketIndex.collateral() got multiple values for "
                                                            "argument 'currency'"),
    (lambda: MarketIndex.collateral("USD", "EUR", curency="GBP"), "MarketIndex.collateral() got an unexpected "
                                                                   "keyword argument 'curency'"),
    (lambda: DayCounter.Actual360.year_fraction(start="2025-01-01", End="2025-02-01"),
     "DayCounter.year_fraction() got an unexpected keyword argument 'End'"),
    (lambda: DayCounter.Actual360.day_count(), "DayCounter.day_count() missing 2 required positional arguments: "
                                               "'start' and 'end'"),
])
def test_argument_binding_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_keywords_bind_by_name():
    assert MarketIndex.collateral(collateral_currency="EUR", currency="USD") == MarketIndex.collateral("USD", "EUR")
    assert MarketIndex.fx_pair("USD", quote="EUR") == MarketIndex.fx_pair("USD", "EUR")


def test_a_failed_call_leaves_the_module_usable():
    with pytest.raises(TypeError):
        MarketIndex.equity(1)
    assert str(MarketIndex.equity("X")) == "EQ:X"


# Thread binding and subclass construction concern the classes that carry them;
# the tests run for those registered so far.
THREAD_BOUND = [(name, f"corvane.{name}") for name in ("Evaluator", "Pricer", "MarketDataProvider")
                if hasattr(corvane, name)]
SUBCLASSABLE = [name for name in ("Pricer", "MarketDataProvider") if hasattr(corvane, name)]


@pytest.mark.skipif(not THREAD_BOUND, reason="no thread-bound class registered yet")
@pytest.mark.parametrize("name, native", THREAD_BOUND)
def test_thread_bound_object_refuses_use_and_reports_drop_on_another_thread(name, native, monkeypatch):
    obj = getattr(corvane, name)()
    outcome = run_in_thread(lambda: repr(obj) if name == "Evaluator" else obj.discount_policy
                            if name == "Pricer" else obj.evaluation_date)
    error = outcome.get("error")
    assert isinstance(error, corvane.CorvaneError)
    assert f"{native} is unsendable, but sent to another thread" in str(error)
    assert "spread a book over processes, not threads" in str(error)
    assert repr(obj)  # still usable on its own thread

    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(report.exc_value))
    holder = [getattr(corvane, name)()]
    run_in_thread(holder.clear)
    gc.collect()
    assert any(f"{native} is unsendable, but is being dropped on another thread" == str(e) for e in reports)


@pytest.mark.skipif(not SUBCLASSABLE, reason="no subclassable class registered yet")
@pytest.mark.parametrize("name", SUBCLASSABLE)
def test_subclass_built_through_new_is_complete_and_collectable(name):
    base = getattr(corvane, name)

    class Derived(base):
        def __init__(self):  # skips the base __init__ on purpose
            self.me = self

    obj = Derived()
    assert isinstance(obj, base) and obj.me is obj
    assert gc.is_tracked(obj)
    del obj
    gc.collect()
