"""A NaN in a script reaches the variable, whatever operation it passes and wherever it
stands among the arguments, and the valuation refuses the variable naming the path; a
comparison with a NaN is false, so an if on one takes its else branch."""
import re

import pytest

from corvane import CorvaneError
from explore_market import HULL_WHITE, context

NAN = "ln(-1)"
RATE = 'L = RateIndex("SOFR", "2026-01-02", "2026-07-02"); '
# A script with an if is valued by the smoothing evaluator, one without by the plain one.
SMOOTHED = " s = 0; if 1 > 0 { s = 1; }"


def script(code, **fields):
    return {"events": [{"date": "2026-01-02", "code": code}], "currency": "USD",
            "models": [{"market_index": "SOFR", "model": HULL_WHITE}], **fields}


@pytest.fixture(scope="module")
def ctx():
    with context(simulations=[]) as built:
        yield built


def placed(call, count):
    """The call with the NaN first, in the middle and last among `count` arguments."""
    others = [str(i + 1) for i in range(count - 1)]
    rows = []
    for at in sorted({0, (count - 1) // 2 if count > 2 else 1, count - 1}):
        arguments = others[:at] + [NAN] + others[at:]
        rows.append(f"{call}({', '.join(arguments)})")
    return rows


NAN_POSITIONS = [
    *placed("max", 2), *placed("max", 3), *placed("max", 5),
    *placed("min", 2), *placed("min", 3), *placed("min", 5),
    f"fif({NAN}, 7, 3, 0.001)", f"fif(1, {NAN}, 3, 0.001)", f"fif(-1, 7, {NAN}, 0.001)", f"fif(0, 7, 3, {NAN})",
    f"{NAN} + 1", f"1 - {NAN}", f"2 * {NAN}", f"{NAN} / 2", f"-{NAN}", f"{NAN} ** 2", f"pow(2, {NAN})",
    f"exp({NAN})", f"ln({NAN})", f"[1, {NAN}].mean()", f"max(min(1, {NAN}), 0)",
]


@pytest.mark.parametrize("evaluator", ["", SMOOTHED], ids=["plain", "smoothed"])
@pytest.mark.parametrize("expression", NAN_POSITIONS)
def test_a_nan_in_any_position_reaches_the_variable(ctx, expression, evaluator):
    with pytest.raises(CorvaneError, match=re.escape(
            "script variable 'v' is NaN on path 0 from event 0 dated 2026-01-02 on: a result must be a finite")):
        ctx.evaluate_script(script(f"v = {expression};" + evaluator), n_paths=20)
    with pytest.raises(CorvaneError, match="script variable 'v' is NaN on path 0"):
        ctx.evaluate_script(script(f"v = 0; v pays {expression};" + evaluator), n_paths=20)


def test_a_payoff_that_is_nan_on_some_paths_is_refused_on_the_first_whatever_the_order(ctx):
    # L - 0.0359 is negative on about half the paths.
    share = ctx.evaluate_script(script(RATE + "p = 0; if L > 0.0359 { p = 1; }"), n_paths=200)["p"]
    assert 0.2 < share < 0.8
    named = set()
    for payoff in ["max(ln(L - 0.0359), 0)", "max(0, ln(L - 0.0359))", "min(1, ln(L - 0.0359), 2)",
                   "fif(ln(L - 0.0359), 1, 0, 0.001)"]:
        with pytest.raises(CorvaneError, match=r"script variable 'v' is NaN on path \d+ from event 0") as raised:
            ctx.evaluate_script(script(RATE + f"v = {payoff};"), n_paths=200)
        named.add(re.search(r"on path (\d+)", str(raised.value)).group(1))
    assert len(named) == 1


COMPARISONS = [f"{left} {op} {right}" for op in (">", ">=", "<", "<=", "==", "!=")
               for left, right in (("n", "1"), ("1", "n"), ("n", "n"))] + ["n > 1 or n < 1", "1 < 2 and n == n"]


@pytest.mark.parametrize("condition", COMPARISONS)
def test_a_comparison_with_a_nan_is_false_and_takes_the_else_branch(ctx, condition):
    code = f"n = 0 / 0; v = 0; if {condition} {{ v = 1; }} else {{ v = 2; }} n = 0;"
    assert ctx.evaluate_script(script(code), n_paths=20)["v"] == 2.0


@pytest.mark.parametrize("n_paths, path", [(1000, r"control-variate path \d+ of 64"), (10, r"path \d+")])
def test_a_path_is_named_as_the_user_counts_paths(ctx, n_paths, path):
    # With a result variable and enough paths the control variates' extra paths run
    # first; they are named as such, never by a number beyond n_paths.
    code = RATE + "v = 0; v pays 100; v = v + ln(L - 0.0359);"
    with pytest.raises(CorvaneError, match=f"script variable 'v' is NaN on {path} from event 0") as raised:
        ctx.evaluate_script(script(code, result_variable="v"), n_paths=n_paths)
    numbers = [int(n) for n in re.findall(r"path (\d+)", str(raised.value))]
    assert all(n < min(n_paths, 64) for n in numbers)
