"""Python pricers: registration and look-up order on PricingContext and Evaluator, the
call protocol, its refusals, borrows while a pricer runs, and cycle collection."""

import abc
import gc
import pathlib
import subprocess
import sys
import textwrap
import threading
import weakref

import pytest

import corvane
from corvane import CorvaneError, EvaluationResults, Evaluator, Request, Trade
from market_data import context, swap


class Recorder:
    def __init__(self, name="P"):
        self.name, self.calls = name, []

    def evaluate(self, trade, requests, ctx):
        self.calls.append((trade, requests, ctx))
        return EvaluationResults("2025-01-02", self.name)


class A:
    pass


class B(A):
    pass


class C(B):
    pass


class Claims(abc.ABC):
    pass


class AlsoClaims(abc.ABC):
    pass


Claims.register(A)
AlsoClaims.register(A)


@pytest.fixture(params=["context", "evaluator"])
def owner(request):
    """(register, unregister, pricer_for) of a fresh registry owner."""
    if request.param == "context":
        ctx = context()
        return ctx.register_pricer, ctx.unregister_pricer, ctx.pricer_for
    evaluator = Evaluator()
    return evaluator.register, evaluator.unregister, evaluator.pricer_for


@pytest.mark.parametrize("registrations, obj, winner", [
    ([A, B], B(), B),
    ([B, A], B(), B),
    ([B, A], A(), A),
    ([A, B], C(), B),
    ([A, Claims], A(), A),
    ([Claims], A(), Claims),
    ([Claims, AlsoClaims], A(), AlsoClaims),
    ([object], 5, object),
    ([], object(), None),
])
def test_look_up_order(owner, registrations, obj, winner):
    register, _, pricer_for = owner
    pricers = {cls: Recorder(cls.__name__) for cls in registrations}
    for cls in registrations:
        register(cls, pricers[cls])
    assert pricer_for(obj) is pricers.get(winner)


def test_re_registering_keeps_the_position_and_unregistering_moves_it_to_the_end(owner):
    register, unregister, pricer_for = owner
    first, second, replacement = Recorder(), Recorder(), Recorder()
    register(Claims, first)
    register(AlsoClaims, second)
    register(Claims, replacement)
    assert pricer_for(A()) is second
    assert unregister(Claims) is True and unregister(Claims) is False
    register(Claims, replacement)
    assert pricer_for(A()) is replacement


@pytest.mark.parametrize("pricer, message", [
    (5, "pricer of type 'int' must define evaluate(trade, requests, context)"),
    (type("Odd", (), {"evaluate": 1})(), "pricer.evaluate must be callable"),
])
def test_invalid_pricers_are_refused(owner, pricer, message):
    register, _, pricer_for = owner
    with pytest.raises(CorvaneError) as raised:
        register(A, pricer)
    assert str(raised.value) == message and pricer_for(A()) is None


def test_trade_type_must_be_a_class(owner):
    register, unregister, _ = owner
    for call in (lambda: register("A", Recorder()), lambda: unregister(5)):
        with pytest.raises(TypeError) as raised:
            call()
        assert raised.value.__notes__ == ["while processing 'trade_type'"]


@pytest.fixture(scope="module")
def built():
    ctx = context()
    ctx.initialize()
    return ctx


@pytest.mark.parametrize("requests, passed", [
    (None, [Request.Value]),
    ([], []),
    (["Sensitivities", Request.Value, "sensitivities"], [Request.Sensitivities, Request.Value, Request.Sensitivities]),
])
def test_the_pricer_receives_the_trade_the_requests_and_the_context(built, requests, passed):
    pricer = Recorder()
    built.register_pricer(A, pricer)
    try:
        trade = A()
        results = built.evaluate(trade, requests)
    finally:
        built.unregister_pricer(A)
    assert results.identifier == "P"
    (got_trade, got_requests, got_context), = pricer.calls
    assert got_trade is trade and got_context is built and got_requests == passed
    assert all(r is getattr(Request, str(r)) for r in got_requests)


class OwnInstrument(corvane.Instrument):
    pass


class OwnTrade(Trade):
    pass


@pytest.mark.parametrize("registrations, make, identifier", [
    ([corvane.Swap], lambda: swap(), "Swap"),
    ([corvane.Swap], lambda: Trade(swap(), "2025-01-02"), "Swap"),
    ([corvane.Swap, Trade], lambda: Trade(swap(), "2025-01-02"), "Trade"),
    ([Trade, corvane.Swap], lambda: Trade(swap(), "2025-01-02"), "Trade"),
    ([OwnTrade, corvane.Swap], lambda: OwnTrade(swap(), "2025-01-02"), "OwnTrade"),
    ([OwnTrade, corvane.Swap], lambda: Trade(swap(), "2025-01-02"), "Swap"),
    ([corvane.Instrument], lambda: Trade(swap(), "2025-01-02"), "Instrument"),
    ([OwnInstrument], lambda: Trade(OwnInstrument("Z"), "2025-01-02"), "OwnInstrument"),
    ([corvane.FixedRateDeposit], lambda: Trade(swap(), "2025-01-02"), "IRS-5Y"),
])
def test_a_trade_without_a_registration_of_its_own_is_priced_by_its_instruments_class(
        built, registrations, make, identifier):
    for cls in registrations:
        built.register_pricer(cls, Recorder(cls.__name__))
    try:
        trade = make()
        assert built.evaluate(trade).identifier == identifier
        expected = None if identifier == "IRS-5Y" else identifier
        found = built.pricer_for(trade)
        assert (found and found.name) == expected
    finally:
        for cls in registrations:
            built.unregister_pricer(cls)


def test_uninitialised_context_refuses_before_any_pricer_runs():
    ctx = context()
    pricer = Recorder()
    ctx.register_pricer(A, pricer)
    assert ctx.pricer_for(A()) is pricer
    with pytest.raises(CorvaneError, match="not initialized"):
        ctx.evaluate(A())
    evaluator = Evaluator()
    evaluator.register(A, pricer)
    with pytest.raises(CorvaneError, match="not initialized"):
        evaluator.evaluate(A(), ctx)
    with ctx:
        assert evaluator.evaluate(A(), ctx).identifier == "P"
    assert len(pricer.calls) == 1


class Returns:
    def __init__(self, value):
        self.value = value

    def evaluate(self, trade, requests, ctx):
        return self.value


class MyResults(EvaluationResults):
    pass


def test_the_result_must_be_evaluation_results(built):
    own = MyResults("2025-01-02", "mine")
    for value, check in [(None, "Returns.evaluate must return EvaluationResults, got NoneType"), (own, own)]:
        built.register_pricer(A, Returns(value))
        try:
            if isinstance(check, str):
                with pytest.raises(CorvaneError, match=f"^{check}$"):
                    built.evaluate(A())
            else:
                assert built.evaluate(A()) is own
        finally:
            built.unregister_pricer(A)


class Raises:
    def evaluate(self, trade, requests, ctx):
        return {}["discount_curve"]


@pytest.mark.parametrize("trade, identifier", [
    (A(), "?"), (corvane.Trade(corvane.Swap("IRS-1", "2025-01-06", "2030-01-06", 1e6, 0.03, "USD", "SOFR"),
                               "2025-01-02"), "IRS-1")])
def test_a_pricers_own_exception_reaches_the_caller_naming_pricer_and_trade(built, trade, identifier):
    built.register_pricer(type(trade), Raises())
    try:
        with pytest.raises(KeyError) as raised:
            built.evaluate(trade)
        assert raised.value.__notes__ == [f"raised by Raises.evaluate valuing trade '{identifier}'"]
    finally:
        built.unregister_pricer(type(trade))


def test_a_base_pricer_raises_not_implemented(built):
    built.register_pricer(A, corvane.Pricer())
    try:
        with pytest.raises(NotImplementedError):
            built.evaluate(A())
    finally:
        built.unregister_pricer(A)


def test_borrows_while_a_pricer_runs(built):
    evaluator = Evaluator()
    seen = []

    class Reentrant:
        def evaluate(self, trade, requests, ctx):
            built.register_pricer(B, Recorder())
            seen.append(built.unregister_pricer(B))
            seen.append(len(evaluator))
            try:
                evaluator.register(B, Recorder())
                seen.append("registered")
            except RuntimeError as error:
                seen.append(str(error))
            return EvaluationResults("2025-01-02", "re")

    evaluator.register(A, Reentrant())
    built.register_pricer(A, Reentrant())
    try:
        built.evaluate(A())
        assert seen == [True, 1, "registered"]
        seen.clear()
        evaluator.evaluate(A(), built)
        assert seen == [True, 2, "Already borrowed"]
    finally:
        built.unregister_pricer(A)


def test_evaluator_basics():
    evaluator = Evaluator()
    assert len(evaluator) == 0 and not evaluator and repr(evaluator) == "Evaluator(registrations=0)"
    evaluator.register(A, Recorder())
    evaluator.register(B, Recorder())
    evaluator.register(A, Recorder())
    assert len(evaluator) == 2 and repr(evaluator) == "Evaluator(registrations=2)"
    with pytest.raises(CorvaneError, match="^no pricer registered for trade type 'int'$"):
        evaluator.evaluate(5, None)
    provider = object()
    pricer = Recorder()
    evaluator.register(int, pricer)
    evaluator.evaluate(5, provider)
    assert pricer.calls[0][2] is provider and pricer.calls[0][1] == [Request.Value]
    with pytest.raises(TypeError) as raised:
        evaluator.evaluate(5, provider, "Value")
    assert raised.value.__notes__ == ["while processing 'requests'"]
    with pytest.raises(TypeError):
        Evaluator(1)
    with pytest.raises(TypeError):
        type("Sub", (Evaluator,), {})


@pytest.mark.parametrize("make_owner, register", [
    (context, lambda owner, pricer: owner.register_pricer(A, pricer)),
    (Evaluator, lambda owner, pricer: owner.register(A, pricer)),
])
def test_a_pricer_referring_to_its_owner_is_collected(make_owner, register):
    owner = make_owner()
    pricer = Recorder()
    pricer.owner = owner
    register(owner, pricer)
    watch = weakref.ref(pricer)
    del owner, pricer
    gc.collect()
    assert watch() is None


@pytest.mark.parametrize("make, use, name", [
    (context, lambda ctx: ctx.pricer_for(A()), "corvane.PricingContext"),
    (Evaluator, len, "corvane.Evaluator"),
    (context, lambda ctx: Evaluator().evaluate(A(), ctx), "corvane.PricingContext"),
])
def test_owners_refuse_other_threads(make, use, name):
    owner, failures = make(), []

    def run():
        try:
            use(owner)
        except corvane.CorvaneError as error:
            failures.append(str(error))

    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
    assert len(failures) == 1 and failures[0].startswith(f"{name} is unsendable, but sent to another thread")


@pytest.mark.parametrize("recursion_limit", [1_000, 100_000])
def test_a_pricer_calling_back_into_its_context_ends_in_recursion_error(recursion_limit):
    # A raised recursion limit lets the native frames of each level exhaust the thread's stack
    # before the interpreter's own limit is reached: the module itself must stop the descent.
    script = textwrap.dedent(f"""
        import sys
        import corvane
        from market_data import context, swap

        sys.setrecursionlimit({recursion_limit})
        ctx = context()
        trade = corvane.Trade(swap(), "2025-01-02", corvane.Side.PayShort)

        class CallsBack(corvane.Pricer):
            def evaluate(self, trade, requests, ctx):
                return ctx.evaluate(trade, requests)

        with ctx:
            expected = ctx.evaluate(trade, ["Value"]).price
            ctx.register_pricer(corvane.Trade, CallsBack())
            try:
                ctx.evaluate(trade, ["Value"])
            except RecursionError:
                pass
            else:
                raise SystemExit("no RecursionError")
            ctx.unregister_pricer(corvane.Trade)
            assert ctx.evaluate(trade, ["Value"]).price == expected
        print("ok")
    """)
    here = pathlib.Path(__file__).resolve().parent
    run = subprocess.run([sys.executable, "-c", script], cwd=here, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stderr[-2000:]


def fresh_classes():
    """Classes made for one case, so that changing them (their bases, an abstract base
    class's registrations) reaches no other case."""
    class Base:
        pass

    class Sub(Base):
        pass

    class Leaf(Sub):
        pass

    class Root:
        pass

    class Other(Root):
        pass

    class Abstract(abc.ABC):
        pass

    class Duck(type):
        def __instancecheck__(cls, obj):
            return getattr(obj, "quacks", False)

    class Quacker(metaclass=Duck):
        pass

    class Reports:
        """An object that reports another class as its own."""
        __class__ = property(lambda self: self.reported)

        def __init__(self, reported):
            self.reported = reported

    def quacking(value):
        obj = Other()
        obj.quacks = value
        return obj

    return dict(Base=Base, Sub=Sub, Leaf=Leaf, Other=Other, Abstract=Abstract, Quacker=Quacker, Reports=Reports,
                quacking=quacking, Swap=corvane.Swap)


# Steps: ("+", name) registers a new pricer for the class, ("-", name) unregisters it,
# (make, winner) checks the pricer found for make(classes) (None: no pricer), and
# ("do", change) changes the classes.
@pytest.mark.parametrize("steps", [
    [("+", "Base"), (lambda c: c["Leaf"](), "Base"), (lambda c: c["Sub"](), "Base"),
     ("+", "Sub"), (lambda c: c["Leaf"](), "Sub"), (lambda c: c["Base"](), "Base"),
     ("-", "Sub"), (lambda c: c["Leaf"](), "Base"),
     ("+", "Leaf"), ("+", "Sub"), (lambda c: c["Leaf"](), "Leaf"), (lambda c: c["Sub"](), "Sub"),
     ("+", "Base"), (lambda c: c["Leaf"](), "Leaf"), (lambda c: c["Base"](), "Base"),
     ("-", "Base"), (lambda c: c["Base"](), None), (lambda c: c["Leaf"](), "Leaf")],
    [("+", "Abstract"), (lambda c: c["Other"](), None),
     ("do", lambda c: c["Abstract"].register(c["Other"])), (lambda c: c["Other"](), "Abstract"),
     ("+", "Base"), (lambda c: c["Other"](), "Abstract"), (lambda c: c["Leaf"](), "Base")],
    [("+", "Base"), (lambda c: c["Other"](), None),
     ("do", lambda c: setattr(c["Other"], "__bases__", (c["Sub"],))), (lambda c: c["Other"](), "Base")],
    [("+", "Quacker"), (lambda c: c["quacking"](True), "Quacker"), (lambda c: c["quacking"](False), None),
     (lambda c: c["quacking"](True), "Quacker")],
    [("+", "Sub"), (lambda c: c["Reports"](c["Leaf"]), "Sub"), (lambda c: c["Reports"](c["Other"]), None),
     (lambda c: c["Reports"](c["Sub"]), "Sub")],
    [("+", "Other"), (lambda c: Trade(swap(), "2025-01-02"), None), (lambda c: swap(), None),
     ("+", "Swap"), (lambda c: Trade(swap(), "2025-01-02"), "Swap"),
     ("-", "Swap"), (lambda c: Trade(swap(), "2025-01-02"), None)],
], ids=["subclass-before-base", "abstract-registration", "bases-changed", "own-instance-check",
        "reported-class", "native-trade"])
def test_each_look_up_follows_the_registrations_as_they_change(owner, steps):
    register, unregister, pricer_for = owner
    classes = fresh_classes()
    pricers = {}
    for first, second in steps:
        if first == "+":
            pricers[second] = Recorder(second)
            register(classes[second], pricers[second])
        elif first == "-":
            unregister(classes[second])
            del pricers[second]
        elif first == "do":
            second(classes)
        else:
            found = pricer_for(first(classes))
            assert found is (pricers[second] if second else None), (second, found and found.name)
