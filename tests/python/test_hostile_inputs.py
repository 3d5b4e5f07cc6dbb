"""Every reader of a form reads numbers alike and names where a refused one sits; no
input, however mangled, reaches an internal fault: each is taken or refused with the
module's own error or Python's usual TypeError, ValueError or OverflowError."""
import json
import math
from decimal import Decimal

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import corvane
import market_data
from corvane import (Calendar, CorvaneError, CsaTerms, CurveConfiguration, Date, FixingStore, FxStore, NettingSet, Period,
                     PricingContext, QuoteStore, SimulationConfiguration, Swap, Trade, XvaConfig)
from xva_data import CONFIG, CSA, book_form

HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
SIMULATION = {"market_index": "SOFR", "model": HULL_WHITE, "n_paths": 8, "horizon": "1Y"}


def simulation_with(field, value):
    if field == "n_paths":
        return {**SIMULATION, "n_paths": value}
    return {**SIMULATION, "model": {"HullWhite": {**HULL_WHITE["HullWhite"], "alpha": value}}}


SOURCES = {
    "from_dict": lambda form: SimulationConfiguration.from_dict(form),
    "from_dict_list": lambda form: SimulationConfiguration.from_dict_list([form])[0],
}
# (value, taken as a count, taken as an amount)
NUMBERS = {
    "int": (5, True, True), "numpy int64": (np.int64(5), True, True), "numpy uint64": (np.uint64(5), True, True),
    "numpy int8": (np.int8(5), True, True), "numpy float32": (np.float32(0.5), False, True),
    "numpy float64": (np.float64(0.5), False, True), "Decimal": (Decimal("0.5"), False, True),
    "bool": (True, False, False), "numpy bool": (np.bool_(True), False, False),
}


@pytest.mark.parametrize("name", NUMBERS)
@pytest.mark.parametrize("field, where", [("n_paths", "n_paths"), ("alpha", "model.HullWhite.alpha")])
def test_every_source_of_a_form_takes_and_refuses_the_same_numbers(name, field, where):
    value, as_count, as_amount = NUMBERS[name]
    taken = as_count if field == "n_paths" else as_amount
    for source, read in SOURCES.items():
        if taken:
            read(simulation_with(field, value))
            continue
        with pytest.raises(CorvaneError) as refused:
            read(simulation_with(field, value))
        # The list's reader names the record's place in the list as well.
        place = where if source == "from_dict" else f"[0].{where}"
        assert str(refused.value).endswith(f"(field `{place}`)"), str(refused.value)


def json_file(tmp_path, document):
    path = tmp_path / "form.json"
    path.write_text(json.dumps(document))
    return str(path)


# A bad number in each field, with the words of the Python readers (from_dict, and a
# constructor's argument) and of the JSON readers (from_dict_list, from_json): every
# source says them naming the field's path; a configuration file also gives the line
# and column where the value starts, JSON text read straight off gives those instead.
BAD_NUMBERS = [
    ("n_paths", True, "unexpected type: 'bool' object is not an instance of 'int'",
     "invalid type: boolean `true`, expected usize"),
    ("n_paths", 0.5, "TypeError: 'float' object cannot be interpreted as an integer",
     "invalid type: floating point `0.5`, expected usize"),
    ("n_paths", "5", "TypeError: 'str' object cannot be interpreted as an integer",
     'invalid type: string "5", expected usize'),
    ("n_paths", -1, "SimulationConfiguration n_paths must be from 0 to 4294967296 (2**32), got -1",
     "SimulationConfiguration n_paths must be from 0 to 4294967296 (2**32), got -1"),
    ("alpha", True, "unexpected type: 'bool' object is not an instance of 'float'",
     "invalid type: boolean `true`, expected f64"),
    ("alpha", "x", "TypeError: must be real number, not str", 'invalid type: string "x", expected f64'),
    ("alpha", None, "TypeError: must be real number, not NoneType", "invalid type: null, expected f64"),
]


@pytest.mark.parametrize("field, value, python_words, json_words", BAD_NUMBERS)
def test_a_bad_number_reads_in_the_same_words_from_every_source_naming_its_field(tmp_path, field, value,
                                                                                  python_words, json_words):
    where = "n_paths" if field == "n_paths" else "model.HullWhite.alpha"
    form = simulation_with(field, value)
    label = "invalid simulation configuration"
    path = json_file(tmp_path, [form])
    key = f'"{field}": '
    column = json.dumps([form]).index(key) + len(key) + 1
    expected = {
        "from_dict": (lambda: SimulationConfiguration.from_dict(form), f"{label}: {python_words} (field `{where}`)"),
        "from_dict_list of a list": (lambda: SimulationConfiguration.from_dict_list([form]),
                                     f"{label}: {json_words} (field `[0].{where}`)"),
        "from_dict_list of one": (lambda: SimulationConfiguration.from_dict_list(form),
                                  f"{label}: {json_words} (field `{where}`)"),
        "from_json": (lambda: SimulationConfiguration.from_json(path),
                      f"{label} in '{path}': {json_words} (field `[0].{where}`) at line 1 column {column}"),
    }
    for source, (read, message) in expected.items():
        with pytest.raises(CorvaneError) as refused:
            read()
        assert str(refused.value) == message, source


@pytest.mark.parametrize("value, python_words, json_words", [
    (True, "unexpected type: 'bool' object is not an instance of 'float'", "invalid type: boolean `true`, expected f64"),
    ("x", "TypeError: must be real number, not str", 'invalid type: string "x", expected f64'),
])
def test_a_bad_amount_reads_alike_from_a_constructor_a_dict_and_json_text(tmp_path, value, python_words, json_words):
    form = {**CSA, "credit_spread": value}
    path = json_file(tmp_path, form)
    column = json.dumps(form).index('"credit_spread": ') + len('"credit_spread": ') + len(json.dumps(value))
    with pytest.raises(TypeError) as constructed:
        CsaTerms(**form)
    assert "credit_spread" in str(constructed.value) + "".join(getattr(constructed.value, "__notes__", []))
    with pytest.raises(CorvaneError) as from_dict:
        CsaTerms.from_dict(form)
    assert str(from_dict.value) == f"invalid csa terms: {python_words} (field `credit_spread`)"
    with pytest.raises(CorvaneError) as from_json:
        CsaTerms.from_json(path)
    assert str(from_json.value) == (f"invalid csa terms in '{path}': {json_words} (field `credit_spread`) at line 1 "
                                    f"column {column}")


@pytest.mark.parametrize("act, message", [
    (lambda: CsaTerms(**{**CSA, "credit_spread": True}), "CsaTerms credit_spread takes a number, got bool True"),
    (lambda: CsaTerms(**{**CSA, "recovery": np.bool_(False)}), "CsaTerms recovery takes a number, got bool False"),
    (lambda: FxStore().add("EUR", "USD", True), "FxStore.add() rate takes a number, got bool True"),
    (lambda: Period(2 ** 40, "Months"), "Period length must be from -2147483648 to 2147483647, got 1099511627776"),
    (lambda: Date(2025, -1, 1), "Date month must be from 0 to 4294967295, got -1"),
])
def test_a_constructor_names_its_class_and_argument_and_the_range(act, message):
    with pytest.raises((TypeError, OverflowError)) as refused:
        act()
    assert str(refused.value) == message


def test_a_field_inside_a_variant_is_named_under_the_variant():
    form = {**SIMULATION, "market_index": {"Equity": "ACME"},
            "model": {"BrownianMotion": {"dividend_rate": "x", "parameter_source": {"Fixed": {"volatility": 0.2}}}}}
    with pytest.raises(CorvaneError) as refused:
        SimulationConfiguration.from_dict(form)
    assert str(refused.value).endswith("(field `model.BrownianMotion.dividend_rate`)"), str(refused.value)


def test_a_json_file_names_the_line_and_column_of_a_refused_number(tmp_path):
    path = tmp_path / "xva.json"
    text = json.dumps({**CONFIG, "model_configs": [{**CONFIG["model_configs"][0], "lambda": True}]}, indent=1)
    path.write_text(text)
    line = next(k for k, row in enumerate(text.splitlines(), 1) if '"lambda"' in row)
    with pytest.raises(CorvaneError) as refused:
        XvaConfig.from_json(str(path))
    assert ("invalid type: boolean `true`, expected f64 (field `model_configs[0].lambda`) at line " + str(line)
            in str(refused.value))


# ---- fuzzing: mangled forms reach no internal fault ---------------------------------------

SWAP = {"identifier": "S", "start_date": "2025-01-06", "maturity_date": "2030-01-06", "notional": 1e6,
        "fixed_rate": 0.03, "currency": "USD", "market_index": "SOFR"}
QUOTES = {"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 0.04}]}
FORMS = {
    "Swap": (lambda form: Swap.from_dict(form), SWAP),
    "Trade": (lambda form: Trade.from_dict(form), Trade(Swap(**SWAP), "2025-01-02").to_dict()),
    "NettingSet": (lambda form: NettingSet.from_dict(form), book_form()),
    "CsaTerms": (lambda form: CsaTerms.from_dict(form), CSA),
    "XvaConfig": (lambda form: XvaConfig.from_dict(form), CONFIG),
    "SimulationConfiguration": (lambda form: SimulationConfiguration.from_dict(form), SIMULATION),
    "SimulationConfiguration list": (lambda form: SimulationConfiguration.from_dict_list([form]), SIMULATION),
    "QuoteStore": (lambda form: QuoteStore.from_dict(form), QUOTES),
    "FixingStore": (lambda form: FixingStore.from_dict(form), {"values": {"SOFR": {"2025-01-02": 0.04}}}),
}
TEXTS = ["", " USD ", "\ud800", "\u2028", "SO\u200fFR", "\x00", "9" * 30, "2147483647D", "1000000Y", "+2025-01-02",
         "-1Y", "2030-02-30", "262142-12-31", "x" * 500, "Actual360 ", "OIS_USD_SOFR_1000000Y"]
VALUES = st.one_of(
    st.sampled_from(TEXTS), st.text(max_size=12),
    st.sampled_from([-1, 0, 2 ** 32, 2 ** 63, 2 ** 64, -2 ** 70, 10 ** 400, True, None, math.nan, -math.inf, 1e308,
                     np.int64(-5), np.uint64(2 ** 64 - 1), np.float32(1e30), Decimal("NaN"), [], {}, [[[]]], {"a": 1},
                     {"\ud800": 1}, (1, 2)]),
    st.integers(), st.floats())


def mangled(form, path, value):
    """The form with the entry at `path` (indices into its dicts and lists) set to
    `value`, or with `value` under a new key when the path ends at a dict."""
    if not path or not isinstance(form, (dict, list)) or not form:
        return {**form, str(value)[:20]: value} if isinstance(form, dict) else value
    keys = list(form) if isinstance(form, dict) else list(range(len(form)))
    key = keys[path[0] % len(keys)]
    changed = mangled(form[key], path[1:], value)
    if isinstance(form, dict):
        return {**form, key: changed}
    return [*form[:key], changed, *form[key + 1:]]


def no_internal_fault(act):
    try:
        act()
    except (CorvaneError, TypeError, ValueError, OverflowError) as error:
        assert not isinstance(error, corvane.InternalFault), error
        assert not isinstance(error, UnicodeError), error


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.sampled_from(sorted(FORMS)), st.lists(st.integers(0, 50), max_size=5), VALUES)
def test_a_mangled_form_is_taken_or_refused_without_an_internal_fault(name, path, value):
    read, form = FORMS[name]
    no_internal_fault(lambda: read(mangled(form, path, value)))


@settings(max_examples=300, deadline=None)
@given(VALUES, VALUES)
def test_texts_and_numbers_given_to_dates_and_periods_reach_no_internal_fault(first, second):
    for act in [lambda: Date.parse(first), lambda: Period.parse(first), lambda: Calendar(first),
                lambda: Date(2025, 1, 2) + first, lambda: Date(2025, 1, 2) - first,
                lambda: Date(2025, 1, 2).add_period(first), lambda: Date(2025, 1, 2).advance(first, second),
                lambda: Date(first, second, 1), lambda: corvane.DayCounter.parse(first)]:
        no_internal_fault(act)


# ---- quote tenors past the dates a Date holds ---------------------------------------------

def build_curves_with(identifier):
    """A context over the bundled quotes with `identifier` added to the SOFR curve."""
    rows = market_data.quote_rows()
    quotes = [{"identifier": name, "mid": mid} for name, mid in rows] + [{"identifier": identifier, "mid": 0.04}]
    store = QuoteStore.from_dict({"reference_date": market_data.REFERENCE_DATE, "quotes": quotes})
    sofr = [name for name, _ in rows if "_SOFR_" in name] + [identifier]
    with PricingContext(store, CurveConfiguration.from_dict_list([{"market_index": "SOFR", "quotes": sofr}])):
        pass


NO_DATE = "takes every date past the dates a Date holds (years -262143 to 262142); piece {piece}, '{text}', should be"
PAST_THE_DATES = ("Quote '{identifier}' at position 27 of the store: {name} {text} takes its dates from the reference "
                  "date 2025-01-02 past the dates a Date holds (years -262143 to 262142); give a shorter {name}")


@pytest.mark.parametrize("identifier, message", [
    ("OIS_USD_SOFR_1000000Y", NO_DATE.format(piece=3, text="1000000Y")),
    ("OIS_USD_SOFR_2147483647D", NO_DATE.format(piece=3, text="2147483647D")),
    ("OIS_USD_SOFR_-1000000Y", NO_DATE.format(piece=3, text="-1000000Y")),
    ("Swap_USD_TermSOFR3m_2147483647M", NO_DATE.format(piece=3, text="2147483647M")),
    # 2025 + 260117 years is the last year a Date holds, and the conventions move past it.
    ("OIS_USD_SOFR_260117Y", PAST_THE_DATES.format(identifier="OIS_USD_SOFR_260117Y", name="tenor", text="260117Y")),
    ("FixedRateDeposit_USD_SOFR_95016000D", PAST_THE_DATES.format(
        identifier="FixedRateDeposit_USD_SOFR_95016000D", name="tenor", text="95016000D")),
    ("OIS_USD_SOFR_-264200Y", PAST_THE_DATES.format(identifier="OIS_USD_SOFR_-264200Y", name="tenor", text="-264200Y")),
    # Each period fits alone; the tenor from the expiry does not.
    ("Swaption_USD_SOFR_200000Y_100000Y_ATM_Normal", PAST_THE_DATES.format(
        identifier="Swaption_USD_SOFR_200000Y_100000Y_ATM_Normal", name="tenor", text="100000Y")),
    ("CapletFloorlet_USD_SOFR_200000Y_100000Y_ATM_Straddle_Normal", PAST_THE_DATES.format(
        identifier="CapletFloorlet_USD_SOFR_200000Y_100000Y_ATM_Straddle_Normal", name="accrual period",
        text="200000Y")),
])
def test_a_quote_whose_tenor_no_date_can_hold_is_refused_where_the_quotes_are_read(identifier, message):
    with pytest.raises(CorvaneError) as refused:
        build_curves_with(identifier)
    assert message in str(refused.value) and identifier in str(refused.value), str(refused.value)


TENORS = st.one_of(st.integers(-2 ** 31, 2 ** 31 - 1), st.integers(-264200, -264100), st.integers(259000, 262200),
                   st.integers(-100, 100))


@settings(max_examples=60, deadline=None)
@given(st.sampled_from(["OIS_USD_SOFR_{}", "FixedRateDeposit_USD_SOFR_{}", "Swap_USD_TermSOFR3m_{}",
                        "Swaption_USD_SOFR_{}_5Y_ATM_Normal", "Swaption_USD_SOFR_1Y_{}_ATM_Normal"]),
       TENORS, st.sampled_from("DWMY"))
def test_a_quote_tenor_of_any_length_reaches_no_internal_fault_when_curves_are_built(layout, length, unit):
    # Tenors a Date holds but thousands of years long make curves that take long to
    # solve: those are read, not built.
    identifier = layout.format(f"{length}{unit}")
    years = abs(length) / {"D": 365, "W": 52, "M": 12, "Y": 1}[unit]
    if years > 100:
        no_internal_fault(lambda: QuoteStore.from_dict(
            {"reference_date": market_data.REFERENCE_DATE, "quotes": [{"identifier": identifier, "mid": 0.04}]}))
    else:
        no_internal_fault(lambda: build_curves_with(identifier))
