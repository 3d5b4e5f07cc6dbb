"""run_xva and evaluate_script release the interpreter while they compute: other Python
threads keep running beside them, the context still refuses use from those threads,
and an optional `progress` callable sees the work done a few times a second."""
import json
import os
import signal
import subprocess
import sys
import threading

import pytest

from corvane import CorvaneError, CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import HULL_WHITE, context
from threads import start_in_thread

CSA = CsaTerms("SOFR", "USD", 0.01, 0.4)
MODEL = {"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}


def netting_sets(count):
    return [NettingSet(f"c{k}", [Trade(Swap(f"P{k}", "2025-01-06", f"{2035 - k}-01-06", 1e7, 0.035, "USD", "SOFR"),
                                       "2025-01-02", "PayShort")], CSA) for k in range(count)]


def xva(ctx, n_paths, sets=3, **kwargs):
    config = XvaConfig.from_dict({"model_configs": [MODEL], "n_paths": n_paths, "seed": 7, "frequency": "Monthly"})
    result = ctx.run_xva(config, netting_sets(sets), **kwargs)
    return result.xva_values.to_dict("list"), result.sensitivities.to_dict("list")


def script(ctx, n_paths, iterations=10, **kwargs):
    product = {"events": [{"date": "2026-01-02", "code": f"s = 0; for i in range(1, {iterations}) {{ s += 1; }}"
                                                         " v = 0; v pays 100;"}],
               "currency": "USD", "models": [{"market_index": "SOFR", "model": HULL_WHITE}]}
    return ctx.evaluate_script(product, n_paths=n_paths, **kwargs)


# (call, a run of a few seconds on a loaded two-core machine, a short run, its work in all)
CALLS = {
    "run_xva": (lambda ctx, **kw: xva(ctx, 8000, sets=1, **kw), lambda ctx, **kw: xva(ctx, 64, **kw), 3 + 3 * 64),
    "evaluate_script": (lambda ctx, **kw: script(ctx, 4000, iterations=2000, **kw),
                        lambda ctx, **kw: script(ctx, 50, **kw), 50),
}


@pytest.fixture
def ctx(monkeypatch):
    monkeypatch.setenv("CORVANE_XVA_WORKERS", "2")  # a run of about the same length on any machine
    ctx = context(simulations=[])
    with ctx:
        yield ctx


@pytest.mark.parametrize("call", CALLS)
def test_other_threads_run_beside_a_long_call_and_are_refused_the_context(ctx, call):
    long_run = CALLS[call][0]
    events, stop = [], threading.Event()

    def ticker():
        while not stop.is_set():
            events.append("tick")
            if "start" in events and not any(event.startswith("refused") for event in events):
                try:
                    ctx.evaluate_script({"events": [{"date": "2026-01-02", "code": "v = 1;"}], "currency": "USD"})
                    events.append("accepted")
                except CorvaneError as error:
                    events.append(f"refused {error}")
            stop.wait(0.01)

    thread = threading.Thread(target=ticker)
    thread.start()
    while "tick" not in events:
        stop.wait(0.01)
    events.append("start")
    long_run(ctx)
    events.append("end")
    stop.set()
    thread.join()
    # While the call held the interpreter the ticker stalled until it returned; now it
    # ticks on through the run, and is refused the context on the first tick inside it.
    during = events[events.index("start") + 1:events.index("end")]
    assert during.count("tick") >= 5, events
    refusals = [event for event in events if event.startswith(("refused", "accepted"))]
    assert len(refusals) == 1 and refusals[0] in during, events
    assert "is unsendable, but sent to another thread" in refusals[0]


@pytest.mark.parametrize("call", CALLS)
def test_progress_sees_the_work_done_in_order_and_ends_at_the_total(ctx, call):
    _, short_run, total = CALLS[call]
    seen = []
    assert short_run(ctx, progress=lambda done, all_work: seen.append((done, all_work))) == short_run(ctx)
    assert seen and seen[-1] == (total, total)
    assert all(all_work == total for _, all_work in seen)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)


@pytest.mark.parametrize("call", CALLS)
def test_an_exception_from_progress_stops_the_run_and_propagates(ctx, call):
    long_run, short_run, _ = CALLS[call]
    calls = []

    class Stop(Exception):
        pass

    def progress(done, total):
        calls.append(done)
        raise Stop(done)

    with pytest.raises(Stop):
        long_run(ctx, progress=progress)
    assert len(calls) == 1
    assert short_run(ctx)  # the context is left as it was


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("progress", [1, "bar"])
def test_progress_must_be_callable(ctx, call, progress):
    with pytest.raises(TypeError, match="object is not callable") as raised:
        CALLS[call][1](ctx, progress=progress)
    assert raised.value.__notes__ == ["while processing 'progress'"]


def test_runs_on_two_threads_at_once_give_the_figures_of_runs_one_after_the_other(ctx):
    # Each thread with a context of its own: the XVA workers and the script valuation
    # share nothing once the interpreter is released.
    expected = xva(ctx, 2000), script(ctx, 2000, iterations=50)

    def script_on_its_own_context():
        own = context(simulations=[])
        with own:
            return script(own, 2000, iterations=50)

    thread, beside = start_in_thread(script_on_its_own_context)
    figures = xva(ctx, 2000)
    thread.join()
    assert (figures, beside.get("value")) == expected, beside.get("error")


# ---- calls made from a progress callable ----------------------------------------------------

# What a progress callable may call while its run goes on, on the running context or on
# another: a run of its own never starts, and neither does anything that needs the
# run's context or the thread's tape (which a script's paths are on).
NESTED = [(name, where) for name in ("run_xva", "evaluate_script", "evaluate") for where in ("same", "other")] + [
    (name, "same") for name in ("initialize", "__exit__", "register_pricer")] + [
    ("initialize", "other"), ("__enter__", "same"), ("__exit__", "other"), ("__enter__", "other")]


def nested_outcome(outer, name, where):
    # Only a script holds the thread's tape, which entering, leaving and building use.
    if outer == "run_xva" and where == "other" and name in ("evaluate", "initialize", "__enter__", "__exit__"):
        return "same figures"
    holder = ("this PricingContext" if where == "same"
              else "the worker team" if outer == "run_xva" else "the calling thread")
    return f"PricingContext.{name}() refused: {holder} is busy with a run of PricingContext.{outer}()"


def calls_from_progress(outer):
    """Child: the long `outer` run whose first progress call makes every NESTED call;
    prints each outcome, and whether the run gave the figures it gives alone."""
    trade = Trade(Swap("E", "2025-01-06", "2030-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02")
    nested = {
        "run_xva": lambda c: xva(c, 64, sets=1),
        "evaluate_script": lambda c: script(c, 50),
        "evaluate": lambda c: (lambda r: (r.price, r.raw_sensitivities))(c.evaluate(trade, ["Value", "Sensitivities"])),
        "initialize": lambda c: c.initialize(),
        "__enter__": lambda c: c.__enter__() is c,
        "__exit__": lambda c: c.__exit__(None, None, None),
        "register_pricer": lambda c: c.register_pricer(Swap, lambda *args: None),
    }
    ctx, other = context(simulations=[]), context(simulations=[])
    with ctx, other:
        contexts = {"same": ctx, "other": other}
        outcomes, figures = {}, {}

        def progress(done, total):
            for name, where in NESTED:
                if (name, where) in outcomes:
                    continue
                try:
                    figures[name, where] = nested[name](contexts[where])
                    outcomes[name, where] = "completed"
                except CorvaneError as error:
                    outcomes[name, where] = str(error).split(", which")[0]

        ran = CALLS[outer][0](ctx, progress=progress)
        alone = CALLS[outer][0](ctx)
        for key, value in figures.items():
            outcomes[key] = "same figures" if value == nested[key[0]](contexts[key[1]]) else "other figures"
    print(json.dumps({"run": ran == alone, "calls": [[*key, outcomes.get(key)] for key in NESTED]}))


@pytest.mark.parametrize("workers", [1, 2, 8])
@pytest.mark.parametrize("outer", CALLS)
def test_calls_from_a_progress_callable_complete_alone_or_are_refused(outer, workers):
    here = os.path.dirname(os.path.abspath(__file__))
    child = subprocess.run(
        [sys.executable, "-c", f"import test_long_runs as t; t.calls_from_progress({outer!r})"], cwd=here,
        env={**os.environ, "CORVANE_XVA_WORKERS": str(workers)}, capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    assert outcome["run"] is True
    assert outcome["calls"] == [[name, where, nested_outcome(outer, name, where)] for name, where in NESTED]


# One netting set of 20,000 swaps of 5 to 10 years: converting its trades lasts several
# times the monitor's interval (0.15 s) even on a fast idle machine.
BIG_SET = """
from corvane import CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context
trades = [Trade(Swap(f"P{k}", "2025-01-06", f"{2030 + k % 6}-01-06", 1e6, 0.035, "USD", "SOFR"), "2025-01-02")
          for k in range(20000)]
config = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                              "parameter_source": {"Fixed": {"sigma": 0.01}}}], "n_paths": 1, "seed": 7,
                              "frequency": "Annual"})
ctx = context(simulations=[])
with ctx:
    seen = []

    def progress(done, total):
        seen.append((done, total))
        if len(seen) == 1:
            print("progress", flush=True)

    print("ready", flush=True)
    try:
        ctx.run_xva(config, [NettingSet("big", trades, CsaTerms("SOFR", "USD", 0.01, 0.4))], progress=progress)
        print("finished", seen, flush=True)
    except KeyboardInterrupt:
        print("interrupted", seen, flush=True)
"""


def test_ctrl_c_and_progress_reach_the_conversion_of_a_large_netting_set():
    here = os.path.dirname(os.path.abspath(__file__))
    # Ctrl-C must reach the child even when this run was started with SIGINT ignored.
    child = subprocess.Popen([sys.executable, "-c", BIG_SET], cwd=here, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        assert child.stdout.readline().strip() == "ready"
        assert child.stdout.readline().strip() == "progress"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    word, seen = out.split(" ", 1)
    assert word == "interrupted", err
    # Progress came while the trades were still being converted, which it counts as half
    # the work (each trade once converted, once simulated), and Ctrl-C sent then stopped
    # the run.
    seen = json.loads(seen.replace("(", "[").replace(")", "]"))
    assert seen[0][0] < 20000 and all(total == 40000 for _, total in seen)
