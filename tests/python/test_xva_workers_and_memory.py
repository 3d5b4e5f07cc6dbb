"""A run's workers and memory: Ctrl-C, the worker count and its cap, and the
bounds on what a run holds, in processes of their own where they need one."""
import os
import re
import signal
import subprocess
import sys
import time

import pytest

from corvane import CorvaneError, CsaTerms, NettingSet, Swap, Trade, XvaConfig
from xva_data import CONFIG, CSA, swap, trade, xva_context  # noqa: F401 (fixture)


RUN_IN_CHILD = """
import os, sys, time
sys.path.insert(0, {here!r})
{prelude}
import corvane
from corvane import CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context
ctx = context(simulations=[])
with ctx:
    trade = Trade(Swap("P", "2025-01-06", "2035-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02", "PayShort")
    config = XvaConfig.from_dict({{"model_configs": [{{"market_index": "SOFR", "lambda": 0.03,
                                   "parameter_source": {{"Fixed": {{"sigma": 0.01}}}}}}],
                                  "n_paths": {paths}, "seed": 7, "frequency": "Monthly"}})
    print("ready", flush=True)
    try:
        ctx.run_xva(config, [NettingSet("client", [trade], CsaTerms("SOFR", "USD", 0.01, 0.4))]{arguments})
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
"""


def start_child(paths, prelude="", arguments=""):
    code = RUN_IN_CHILD.format(here=os.path.dirname(os.path.abspath(__file__)), prelude=prelude, paths=paths,
                               arguments=arguments)
    # The child counts its workers from its CPUs: a cap set for the suite would hide that.
    env = {name: value for name, value in os.environ.items() if name != "CORVANE_XVA_WORKERS"}
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def test_ctrl_c_stops_a_long_run_within_a_second():
    child = start_child(paths=10_000_000)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert out.strip() == "interrupted", err
    # Ten million paths run for far longer; the bound leaves room for a loaded machine
    # and the child's own exit, and still shows the run stopped where it was.
    assert time.monotonic() - sent < 5.0


def test_a_run_on_one_processor_prints_nothing():
    child = start_child(paths=64, prelude="os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})")
    out, err = child.communicate(timeout=60)
    assert out.split() == ["ready", "finished"]
    assert err == ""


def test_a_run_starts_one_worker_per_usable_cpu():
    # Two usable CPUs: two worker threads beside the calling one (the caller only waits),
    # counted from the first progress call of a long run, which then stops it; the
    # workers end with the run.
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        pytest.skip("needs two processors")
    prelude = (f"os.sched_setaffinity(0, {set(cpus[:2])!r})\n"
               "counts = []\n"
               "def progress(done, total):\n"
               "    counts.append(len(os.listdir('/proc/self/task')))\n"
               "    raise KeyboardInterrupt\n"
               "import atexit; atexit.register(lambda: print(counts, len(os.listdir('/proc/self/task')), flush=True))")
    child = start_child(paths=10_000_000, prelude=prelude, arguments=", progress=progress")
    out, err = child.communicate(timeout=60)
    assert out.split() == ["ready", "interrupted", "[3]", "1"], err


def test_worker_cap_leaves_every_figure_unchanged(xva_context, monkeypatch):
    sets = [NettingSet("a", [trade()], CsaTerms(**CSA)), NettingSet("b", [trade(swap("S2"))], CsaTerms(**CSA))]

    def figures(cap):
        if cap is None:
            monkeypatch.delenv("CORVANE_XVA_WORKERS", raising=False)
        else:
            monkeypatch.setenv("CORVANE_XVA_WORKERS", cap)
        result = xva_context.run_xva(XvaConfig.from_dict({**CONFIG, "n_paths": 600}), sets)
        profiles = [p.to_dataframe().to_dict("list") for p in result.exposures]
        return result.xva_values.to_dict("list"), result.sensitivities.to_dict("list"), profiles

    expected = figures(None)
    for cap in ("1", "2", "3", "64", ""):
        assert figures(cap) == expected, cap


@pytest.mark.parametrize("cap", ["0", "-1", "two", "2.5"])
def test_worker_cap_refuses_what_is_not_a_positive_count(xva_context, monkeypatch, cap):
    monkeypatch.setenv("CORVANE_XVA_WORKERS", cap)
    message = f"invalid CORVANE_XVA_WORKERS: expected a whole number of at least 1, got '{cap}'"
    with pytest.raises(CorvaneError, match=re.escape(message)):
        xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("a", [trade()], CsaTerms(**CSA))])


MEMORY_CHILD = """
import resource, signal, sys
sys.path.insert(0, {here!r})
resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
import corvane
from corvane import CsaTerms, NettingSet, Swap, Trade, XvaConfig
from explore_market import context
config = XvaConfig.from_dict({{"model_configs": [{{"market_index": "SOFR", "lambda": 0.03,
                               "parameter_source": {{"Fixed": {{"sigma": 0.01}}}}}}],
                              "n_paths": {paths}, "seed": 7, "frequency": "{frequency}"}})
ctx = context(simulations=[])
with ctx:
    {run}
"""

# Twenty collateralised netting sets of a 30Y swap each, every one starting on another day,
# on a monthly grid: each asks for a remuneration discount at every date.
COLLATERALISED_SETS = """csa = CsaTerms("SOFR", "USD", 0.01, 0.4, variation_margin=True, minimum_transfer_amount=1e5)
    sets = [NettingSet(f"s{k}", [Trade(Swap(f"P{k}", f"2025-01-{6 + k:02d}", f"2055-01-{6 + k:02d}", 1e7, 0.035, "USD",
                                            "SOFR"), "2025-01-02", "PayShort")], csa) for k in range(20)]
    print(len(ctx.run_xva(config, sets).xva_values), flush=True)"""

# A billion paths of one swap, stopped after three seconds.
MANY_PATHS = """sets = [NettingSet("c", [Trade(Swap("P", "2025-01-06", "2030-01-06", 1e7, 0.035, "USD", "SOFR"), "2025-01-02",
                                     "PayShort")], CsaTerms("SOFR", "USD", 0.01, 0.4))]
    signal.signal(signal.SIGALRM, lambda *_: signal.raise_signal(signal.SIGINT))
    signal.setitimer(signal.ITIMER_REAL, 3.0)
    try:
        ctx.run_xva(config, sets)
    except KeyboardInterrupt:
        print("interrupted", flush=True)"""


# A book of 200 netting sets of 1 to 20 swaps each, 1 to 20 years long, some forward-starting: the sets
# run a few at a time, each worker on one of them, so the run holds about what its largest sets need
# (all of them at once took about 1.7 GB). With `big`, one more set of 1,500 30Y swaps, beyond the bound
# alone even for one worker: the run is refused, naming it, before anything of that size is made.
BOOK = """import random
    rng = random.Random(5)
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.005)
    sets = []
    for k in range(200):
        swaps = []
        for s in range(rng.randint(1, 20)):
            start = f"{{2025 + rng.randint(0, 1)}}-{{rng.randint(2, 12):02d}}-{{rng.randint(1, 28):02d}}"
            end = f"{{int(start[:4]) + rng.randint(1, 20)}}{{start[4:]}}"
            swaps.append(Trade(Swap(f"T{{k}}-{{s}}", start, end, rng.choice((1e6, 5e6, 2e7)), 0.035, "USD", "SOFR"),
                               "2025-01-02", rng.choice(("PayShort", "LongReceive"))))
        sets.append(NettingSet(f"N{{k:03d}}", swaps, csa))
    if {big}:
        starts = [f"{{2025 + k // 300}}-{{2 + k // 28 % 10:02d}}-{{1 + k % 28:02d}}" for k in range(1500)]
        sets.append(NettingSet("big", [Trade(Swap(f"B{{k}}", start, f"{{int(start[:4]) + 30}}{{start[4:]}}", 1e7, 0.035,
                                                  "USD", "SOFR"), "2025-01-02", "PayShort")
                                       for k, start in enumerate(starts)], csa))
    try:
        print(len(ctx.run_xva(config, sets).xva_values), flush=True)
    except corvane.CorvaneError as error:
        print(str(error).split(";")[0].replace(" ", "_"), flush=True)"""


# One netting set of 1,000 30Y swaps, each starting on another day, on an annual grid: about
# 30,000 distinct bonds at the first dates. Grouping a date's claims by the answers they read
# took the square of that (3.6 GB) and was refused for memory.
WIDE_DATES = """starts = [f"{2025 + k // 308}-{2 + k // 28 % 11:02d}-{1 + k % 28:02d}" for k in range(1000)]
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.005)
    sets = [NettingSet("wide", [Trade(Swap(f"W{k}", start, f"{int(start[:4]) + 30}{start[4:]}", 1e7, 0.035, "USD",
                                           "SOFR"), "2025-01-02", "PayShort") for k, start in enumerate(starts)], csa)]
    print(len(ctx.run_xva(config, sets).xva_values), flush=True)"""


@pytest.mark.parametrize("run, paths, frequency, expected", [
    (COLLATERALISED_SETS, 4, "Monthly", "40"), (MANY_PATHS, 10 ** 9, "Monthly", "interrupted"),
    (BOOK.format(big=False), 8, "Monthly", "400"),
    (BOOK.format(big=True), 8, "Monthly",
     r"Invalid_value_error:_Netting_set_'big'_needs_about_\d+_MB_of_working_memory_with_\d+_workers?,_above_the_"
     r"bound_of_4096_MB"),
    (WIDE_DATES, 8, "Annual", "2")])
def test_a_run_stays_within_its_memory(run, paths, frequency, expected):
    # Answers are kept only for the dates that read them, and paths are summed chunk by
    # chunk: the collateralised sets took about 1.7 GB before, a billion paths grew
    # without bound. Here the child's whole address space is 1.5 GB.
    code = MEMORY_CHILD.format(here=os.path.dirname(os.path.abspath(__file__)), limit=1536 << 20, paths=paths,
                               frequency=frequency, run=run)
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert re.fullmatch(expected, child.stdout.strip()), child.stderr[-2000:]


def test_a_run_beyond_the_memory_bound_is_refused_before_it_starts(xva_context):
    # Daily exposure dates over thirty years for a netting set of eighty swaps starting on
    # different days: tens of millions of answers, too many even for one worker. The small
    # set before it would run; the large one is named.
    starts = [f"2025-{2 + k // 28:02d}-{1 + k % 28:02d}" for k in range(80)]  # all after the reference date
    big = NettingSet("big", [Trade(Swap(f"P{k}", start, "2055" + start[4:], 1e7, 0.035, "USD", "SOFR"), "2025-01-02",
                                   "PayShort") for k, start in enumerate(starts)], CsaTerms(**CSA))
    config = XvaConfig.from_dict({**CONFIG, "n_paths": 2, "frequency": "Daily"})
    started = time.monotonic()
    with pytest.raises(CorvaneError, match=r"^Invalid value error: Netting set 'big' needs about \d+ MB of working "
                                           r"memory with \d+ workers?, above the bound of 4096 MB; split it"):
        xva_context.run_xva(config, [NettingSet("a", [trade()], CsaTerms(**CSA)), big])
    assert time.monotonic() - started < 30.0
