"""evaluate_script under hostile input: every script either finishes within its bounds or is
refused with CorvaneError naming the bound or the operation; Ctrl-C ends a long call; repeated
calls leave the heap flat; generated code raises nothing but the expected exception types."""
import ctypes
import gc
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from corvane import CorvaneError, ScriptedProduct
from explore_market import HULL_WHITE, context

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = [{"market_index": "SOFR", "model": HULL_WHITE}]


def product(code, date="2026-01-02", **fields):
    return {"events": [{"date": date, "code": code}], "currency": "USD", "models": MODELS, **fields}


def run_child(body, limit=4 << 30):
    """Runs `body` in a fresh interpreter with the address space limited to `limit` bytes."""
    prologue = textwrap.dedent("""\
        import json, resource, sys, time
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
        from corvane import CorvaneError
        from explore_market import HULL_WHITE, context
        MODELS = [{"market_index": "SOFR", "model": HULL_WHITE}]
        def product(code, **fields):
            return {"events": [{"date": "2026-01-02", "code": code}], "currency": "USD", "models": MODELS,
                    **fields}
        """).replace("ADDRESS_SPACE", str(limit))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([HERE, os.environ.get("PYTHONPATH", "")])}
    # Ctrl-C must reach the child even when this run was started with SIGINT ignored (a
    # background job of a non-interactive shell): an ignored SIGINT is inherited.
    return subprocess.Popen([sys.executable, "-c", prologue + textwrap.dedent(body)], cwd=HERE, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def finish(child, timeout, input=None):
    """The child's output; a child still running after `timeout` is killed."""
    try:
        return child.communicate(input, timeout=timeout)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


# (code, n_paths, inside a `with` block, the text the refusal holds; None: it finishes)
HOSTILE = [
    ("a = [1]; for i in range(0, 64) { a = [a, a]; }", 1, False, "an array may hold at most 4194304 elements"),
    ("a = 1; for i in range(0, 100) { a = [a]; }", 1, False, "arrays may nest at most 64 deep"),
    ("a = range(1, 4194303); a.append(1); a.append(2);", 1, False, "append would hold 4194305 elements"),
    ("s = 0; for i in range(0, 10000) { for j in range(0, 10000) { s += 1; } }", 1, False,
     "a path may run at most 16777216 loop iterations"),
    ("s = 0; for i in range(0, 16000000) { s += i; }", 1, False, "range would hold 16000001 elements"),
    ("a = range(1, 3000000); s = 0; for i in range(1, 1000) { s += a.mean(); }", 1, False,
     "a path may go through at most 67108864 array elements in all"),
    ("".join(f"a{i} = range(1, 4000000); " for i in range(20)), 1, False,
     "the arrays of a path may hold at most 8388608 elements at once"),
    ("s = 0; for i in range(1, 4000000) { s = s + i * 2; }", 1, True, None),
    ("s = 0; for i in range(1, 200000) { s = s + i * 2; }", 3, True, None),
    ("s = 1" + " + 1" * 100000 + ";", 2, False, None),
    ("s = " + "(" * 5000 + "1" + ")" * 5000 + ";", 1, False, "Nesting too deep"),
    ("v = 1;", 2 ** 64 - 1, False, "n_paths must be from 1 to 4294967296 (2**32)"),
    ("a = [1, 2]; v = a * 2;", 4, False, "'*' expects a number, found an array"),
    ("a = [1, 2]; v = -a;", 4, False, "'unary minus' expects a number, found an array"),
    ("a = [1, 2]; v = exp(a);", 4, False, "'exp' expects a number, found an array"),
    ("a = [1, 2]; v = max(a, 3);", 4, False, "'max' expects a number, found an array"),
    ("v = 1; v += [1];", 4, False, "'+' expects a number, found an array"),
    ("x = 1; if x { }", 4, False, "'if' expects a boolean, found a number"),
    ("v = [1] and 1;", 4, False, "'and' expects a boolean, found an array"),
    ("1; [2]; true; v = 3;", 4, False, None),
    ("w = 0; w pays 100 \"EUR\";", 4, False, "'pays' expects one amount expression"),
    # A currency is its code exactly, as every other reader takes one.
    ("v = 0; v pays 1 on \"2026-04-02\" in \" USD \";", 4, False,
     "Invalid currency: ' USD ' (a currency is its code, without white space)"),
    ("v = 0; v pays 1 on \"2026-04-02\" in \"USD\u2028\";", 4, False, "Invalid currency: 'USD\\u2028'"),
]


def test_hostile_scripts_finish_within_their_bounds_or_are_refused():
    child = run_child("""
        cases = json.load(sys.stdin)
        ctx = context(simulations=[])
        ctx.initialize()
        out = []
        for code, n_paths, recording, _ in cases:
            if recording:
                ctx.__enter__()
            try:
                ctx.evaluate_script(product(code), n_paths=n_paths)
                outcome = None
            except (CorvaneError, ValueError) as error:  # ValueError: an n_paths out of range
                outcome = str(error)
            finally:
                if recording:
                    ctx.__exit__(None, None, None)
                    ctx.initialize()
            after = ctx.evaluate_script(product("v = 0; v pays 100;"), n_paths=4)["v"]
            out.append([outcome, after])
        print(json.dumps(out))
        """)
    stdout, stderr = finish(child, 600, json.dumps(HOSTILE))
    assert child.returncode == 0, stderr
    results = json.loads(stdout)
    expected_after = results[-1][1]
    for (code, _, _, refusal), (outcome, after) in zip(HOSTILE, results):
        if refusal is None:
            assert outcome is None, (code[:60], outcome)
        else:
            assert outcome is not None and refusal in outcome, (code[:60], outcome)
        assert after == pytest.approx(expected_after) and after > 90.0, code[:60]


def test_a_long_or_deep_script_is_refused_as_it_is_read():
    """Under a 2 GB address space: a code text past its size is refused before it is
    read into tokens, and deep nesting at the bracket that opens too deep, each naming
    the event, within seconds."""
    child = run_child("""
        ctx = context(simulations=[])
        ctx.initialize()
        codes = ["s = 0" + " + 1" * 5_000_000 + ";",
                 "x = 1; " + "if x > 0 { " * 3_000_000 + "}" * 3_000_000,
                 "x = 1; " + "if x > 0 { " * 1_000_000 + "}" * 1_000_000,
                 "x = 1; " + "if x > 0 { " * 300_000 + "}" * 300_000,
                 "s = " + "(" * 1_000_000 + "1" + ")" * 1_000_000 + ";"]
        out = []
        for code in codes:
            start = time.monotonic()
            try:
                ctx.evaluate_script(product(code), n_paths=2)
                out.append([None, len(code), time.monotonic() - start])
            except CorvaneError as error:
                out.append([str(error), len(code), time.monotonic() - start])
        print(json.dumps(out))
        """, limit=2 << 30)
    stdout, stderr = finish(child, 300)
    assert child.returncode == 0, stderr
    event = "parsing script event dated 2026-01-02: Parsing error: "
    for refusal, size, seconds in json.loads(stdout):
        assert refusal is not None and refusal.startswith(event), refusal
        if size > 4194304:
            assert refusal == event + f"code of {size} bytes is longer than the 4194304 bytes an event's code may hold"
        else:
            assert refusal.startswith(event + "Error at line 1, column ") and refusal.endswith(": Nesting too deep")
        assert seconds < 10, (refusal, seconds)


def test_many_events_on_one_date_stay_within_memory():
    """2,000 events on one date, each reading a discount factor: the set-up and every
    path are linear in the events, well inside a 1.5 GB address space, and record
    nothing inside a `with` block either: the same means, to the bit."""
    child = run_child("""
        def events(count):
            listed = [{"date": "2026-01-02", "code": 'x = DF("2027-01-04");' if k else 'x = 0;'} for k in range(count)]
            listed.append({"date": "2026-06-01", "code": 'v = 0; v pays 100 * x;'})
            return {"events": listed, "currency": "USD", "models": MODELS, "result_variable": "v"}
        ctx = context(simulations=[])
        ctx.initialize()
        start = time.monotonic()
        result = ctx.evaluate_script(events(2000), n_paths=64)
        out = [result["x"], result["v"], time.monotonic() - start]
        with ctx:
            inside = ctx.evaluate_script(events(2000), n_paths=64)
        out.append(inside == result)
        print(json.dumps(out))
        """, limit=3 << 29)
    stdout, stderr = finish(child, 300)
    assert child.returncode == 0, stderr
    x, v, seconds, same_inside = json.loads(stdout)
    assert 0.9 < x < 1.0 and 90 < v < 100
    assert seconds < 60
    assert same_inside


def test_ctrl_c_ends_a_long_call_and_the_context_still_works():
    child = run_child("""
        ctx = context(simulations=[])
        ctx.initialize()
        print("ready", flush=True)
        try:
            ctx.evaluate_script(product("s = 0; for i in range(1, 4000000) { s += 1; }"), n_paths=100000)
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
        print(ctx.evaluate_script(product("v = 0; v pays 100;"), n_paths=4)["v"], flush=True)
        """)
    try:
        assert child.stdout.readline().strip() == "ready"
    except BaseException:
        finish(child, 0)
        raise
    time.sleep(1.0)  # inside the first path's loop
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    stdout, stderr = finish(child, 60)
    lines = stdout.split()
    assert child.returncode == 0, stderr
    assert lines[0] == "interrupted", stdout
    assert float(lines[1]) - sent < 10.0  # well within a long call, whose first path alone runs for seconds
    assert float(lines[2]) > 90.0


def heap_in_use():
    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                     "keepcost")]
    mallinfo2 = ctypes.CDLL("libc.so.6").mallinfo2
    mallinfo2.restype = MallInfo2
    gc.collect()
    return mallinfo2().uordblks


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the glibc heap")
def test_repeated_calls_keep_the_heap_flat():
    scripts = [product("v = 0; v pays 100;"), product("a = [1]; v = a * 2;"), product("v = w;"),
               product("s = 0; for i in range(1, 2000) { s += i; }")]

    def calls(ctx, count):
        for _ in range(count):
            for script in scripts:
                try:
                    ctx.evaluate_script(script, n_paths=4)
                except CorvaneError:
                    pass

    ctx = context(simulations=[])
    with ctx:
        calls(ctx, 50)
        before = heap_in_use()
        calls(ctx, 1000)
        assert heap_in_use() - before < 64 * 1024
    ctx.initialize()
    calls(ctx, 50)
    before = heap_in_use()
    calls(ctx, 1000)
    assert heap_in_use() - before < 64 * 1024


@pytest.fixture(scope="module")
def plain():
    ctx = context(simulations=[])
    ctx.initialize()
    return ctx


PIECES = ["x", "y", "a", "1", "0.5", "-2", "\"t\"", "[1, 2]", "[]", "true", "false", "+", "-", "*", "/", "**", "==",
          "!=", ">", "<", ">=", "and", "or", "not", "(", ")", "[", "]", "{", "}", ",", ";", "=", "+=", ".", "append",
          "mean", "std", "if", "else", "for", "in", "range(0, 3)", "pays", "on", "\"2026-06-01\"", "exp", "ln",
          "max", "min", "fif", "cvg", "DF(\"2027-01-04\")", "RateIndex(\"SOFR\", \"2026-01-02\", \"2026-07-02\")",
          "Spot(\"EUR\")", "\n", "# c\n", "a[0]", "x = 1;", "a = [1];", "if x > 0 { y = 1; }"]


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.one_of(st.lists(st.sampled_from(PIECES), max_size=30).map(" ".join), st.text(max_size=60)))
def test_generated_code_raises_only_expected_errors(plain, code):
    script = product("x = 1; y = 2; a = [1]; " + code)
    try:
        ScriptedProduct.from_dict(script)
    except (CorvaneError, TypeError, ValueError, OverflowError):
        return
    try:
        plain.evaluate_script(script, n_paths=2)
    except (CorvaneError, TypeError, ValueError, OverflowError):
        pass
