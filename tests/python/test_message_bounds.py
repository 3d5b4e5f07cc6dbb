"""Text from outside is quoted in messages cut to a readable length with its size said,
whatever its length; a lone surrogate is refused naming the field it sits in, and text
that is no UTF-8 in a file by its line and column."""
import re
import warnings

import pytest

import corvane
from corvane import (Calendar, CorvaneError, CurveConfiguration, Currency, CsaTerms, Date, FixingStore, MarketIndex,
                     NettingSet, Period, PricingContext, QuoteStore, SimulationConfiguration, Swap, Trade,
                     VolatilitySurfaceConfiguration, XvaConfig)
from explore_market import (CAPLETS, HULL_WHITE, context, curve_configuration, quote_store,
                            simulation_configuration)
from xva_data import CONFIG, CSA, book_form

# What a refusal raises: the module's own error, or Python's for an argument of the wrong
# type or value.
REFUSALS = (CorvaneError, TypeError, ValueError)

HUGE = "x" * 1_000_000
SWAP = {"identifier": "S", "start_date": "2025-01-06", "maturity_date": "2030-01-06", "notional": 1e6,
        "fixed_rate": 0.03, "currency": "USD", "market_index": "SOFR"}
# Far above any message's own words and the 400 characters of a text it quotes, far
# below the text itself.
READABLE = 2_000



def set_form_of_huge_names():
    """A set's form whose name and refused trade's identifier are a megabyte each."""
    form = book_form()
    form["name"] = HUGE
    swap = form["trades"][2]["instrument"]["Swap"]
    swap.update(identifier=HUGE, maturity_date="2030-02-30")
    return form


HOSTILE = {
    "XvaConfig frequency": lambda: XvaConfig.from_dict({**CONFIG, "frequency": HUGE}),
    "XvaConfig unknown key": lambda: XvaConfig.from_dict({**CONFIG, HUGE: 1}),
    "Period length": lambda: Period.parse("9" * 1_000_000 + "Y"),
    "Period unit": lambda: Period.parse("1" + HUGE),
    "MarketIndex": lambda: MarketIndex.parse(HUGE),
    "collateral MarketIndex": lambda: MarketIndex.parse("COLL:" + HUGE),
    "Currency": lambda: Currency.parse(HUGE),
    "Swap start date": lambda: Swap.from_dict({**SWAP, "start_date": HUGE}),
    "quote identifier": lambda: QuoteStore.from_dict(
        {"reference_date": "2025-01-02", "quotes": [{"identifier": HUGE, "mid": 0.01}]}),
    "quote identifier with parts": lambda: QuoteStore.from_dict(
        {"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_" + HUGE, "mid": 0.01}]}),
    "FixingStore date": lambda: FixingStore.from_dict({"values": {"SOFR": {HUGE: 0.01}}}),
    "FixingStore.add date": lambda: FixingStore().add("SOFR", HUGE, 0.01),
    "Swap.from_dict keyword": lambda: Swap.from_dict({**SWAP, HUGE: 1}),
    "Swap currency": lambda: Swap.from_dict({**SWAP, "currency": HUGE}),
    "identifier of a Trade's instrument": lambda: Trade(Swap(**{**SWAP, "identifier": HUGE}), "02/01/2025"),
    "identifier of a refused Swap": lambda: Swap(**{**SWAP, "identifier": HUGE, "currency": "XXX"}),
    "identifier in a refused Swap form": lambda: Swap.from_dict({**SWAP, "identifier": HUGE,
                                                                "maturity_date": "2030-02-30"}),
    "names in a refused set form": lambda: NettingSet.from_dict(set_form_of_huge_names()),
}


@pytest.mark.parametrize("act", HOSTILE)
def test_hostile_text_gives_a_message_of_readable_length_saying_its_size(act):
    with pytest.raises(REFUSALS) as refused:
        HOSTILE[act]()
    message = str(refused.value)
    assert len(message) < READABLE, message[:300]
    assert re.search(r"\.\.\. \(1000\d\d\d characters\)", message), message[:600]


def test_an_unknown_key_of_megabytes_is_warned_of_cut_and_costs_no_nearest_field_search():
    # The nearest-field search compares only keys of about a field's length: a key of
    # 2 MB is never compared letter by letter, so this returns at once.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        CsaTerms.from_dict({**CSA, "y" * 2_000_000: 1, "variation_margins": True})
    texts = [str(warning.message) for warning in caught]
    # One warning for the record, naming both keys.
    assert texts == [
        "csa terms: unknown field `" + "y" * 400 + "... (2000000 characters)` of struct CsaTerms ignored; "
        "unknown field `variation_margins` of struct CsaTerms ignored; the nearest field is `variation_margin`"]


@pytest.mark.parametrize("act, field, shown", [
    (lambda: XvaConfig.from_dict({**CONFIG, "frequency": "\ud800"}), "frequency", r"\ud800"),
    (lambda: XvaConfig.from_dict({**CONFIG, "model_configs": [{**CONFIG["model_configs"][0],
                                                               "market_index": "SO\udcffFR"}]}),
     "model_configs[0].market_index", r"SO\udcffFR"),
    (lambda: CsaTerms.from_dict({**CSA, "collateral_index": "SOFR\ud800"}), "collateral_index", r"SOFR\ud800"),
    (lambda: FixingStore.from_dict({"values": {"SOFR": {"2025-01-0\ud800": 0.01}}}), r"values.SOFR.2025-01-0\ud800",
     r"2025-01-0\ud800"),
], ids=["XvaConfig frequency", "nested entry", "CsaTerms index", "FixingStore date"])
def test_a_lone_surrogate_is_refused_naming_its_field(act, field, shown):
    with pytest.raises(CorvaneError) as refused:
        act()
    message = str(refused.value)
    assert f"with a lone surrogate ('{shown}'), which is no UTF-8 text (field `{field}`)" in message, message
    assert "UnicodeEncodeError" not in message


KEY = r"a key with a lone surrogate ('\ud800'), which is no UTF-8 text (field `\ud800`)"
BOND = {**SWAP, "identifier": "B"}
del BOND["market_index"]


def with_key(form, *path):
    """A copy of the dict form with the key "\ud800" added in the dict at `path`."""
    if not path:
        return {**form, "\ud800": 1}
    inner = form[path[0]]
    changed = [with_key(inner[0], *path[1:]), *inner[1:]] if isinstance(inner, list) else with_key(inner, *path[1:])
    return {**form, path[0]: changed}


TRADE = Trade(Swap(**SWAP), "2025-01-02").to_dict()


@pytest.mark.parametrize("act, refusal", [
    (lambda: CsaTerms.from_dict({**CSA, "k\ud800": 1}),
     r"invalid csa terms: a key with a lone surrogate ('k\ud800'), which is no UTF-8 text (field `k\ud800`)"),
    # A map's key is read as a value of its own, at its own place.
    (lambda: FixingStore.from_dict({"values": {"SO\ud800FR": {"2025-01-02": 0.01}}}),
     r"invalid fixings: a text with a lone surrogate ('SO\ud800FR'), which is no UTF-8 text (field "
     r"`values.SO\ud800FR`)"),
    (lambda: Swap.from_dict(with_key(SWAP)), "Swap 'S': " + KEY),
    (lambda: corvane.FixedRateBond.from_dict(with_key(BOND)), "FixedRateBond 'B': " + KEY),
    (lambda: Trade.from_dict(with_key(TRADE)), "Trade 'S': " + KEY),
    (lambda: Trade.from_dict(with_key(TRADE, "instrument", "Swap")), "Swap 'S': " + KEY),
    (lambda: NettingSet.from_dict(with_key(book_form())), "Netting set 'BOOK-7': " + KEY),
    (lambda: NettingSet.from_dict(with_key(book_form(), "trades")), "Netting set 'BOOK-7', trade 'IRS-1': "
                                                                    "Trade 'IRS-1': " + KEY),
    (lambda: NettingSet.from_dict(with_key(book_form(), "trades", "instrument", "Swap")),
     "Netting set 'BOOK-7', trade 'IRS-1': Swap 'IRS-1': " + KEY),
    # A constructor's keyword named by such a text is no parameter's.
    (lambda: Swap(**with_key(SWAP)), r"Swap.__new__() got an unexpected keyword argument '\ud800'"),
], ids=["record key", "map key", "Swap", "FixedRateBond", "Trade", "Trade's instrument", "NettingSet",
        "NettingSet's trade", "NettingSet's instrument", "Swap keyword"])
def test_a_key_with_a_lone_surrogate_is_refused_naming_where_it_sits(act, refusal):
    with pytest.raises(REFUSALS) as refused:
        act()
    assert str(refused.value) == refusal


@pytest.mark.parametrize("content, line, column", [
    (b"\xff\xfe", 1, 1),
    # A lone surrogate written as UTF-8 bytes, on the second line.
    (b'{\n  "collateral_index": "SOFR\xed\xa0\x80"\n}', 2, 28),
    (b'{"collateral_index": "\xc3', 1, 23),
])
def test_text_that_is_no_utf8_in_a_file_is_named_by_line_and_column(tmp_path, content, line, column):
    path = tmp_path / "csa.json"
    path.write_bytes(content)
    with pytest.raises(CorvaneError) as refused:
        CsaTerms.from_json(str(path))
    assert str(refused.value) == (f"cannot read csa terms file '{path}': stream did not contain valid UTF-8 at line "
                                  f"{line} column {column}")


# Hostile texts: a megabyte, a NUL, a terminal escape, a lone surrogate, a line
# separator and a right-to-left mark.
TEXTS = {"1 MB": "L" * 1_000_000, "NUL": "\x00TARGET", "ESC": "\x1b[2J", "surrogate": "SO\ud800FR",
         "line separator": "\u2028TARGET", "right-to-left": "SO\u200fFR\u202e"}
# Characters that break or reorder a shown line.
LINE_MOVERS = r"[\x00-\x09\x0b-\x1f\x7f-\x9f\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]"
SCRIPT_DATE = "2026-01-02"


def script(code, **fields):
    return {"events": [{"date": SCRIPT_DATE, "code": code}], "currency": "USD",
            "models": [{"market_index": "SOFR", "model": HULL_WHITE}], "result_variable": "v", **fields}


@pytest.fixture(scope="module")
def market():
    with context(simulations=[]) as built:
        yield built


# Each reader and each place of the script language that quotes a text it was given.
READERS = {
    "script token": lambda ctx, t: ctx.evaluate_script(script("v = 1 " + t + ";"), n_paths=4),
    "script character": lambda ctx, t: ctx.evaluate_script(script("v = 1;" + t), n_paths=4),
    "script variable": lambda ctx, t: ctx.evaluate_script(script("v = " + t + ";"), n_paths=4),
    "script payment date": lambda ctx, t: ctx.evaluate_script(script(f'v = 0; v pays 1 on "{t}";'), n_paths=4),
    "script day counter": lambda ctx, t: ctx.evaluate_script(
        script(f'v = cvg("2026-01-02", "2026-07-02", "{t}");'), n_paths=4),
    "script DF index": lambda ctx, t: ctx.evaluate_script(script(f'v = DF("2026-06-02", "{t}");'), n_paths=4),
    "script RateIndex": lambda ctx, t: ctx.evaluate_script(
        script(f'v = RateIndex("{t}", "2026-02-02", "2026-08-02");'), n_paths=4),
    "script Spot": lambda ctx, t: ctx.evaluate_script(script(f'v = Spot("{t}");'), n_paths=4),
    "script result_variable": lambda ctx, t: ctx.evaluate_script(script("v = 1;", result_variable=t), n_paths=4),
    "script discount_index": lambda ctx, t: ctx.evaluate_script(script("v = 1;", discount_index=t), n_paths=4),
    "Calendar": lambda ctx, t: Calendar("TARGET" + t),
    "QuoteStore.from_json path": lambda ctx, t: QuoteStore.from_json(t),
    "FixingStore.fixing": lambda ctx, t: FixingStore().fixing({"Other": t}, "2025-01-02"),
    "Date.parse": lambda ctx, t: Date.parse(t),
    "Period.parse": lambda ctx, t: Period.parse(t),
    "Swap identifier": lambda ctx, t: Swap(**{**SWAP, "identifier": t, "currency": "XXX"}),
    "Swap.from_dict identifier": lambda ctx, t: Swap.from_dict({**SWAP, "identifier": t, "currency": "XXX"}),
    "Swap.from_dict market index": lambda ctx, t: Swap.from_dict({**SWAP, "market_index": t}),
    "Swap.from_dict date": lambda ctx, t: Swap.from_dict({**SWAP, "maturity_date": t}),
    "Trade.from_dict trade date": lambda ctx, t: Trade.from_dict({"instrument": {"Swap": SWAP}, "trade_date": t}),
    "NettingSet.from_dict name": lambda ctx, t: NettingSet.from_dict({**set_form_of_huge_names(), "name": t}),
    "evaluate's trade": lambda ctx, t: ctx.evaluate(
        Trade(Swap(**{**SWAP, "identifier": t, "market_index": "ESTR", "currency": "EUR"}), "2025-01-02"),
        ["Value"]),
    "a curve's missing quote": lambda ctx, t: PricingContext(quote_store(), [CurveConfiguration.from_dict(
        {"market_index": "SOFR", "quotes": [t]})]).__enter__(),
    # A free-form index's name, quoted wherever a message names the index.
    "free-form index: volatility surface": lambda ctx, t: PricingContext(quote_store(), [curve_configuration()],
        volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict(
            {"market_index": {"Other": t}, "quotes": CAPLETS})]).__enter__(),
    "free-form index: a volatility quote's": lambda ctx, t: PricingContext(
        QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
            {"identifier": f"CapletFloorlet_USD_{t}_3M_1Y_ATM_Straddle_Normal", "mid": 0.2}]}), [],
        volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict(
            {"market_index": "SOFR", "quotes": [f"CapletFloorlet_USD_{t}_3M_1Y_ATM_Straddle_Normal"]})]).__enter__(),
    "free-form index: calibration": lambda ctx, t: context(simulations=[simulation_configuration("SOFR", {
        "HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
            "source": {"Cube": {"market_index": {"Other": t}}},
            "calibration_basket": {"expiries": ["1Y"], "tenors": ["1Y"], "strike": "Atm"}}}}})]).__enter__(),
    "free-form index: simulation": lambda ctx, t: context(
        simulations=[simulation_configuration({"Other": t}, HULL_WHITE)]).__enter__(),
    "free-form index: curve": lambda ctx, t: PricingContext(quote_store(), [curve_configuration({"Other": t})]
                                                            ).__enter__(),
    "free-form index: XVA run": lambda ctx, t: ctx.run_xva(XvaConfig.from_dict(
        {**CONFIG, "model_configs": [*CONFIG["model_configs"], {"market_index": {"Other": "B" + t},
                                                                 "driver": {"Other": t}}]}),
        [NettingSet("n", [Trade(Swap(**SWAP), "2025-01-02")], CsaTerms.from_dict(CSA))]),
}


@pytest.mark.parametrize("text", TEXTS)
@pytest.mark.parametrize("reader", READERS)
def test_a_hostile_text_gives_a_short_plain_message(market, reader, text):
    with pytest.raises(REFUSALS) as refused:
        READERS[reader](market, TEXTS[text])
    message = str(refused.value)
    assert len(message) < READABLE, message[:600]
    # No control character, line separator or bidirectional mark reaches the terminal,
    # and no text goes unencoded.
    assert not re.search(LINE_MOVERS, message), repr(message[:600])
    assert not re.search(r"[\ud800-\udfff]", message) and "UnicodeEncodeError" not in message, repr(message[:600])


@pytest.mark.parametrize("act, field", [
    (lambda t: Swap.from_dict({**SWAP, "identifier": t}), "identifier"),
    (lambda t: Swap.from_dict({**SWAP, "market_index": t}), "market_index"),
    (lambda t: Swap.from_dict({**SWAP, "start_date": t}), "start_date"),
    (lambda t: Swap(**{**SWAP, "maturity_date": t}), "maturity_date"),
    (lambda t: Swap(**{**SWAP, "currency": t}), "currency"),
    (lambda t: Trade.from_dict({"instrument": {"Swap": SWAP}, "trade_date": t}), "trade_date"),
    (lambda t: Trade(Swap(**SWAP), t), "trade_date"),
    (lambda t: NettingSet.from_dict({**book_form(), "name": t}), "name"),
    (lambda t: NettingSet(t, [], CsaTerms.from_dict(CSA)), "name"),
    (lambda t: Date.parse("2025-01-02", t), "fmt"),
    (lambda t: Calendar(t), "name"),
    # Every class's parse.
    *((getattr(corvane, name).parse, "s") for name in corvane.__all__ if hasattr(getattr(corvane, name), "parse")),
], ids=["Swap.from_dict identifier", "Swap.from_dict market_index", "Swap.from_dict date", "Swap date",
        "Swap currency", "Trade.from_dict trade_date", "Trade trade_date", "NettingSet.from_dict name",
        "NettingSet name", "Date.parse fmt", "Calendar",
        *(f"{name}.parse" for name in corvane.__all__ if hasattr(getattr(corvane, name), "parse"))])
def test_a_lone_surrogate_in_a_constructor_or_dict_form_is_named_by_its_field(act, field):
    with pytest.raises(CorvaneError) as refused:
        act("2025\ud800")
    message = str(refused.value)
    assert "a text with a lone surrogate ('2025\\ud800'), which is no UTF-8 text" in message, message
    # Named in the message itself: led by the trade's place, or after the refusal as a
    # record's field is.
    assert (f", argument '{field}': " in message or f", field '{field}': " in message
            or message.endswith((f" (argument `{field}`)", f" (field `{field}`)"))), message


@pytest.mark.parametrize("length", [100, 400, 401])
def test_an_identifier_is_quoted_whole_up_to_400_characters(market, length):
    identifier = "IRS-" + "X" * (length - 8) + "-END"
    shown = identifier if length <= 400 else identifier[:400] + f"... ({length} characters)"
    refusals = [
        (lambda: Swap(**{**SWAP, "identifier": identifier, "currency": "XXX"}),
         f"Swap '{shown}', argument 'currency': invalid Currency 'XXX'"),
        (lambda: Swap.from_dict({**SWAP, "identifier": identifier, "maturity_date": "2030-02-30"}),
         f"Swap '{shown}', field 'maturity_date': Date parsing error: input is out of range in '2030-02-30'"),
        (lambda: market.evaluate(Trade(Swap(**{**SWAP, "identifier": identifier, "market_index": "ESTR",
                                                 "currency": "EUR"}), "2025-01-02"), ["Value"]),
         f"valuing trade {shown}: "),
    ]
    for act, start in refusals:
        with pytest.raises(CorvaneError) as refused:
            act()
        assert str(refused.value).startswith(start), str(refused.value)[:600]


@pytest.mark.parametrize("horizon, reason", [("-1Y6M", "Invalid period length ()"), ("6X", "Invalid time unit (X); the units are D, W, M and Y, in capitals (10Y, 6M)")])
def test_a_period_refused_in_a_record_names_its_text_and_field(horizon, reason):
    form = {"market_index": "SOFR", "model": HULL_WHITE, "n_paths": 5, "seed": 1, "horizon": horizon,
            "frequency": "Quarterly", "day_counter": "Actual365"}
    with pytest.raises(CorvaneError) as refused:
        SimulationConfiguration.from_dict(form)
    assert str(refused.value) == (f"invalid simulation configuration: Period operation error: {reason} in "
                                  f"'{horizon}' (field `horizon`)")


HORIZON_PAST = " past the dates a simulation can reach (years -262143 to 262142); give a shorter horizon"


@pytest.mark.parametrize("horizon, read_refusal, build_refusal", [
    # No date takes it: refused as the configuration is read.
    ("1000000Y", "SimulationConfiguration horizon 1000000Y takes every date" + HORIZON_PAST, None),
    ("2147483647D", "SimulationConfiguration horizon 2147483647D takes every date" + HORIZON_PAST, None),
    # Taken by earlier dates, not by the evaluation date: refused as the context is built.
    ("260200Y", None, "SimulationConfiguration horizon 260200Y takes 2025-01-02" + HORIZON_PAST),
])
def test_a_horizon_past_the_calendar_is_refused_naming_the_field(horizon, read_refusal, build_refusal):
    form = {"market_index": "SOFR", "model": HULL_WHITE, "n_paths": 5, "seed": 1, "horizon": horizon,
            "frequency": "Quarterly", "day_counter": "Actual365"}
    if read_refusal:
        with pytest.raises(CorvaneError) as refused:
            SimulationConfiguration.from_dict(form)
        assert read_refusal in str(refused.value)
        return
    with pytest.raises(CorvaneError) as refused:
        context(simulations=[SimulationConfiguration.from_dict(form)]).__enter__()
    assert build_refusal in str(refused.value)


@pytest.mark.parametrize("text, shown", [
    ("\u2028TARGET", r"\u2028TARGET"), ("TAR\u200fGET\u202e", r"TAR\u200fGET\u202e"), ("\x85X", r"\u0085X"),
    (" Actual360 ", " Actual360 "),
])
def test_a_refused_name_is_quoted_with_its_line_movers_escaped(text, shown):
    for read, kind in [(Calendar, "Invalid calendar"), (corvane.DayCounter.parse, "invalid DayCounter")]:
        with pytest.raises(CorvaneError) as refused:
            read(text)
        assert f"{kind} '{shown}'" in str(refused.value) or f"{kind}: '{shown}'" in str(refused.value), str(
            refused.value)
