"""Script text is read whole: a NUL or a lone surrogate in an event's code, the
product's name or its result variable is refused naming the event or the field,
never cut; and the place a parse error names lies inside the text."""
import re

import pytest

from corvane import CorvaneError, ScriptedProduct
from explore_market import HULL_WHITE, context


def product(code="v = 0; v pays 100;", **fields):
    return {"events": [{"date": "2026-01-02", "code": code}], "currency": "USD",
            "models": [{"market_index": "SOFR", "model": HULL_WHITE}], "result_variable": "v", **fields}


@pytest.fixture(scope="module")
def ctx():
    with context(simulations=[]) as built:
        yield built


NUL_IN_CODE = "parsing script event dated 2026-01-02: Parsing error: code holds a NUL character (U+0000)"


@pytest.mark.parametrize("record, message", [
    (product("v = 0;\x00 v pays 100;"), NUL_IN_CODE + " at line 1, column 7"),
    (product("v = 0; v pays 100\x00000;"), NUL_IN_CODE + " at line 1, column 18"),
    (product('v = 0; x = RateIndex("SOFR\x00junk", "2026-01-02", "2026-07-02");'),
     NUL_IN_CODE + " at line 1, column 27"),
    (product("v = 0;\n# a note\x00\nv pays 1;"), NUL_IN_CODE + " at line 2, column 9"),
    (product(name="p\x00q"), "scripted product name holds a NUL character (U+0000) at position 2"),
    (product(result_variable="v\x00junk"),
     "scripted product result_variable holds a NUL character (U+0000) at position 2"),
])
@pytest.mark.parametrize("build", ["from_dict", "evaluate_script"])
def test_a_nul_is_refused_where_it_stands(ctx, record, message, build):
    with pytest.raises(CorvaneError, match=re.escape(message)):
        if build == "from_dict":
            ScriptedProduct.from_dict(record)
        else:
            ctx.evaluate_script(record, n_paths=4)


@pytest.mark.parametrize("field, record", [
    ("events[0].code", product("v = 0; v pays 100\ud800;")),
    ("name", product(name="p\udcff")),
    ("result_variable", product(result_variable="v\ud800")),
])
def test_a_lone_surrogate_is_refused_naming_the_field(field, record):
    with pytest.raises(CorvaneError) as raised:
        ScriptedProduct.from_dict(record)
    assert field in str(raised.value) and "surrogate" in str(raised.value)


@pytest.mark.parametrize("code", ["if", "x =", "x = 1", "v = (1 + 2", "if 1 > 0 {", "x = 1;\ny = ", "x = [1,",
                                  'x = DF("2026-02-30");', "x = 1;\n\n  exp = 2;",
                                  'v = 0; v pays 1 at "2026-04-02";'])
def test_a_parse_error_is_placed_inside_the_text(code):
    with pytest.raises(CorvaneError) as raised:
        ScriptedProduct.from_dict(product(code))
    line, column = map(int, re.search(r"at line (\d+), column (\d+)", str(raised.value)).groups())
    lines = code.split("\n")
    assert 1 <= line <= len(lines) and 1 <= column <= max(len(lines[line - 1]), 1), str(raised.value)


@pytest.mark.parametrize("code, place", [
    ("if", "line 1, column 2"),
    ("x = ;", "line 1, column 5"),
    ("x = 1; exp = 2;", "line 1, column 8"),
    ("v = 0; v pays 1 at \"2026-04-02\";", "line 1, column 17"),
    ("x = 1;\n  y = = 2;", "line 2, column 7"),
])
def test_a_parse_error_names_the_token_it_stopped_at(code, place):
    with pytest.raises(CorvaneError, match=f"Error at {place}:"):
        ScriptedProduct.from_dict(product(code))
