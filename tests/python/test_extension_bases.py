import gc
import inspect
import sys
import weakref

import pytest

from corvane import CorvaneError, Instrument, MarketDataProvider, Pricer, Swap, Trade
from threads import run_in_thread


class PricerWithInit(Pricer):
    def __init__(self, name):
        self.name = name


class PricerWithoutInit(Pricer):
    pass


class ProviderWithInit(MarketDataProvider):
    def __init__(self, date, *, quotes=None):
        self.date = date
        self.quotes = quotes

    @property
    def evaluation_date(self):
        return self.date


def test_base_classes_leave_arguments_to_the_subclass_init():
    # As object does: the arguments go to the subclass's own __init__.
    pricer = PricerWithInit("black")
    assert pricer.name == "black" and pricer.discount_policy is None
    provider = ProviderWithInit("2025-01-02", quotes={"a": 1})
    assert provider.evaluation_date == "2025-01-02" and provider.quotes == {"a": 1}


@pytest.mark.parametrize("args, kwargs, identifier", [
    (("X", 1, [2]), {"extra": 3}, "X"),
    ((), {"identifier": "X", "notional": 1.0}, "X"),
    (("it's \u20ac",), {}, "it's \u20ac"),
    (("",), {}, ""),
])
def test_instrument_keeps_the_identifier_and_ignores_other_arguments(args, kwargs, identifier):
    instrument = Instrument(*args, **kwargs)
    assert instrument.identifier == identifier
    assert repr(instrument) == f"Instrument(identifier='{identifier}')"


@pytest.mark.parametrize("call, error, message, notes", [
    (lambda: Instrument(), TypeError, "Instrument.__new__() missing 1 required positional argument: 'identifier'",
     None),
    (lambda: Instrument("a", identifier="b"), TypeError,
     "Instrument.__new__() got multiple values for argument 'identifier'", None),
    (lambda: Instrument(1), TypeError, "expected str, got int", ["while processing 'identifier'"]),
    (lambda: Instrument.__init__(Instrument("a"), None, 2), TypeError, "expected str, got NoneType",
     ["while processing 'identifier'"]),
    (lambda: Instrument.__init__(Instrument("a")), TypeError,
     "Instrument.__init__() missing 1 required positional argument: 'identifier'", None),
    (lambda: Pricer(1), TypeError, "Pricer.__new__() takes 0 positional arguments but 1 was given", None),
    (lambda: PricerWithoutInit("p"), TypeError, "Pricer.__new__() takes 0 positional arguments but 1 was given",
     None),
    (lambda: ProviderWithInit(), TypeError, "ProviderWithInit.__init__() missing 1 required positional argument: 'date'",
     None),
    (lambda: MarketDataProvider(date="2025-01-01"), TypeError,
     "MarketDataProvider.__new__() got an unexpected keyword argument 'date'", None),
    (lambda: Pricer().evaluate(), TypeError,
     "Pricer.evaluate() missing 3 required positional arguments: '_trade', '_requests', and '_context'", None),
    (lambda: Pricer().evaluate(1, 2, 3, 4), TypeError,
     "Pricer.evaluate() takes 3 positional arguments but 4 were given", None),
    (lambda: Pricer().evaluate(1, 2, 3, _trade=1), TypeError,
     "Pricer.evaluate() got multiple values for argument '_trade'", None),
    (lambda: Pricer().evaluate(1, 2, context=3), TypeError,
     "Pricer.evaluate() got an unexpected keyword argument 'context'", None),
    (lambda: Pricer().market_data_request(), TypeError,
     "Pricer.market_data_request() missing 1 required positional argument: '_trade'", None),
    (lambda: Pricer().set_discount_policy(), TypeError,
     "Pricer.set_discount_policy() missing 1 required positional argument: 'policy'", None),
    (lambda: Pricer().evaluate(1, 2, 3), NotImplementedError,
     "Pricer.evaluate(trade, requests, context) must be implemented", None),
    (lambda: Pricer().evaluate(_context=None, _requests=[], _trade=None), NotImplementedError,
     "Pricer.evaluate(trade, requests, context) must be implemented", None),
    (lambda: MarketDataProvider().evaluation_date, NotImplementedError,
     "MarketDataProvider.evaluation_date must be implemented", None),
])
def test_errors(call, error, message, notes):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value) == message
    assert getattr(info.value, "__notes__", None) == notes


def test_pricer_defaults_and_discount_policy():
    pricer = Pricer()
    assert pricer.discount_policy is None
    assert pricer.market_data_request(object()) is None
    assert pricer.market_data_request(_trade=None) is None
    policy = object()
    assert pricer.set_discount_policy(policy) is None
    assert pricer.discount_policy is policy
    pricer.set_discount_policy(policy=None)
    assert pricer.discount_policy is None


def test_replaced_policy_is_released_after_the_pricer_is_free(monkeypatch):
    reports, seen = [], []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)

    class Policy:
        def __init__(self, pricer):
            self.pricer = pricer

        def __del__(self):
            seen.append(self.pricer.discount_policy)

    pricer = Pricer()
    pricer.set_discount_policy(Policy(pricer))
    pricer.set_discount_policy("next")
    assert seen == ["next"] and reports == []


@pytest.mark.parametrize("obj, name, value", [
    (Instrument("a"), "identifier", "b"),
    (Pricer(), "discount_policy", None),
    (MarketDataProvider(), "evaluation_date", "2025-01-01"),
])
def test_attributes_are_read_only_but_the_instance_dict_is_open(obj, name, value):
    with pytest.raises(AttributeError, match=f"^attribute '{name}' of 'corvane.{type(obj).__name__}' objects is not "
                                             "writable$"):
        setattr(obj, name, value)
    obj.note = value
    assert obj.__dict__ == {"note": value}
    with pytest.raises(TypeError):
        weakref.ref(obj)


def test_instrument_subclasses():
    class Renamed(Instrument):
        def __init__(self, identifier, scale):
            super().__init__(identifier + "-renamed")
            self.scale = scale

    class SkipsInit(Instrument):
        def __init__(self, *args, **kwargs):
            pass

    class Overrides(Instrument):
        identifier = property(lambda self: "overridden")

    renamed = Renamed("A", scale=2)
    assert (renamed.identifier, renamed.scale) == ("A-renamed", 2)
    assert repr(renamed) == "Renamed(identifier='A-renamed')"
    assert SkipsInit("B", 1, 2).identifier == "B"
    assert SkipsInit(identifier="C", x=1).identifier == "C"
    overrides = Overrides("D")
    assert overrides.identifier == "overridden" and repr(overrides) == "Overrides(identifier='D')"
    with pytest.raises(TypeError) as info:
        Renamed(5, 2)
    assert info.value.__notes__ == ["while processing 'identifier'"]


def test_provider_and_pricer_subclasses():
    class Provider(MarketDataProvider):
        evaluation_date = property(lambda self: "2025-01-02")

    class Quoting(Pricer):
        def evaluate(self, trade, requests, context):
            return (trade, requests, context.evaluation_date)

    class Named(PricerWithInit):
        def __new__(cls, name):
            return super().__new__(cls)

    assert Quoting().evaluate("t", [], Provider()) == ("t", [], "2025-01-02")
    named = Named("p")
    assert named.name == "p" and named.discount_policy is None


class Holder:
    pass


class SubPricer(Pricer):
    pass


def in_dict(factory):
    def link(holder):
        obj = factory()
        obj.holder = holder
        return obj
    return link


def as_policy(factory):
    def link(holder):
        obj = factory()
        obj.set_discount_policy(holder)
        return obj
    return link


@pytest.mark.parametrize("link", [
    pytest.param(in_dict(lambda: Instrument("a")), id="Instrument dict"),
    pytest.param(in_dict(Pricer), id="Pricer dict"),
    pytest.param(in_dict(MarketDataProvider), id="MarketDataProvider dict"),
    pytest.param(as_policy(Pricer), id="Pricer policy"),
    pytest.param(as_policy(SubPricer), id="subclass policy"),
])
def test_cycles_through_the_objects_are_collected(link):
    holder = Holder()
    holder.owner = link(holder)
    probe = weakref.ref(holder)
    del holder
    gc.collect()
    assert probe() is None


@pytest.mark.parametrize("factory, use", [
    pytest.param(lambda: Instrument("a"), repr, id="Instrument repr"),
    pytest.param(lambda: Instrument("a"), lambda obj: obj.identifier, id="Instrument.identifier"),
    pytest.param(lambda: Instrument("a"), lambda obj: Instrument.__init__(obj, "b"), id="Instrument.__init__"),
    pytest.param(lambda: type("Sub", (Instrument,), {})("a"), lambda obj: obj.identifier, id="subclass"),
    pytest.param(lambda: type("MyPricer", (Pricer,), {})(), lambda obj: obj.discount_policy, id="Pricer subclass"),
    pytest.param(lambda: type("MySwap", (Swap,), {})("a", "2025-01-06", "2030-01-06", 1e6, 0.03, "USD", "SOFR"),
                 lambda obj: obj.notional, id="Swap subclass"),
    pytest.param(lambda: type("FeeTrade", (Trade,), {})(Instrument("x"), "2025-01-02"), lambda obj: obj.side,
                 id="Trade subclass"),
    pytest.param(Pricer, lambda obj: obj.evaluate(1, 2, 3), id="Pricer.evaluate"),
    pytest.param(Pricer, lambda obj: obj.market_data_request(1), id="Pricer.market_data_request"),
    pytest.param(Pricer, lambda obj: obj.set_discount_policy(1), id="Pricer.set_discount_policy"),
    pytest.param(Pricer, lambda obj: obj.discount_policy, id="Pricer.discount_policy"),
    pytest.param(MarketDataProvider, lambda obj: obj.evaluation_date, id="MarketDataProvider.evaluation_date"),
])
def test_use_on_another_thread_is_refused(factory, use):
    obj = factory()
    base = next(cls for cls in type(obj).__mro__ if cls in (Instrument, Pricer, MarketDataProvider, Swap, Trade))
    error = run_in_thread(lambda: use(obj)).get("error")
    assert isinstance(error, CorvaneError)
    # A subclass is named as Python shows it.
    shown = f"corvane.{base.__name__}" if type(obj) is base else type(obj).__name__
    assert str(error).startswith(f"{shown} is unsendable, but sent to another thread")
    # Unchanged, and still usable on its own thread.
    assert repr(obj)
    assert getattr(obj, "identifier", "a") == "a" and getattr(obj, "discount_policy", None) is None


def test_instrument_dropped_on_another_thread_is_reported(monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reports.append(str(report.exc_value)))
    holder = [Instrument("a")]
    run_in_thread(holder.clear)
    assert reports == ["corvane.Instrument is unsendable, but is being dropped on another thread"]


@pytest.mark.parametrize("cls, signature, doc", [
    (Instrument, "(identifier, *_args, **_kwargs)",
     "Optional base class for user-defined financial products.\n\nSubclasses may add arbitrary Python attributes and "
     "may override\n`identifier`. Plain Python classes can also be registered directly."),
    (Pricer, "()", "Optional base class for Python pricing implementations.\n\n"),
    (MarketDataProvider, "()", "Optional base class for Python market-data providers.\n\n"),
])
def test_class_documents_and_signatures(cls, signature, doc):
    assert cls.__text_signature__ == signature
    assert str(inspect.signature(cls)) == signature
    assert cls.__doc__.startswith(doc)


@pytest.mark.parametrize("member, doc", [
    (Instrument.identifier, "Stable product identifier used in evaluation results and diagnostics."),
    (Pricer.evaluate, "Evaluates a trade. Subclasses must override this method."),
    (Pricer.set_discount_policy, "Installs a custom discount policy object for the Python pricer."),
    (Pricer.discount_policy, "Currently installed custom discount policy object."),
    (MarketDataProvider.evaluation_date, "Reference date supplied by a concrete provider."),
])
def test_member_documents(member, doc):
    assert member.__doc__ == doc
