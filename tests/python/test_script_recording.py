"""evaluate_script gives means, which are never swept, so it records nothing on the
thread's tape: the figures and the outcome are the same whatever the thread ran
before. A path that would record more than a path's tape bound (2**22 nodes) is
valued in every history, as is a discounted payment, to the bit."""
import threading

import pytest

import corvane as cv
from explore_market import HULL_WHITE, context

MODELS = [{"market_index": "SOFR", "model": HULL_WHITE}]
# 2.5 million loop iterations: past the bound, had the path been recorded.
LONG_LOOP = "s = 0; for i in range(1, 2500000) { s = s + i * 2; }"
PAYMENT = 'x = DF("2027-01-04"); v = 0; v pays 100 * x;'


def product(code):
    return {"events": [{"date": "2026-01-02", "code": code}], "currency": "USD", "models": MODELS}


def scripts(ctx):
    return (ctx.evaluate_script(product(LONG_LOOP), n_paths=1)["s"],
            ctx.evaluate_script(product(PAYMENT), n_paths=64)["v"])


def swap_trade():
    swap = cv.Swap("SWAP_5Y", "2025-01-06", "2030-01-06", 1_000_000.0, 0.037, "USD", "SOFR")
    return cv.Trade(swap, "2025-01-02", "LongReceive")


def fresh_with_block(ctx):
    with ctx:
        return scripts(ctx)


def after_an_evaluate(ctx):
    with ctx:
        ctx.evaluate(swap_trade(), ["Value", "Sensitivities"])
        return scripts(ctx)


def after_another_context(ctx):
    with ctx:
        with context(simulations=[]):
            pass
        return scripts(ctx)


def initialized_only(ctx):
    ctx.initialize()
    return scripts(ctx)


def fresh_thread(ctx):
    found = []
    # The context belongs to the thread that made it: the new thread makes its own.
    worker = threading.Thread(target=lambda: found.append(initialized_only(context(simulations=[]))))
    worker.start()
    worker.join()
    return found[0]


@pytest.fixture(scope="module")
def expected():
    s, v = initialized_only(context(simulations=[]))
    assert s == 2.0 * sum(range(1, 2500001)) and 90.0 < v < 100.0
    return s, v


@pytest.mark.parametrize("history", [fresh_with_block, after_an_evaluate, after_another_context, initialized_only,
                                     fresh_thread])
def test_a_script_is_valued_alike_in_every_history(history, expected):
    assert history(context(simulations=[])) == expected
