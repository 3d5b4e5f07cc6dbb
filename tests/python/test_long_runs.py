"""run_xva and evaluate_script release the interpreter while they compute: other Python
threads keep running beside them, the context still refuses use from those threads,
and an optional `progress` callable sees the work done a few times a second."""
import threading
import time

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
    "run_xva": (lambda ctx, **kw: xva(ctx, 8000, sets=1, **kw), lambda ctx, **kw: xva(ctx, 64, **kw), 3),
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
    ticks, running, stop, refusals = [], threading.Event(), threading.Event(), []

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            if running.is_set() and not refusals:  # the first tick once the run has started
                try:
                    ctx.evaluate_script({"events": [{"date": "2026-01-02", "code": "v = 1;"}], "currency": "USD"})
                    refusals.append("accepted")
                except CorvaneError as error:
                    refusals.append(str(error))
            time.sleep(0.1)

    thread = threading.Thread(target=ticker)
    thread.start()
    while not ticks:
        time.sleep(0.01)
    started = time.monotonic()
    running.set()
    long_run(ctx)
    ended = time.monotonic()
    while ticks[-1] <= ended:
        time.sleep(0.01)
    stop.set()
    thread.join()
    # The gaps between the ticks around and during the run. While the call held the
    # interpreter the ticker stalled for the whole run; now it ticks on, with a margin
    # for a loaded machine measured against the run's own length.
    spanning = [t for t in ticks if t <= started][-1:] + [t for t in ticks if started < t]
    spanning = spanning[:next(i for i, t in enumerate(spanning) if t > ended) + 1]
    longest = max(b - a for a, b in zip(spanning, spanning[1:]))
    assert longest < max(0.3, (ended - started) / 3), (longest, ended - started)
    assert len(refusals) == 1 and "is unsendable, but sent to another thread" in refusals[0]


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
