"""Infinities, band widths and counts in scripts mean one thing under the plain and
the smoothing evaluator: equal infinities compare as floating point does, fif returns
the operand it selects and equals its mirror image, a range bound or an array position
that no 64-bit count holds is refused naming it, and statistics stay finite on finite
data."""
import re
import sys

import pytest

from corvane import CorvaneError
from explore_market import HULL_WHITE, context

# A script with an if is valued by the smoothing evaluator, one without by the plain one.
EVALUATORS = pytest.mark.parametrize("evaluator", ["", " s = 0; if 1 > 0 { s = 1; }"], ids=["plain", "smoothed"])
# A variable may not end a path infinite: ±inf is read back as ±1000.
CLAMPED = "x = {}; v = min(max(x, -1000), 1000); x = 0;"
INF = "1 / 0"
LARGEST = str(int(sys.float_info.max))
HUGE = "1" + "0" * 300


def script(code):
    return {"events": [{"date": "2026-01-02", "code": code}], "currency": "USD",
            "models": [{"market_index": "SOFR", "model": HULL_WHITE}]}


@pytest.fixture(scope="module")
def ctx():
    with context(simulations=[]) as built:
        yield built


def value(ctx, code):
    return ctx.evaluate_script(script(code), n_paths=4)["v"]


# Only a condition turns a comparison into a number a result can show, so this table
# runs under the smoothing evaluator; the plain one is held to the same table natively.
# (Two finite sides are smoothed, so every pair holds an infinity.)
@pytest.mark.parametrize("left, right", [(a, b) for a in "ij1" for b in "ij1" if "i" in a + b or "j" in a + b])
@pytest.mark.parametrize("op", [">", ">=", "<", "<=", "==", "!="])
def test_infinities_in_a_condition_compare_as_floating_point(ctx, left, op, right):
    operands = {"i": float("inf"), "j": float("-inf"), "1": 1.0}
    expected = 1.0 if eval(f"a {op} b", {"a": operands[left], "b": operands[right]}) else 2.0
    code = f"i = {INF}; j = -{INF}; v = 0; if {left} {op} {right} {{ v = 1; }} else {{ v = 2; }} i = 0; j = 0;"
    assert value(ctx, code) == expected


BANDS = [  # x, a, b, w, value (±1000 for ±inf)
    ("-0.3", "20", INF, "1", 1000.0),
    ("5", "1", INF, "1", 1.0),
    ("0.25", "10", "20", "1", 12.5),
    ("0", "10", "20", "1", 15.0),
    ("0.2", "1", "0", "0", 1.0),
    ("-0.2", "1", "0", "0", 0.0),
    ("0", "1", "0", "0", 0.5),
    ("3", "1", "0", INF, 0.5),
    (INF, "1", "0", INF, 1.0),
    ("-0.5", f"-{INF}", "3", "1", 3.0),
]


@EVALUATORS
@pytest.mark.parametrize("mirrored", [False, True], ids=["as written", "mirrored"])
@pytest.mark.parametrize("x, a, b, w, expected", BANDS)
def test_fif_selects_its_operand_and_equals_its_mirror(ctx, evaluator, mirrored, x, a, b, w, expected):
    call = f"fif(-({x}), {b}, {a}, {w})" if mirrored else f"fif({x}, {a}, {b}, {w})"
    assert value(ctx, CLAMPED.format(call) + evaluator) == expected


@EVALUATORS
def test_a_negative_band_width_is_refused(ctx, evaluator):
    with pytest.raises(CorvaneError, match="fif takes a band width of 0 or more, found -1"):
        value(ctx, CLAMPED.format("fif(1, 2, 3, -1)") + evaluator)


@EVALUATORS
@pytest.mark.parametrize("code, expected", [
    (f"v = [{LARGEST}, {LARGEST}].mean();", sys.float_info.max),
    (f"v = [{LARGEST}, -{LARGEST}].std();", sys.float_info.max),
    (f"v = [{LARGEST}, -{LARGEST}].mean();", 0.0),
    ("v = [1, 3].std();", 1.0),
    (f"a = [1, 2]; v = a[-{INF}] + a[0 / 0];", 2.0),
    ("r = range(0 / 0, 2); v = r.mean();", 1.0),
    (CLAMPED.format("0 ** -1"), 1000.0),
    (CLAMPED.format(f"({INF}) ** -1"), 0.0),
    (CLAMPED.format(f"pow(0.5, {INF})"), 0.0),
])
def test_values_at_the_limits(ctx, evaluator, code, expected):
    assert value(ctx, code + evaluator) == expected


@EVALUATORS
@pytest.mark.parametrize("code, message", [
    (f"v = range({INF}, {INF});", "range bound inf lies beyond the whole numbers a 64-bit count holds"),
    (f"v = range(0, {HUGE});", "range bound 1e300 lies beyond the whole numbers a 64-bit count holds"),
    (f"v = range(-{HUGE}, 0);", "range bound -1e300 lies beyond"),
    (f"a = [1, 2]; v = a[{INF}];", "Array index inf is out of bounds for 2 elements"),
    (f"a = [1, 2]; v = a[{HUGE}];", "Array index 1e300 is out of bounds for 2 elements"),
    # The smoothed evaluation names its refusal as its own words give it, the statistic after.
    ("v = [].mean();", ("mean of empty array", "statistic of empty array (mean)")),
    ('v = ["x"].std();', ("std of empty array", "statistic of empty array (std)")),
    ("v = 0 ** 0;", "script variable 'v' is NaN"),
    (f"v = ({INF}) ** 0;", "script variable 'v' is NaN"),
    (f"v = 1 ** ({INF});", "script variable 'v' is NaN"),
])
def test_refusals_at_the_limits(ctx, evaluator, code, message):
    if isinstance(message, tuple):
        message = message[1 if evaluator else 0]
    with pytest.raises(CorvaneError, match=re.escape(message)):
        value(ctx, code + evaluator)


def test_a_rate_that_starts_before_the_reference_date_is_refused_naming_it(ctx):
    code = 'v = RateIndex("SOFR", "2024-12-02", "2025-06-02");'
    with pytest.raises(CorvaneError, match=re.escape(
            "script event 0 dated 2026-01-02 reads RateIndex on SOFR starting 2024-12-02, before the reference "
            "date 2025-01-02: a simulated rate must start on or after the reference date")):
        value(ctx, code)
