"""FX and curve-list slips a desk types, each refused at its culprit under a USD, a EUR and
an SEK CSA: an outright forward at or below zero, a spot stored under the inverted pair,
two spots of one pair that contradict, another index's quote at a pillar its curve has,
and FX correlations that no netting set of a book can take. A mechanical reader applies
each message's advice until the inputs are accepted, never meeting a message twice; the
figures are then those of the configuration the desk meant, to the bit. The FX store
answers the same in any order of its records."""
import itertools
import json
import math
import re

import pytest

from corvane import (CsaTerms, CurveConfiguration, FxStore, NettingSet, PricingContext, QuoteStore,
                     SingleCurveCSADiscountPolicy, Swap, Trade, XvaConfig)

from advice import followed
REFERENCE = "2025-01-02"
TENORS = (1, 2, 3, 5)
RATES = {"USD": 0.037, "EUR": 0.023, "NOK": 0.042, "SEK": 0.025}
OVERNIGHT = {"USD": "SOFR", "EUR": "ESTR", "NOK": "NOWA", "SEK": "SWESTR"}
QUOTING_ORDER = ("EUR", "USD", "NOK", "SEK")
SPOTS = {("EUR", "USD"): 1.10, ("USD", "SEK"): 10.8, ("EUR", "NOK"): 11.7}
USD_VALUE = {"USD": 1.0, "EUR": 1.10, "NOK": 1.10 / 11.7, "SEK": 1 / 10.8}
CSAS = ("USD", "EUR", "SEK")


def pair(a, b):
    return tuple(sorted((a, b), key=QUOTING_ORDER.index))


def outright(base, quote, tenor):
    return f"FxForward_{base}{quote}_{tenor}Y_AnchorOutrightPrice"


def ois(currency, tenor):
    return f"OIS_{currency}_{OVERNIGHT[currency]}_{tenor}Y"


def euribor(tenor):
    return f"Swap_EUR_EURIBOR6m_{tenor}Y"


def all_quotes():
    quotes = {ois(c, t): RATES[c] for c in RATES for t in TENORS}
    quotes.update({euribor(t): RATES["EUR"] + 0.002 for t in TENORS})
    for a, b in itertools.combinations(QUOTING_ORDER, 2):
        base, quote = pair(a, b)
        spot = USD_VALUE[base] / USD_VALUE[quote]
        quotes.update({outright(base, quote, t): spot * math.exp((RATES[quote] - RATES[base]) * t) for t in TENORS})
    return quotes


QUOTES = all_quotes()


def right(csa):
    """The configuration the desk means under the CSA in `csa`."""
    curves = {OVERNIGHT[c]: [ois(c, t) for t in TENORS] for c in RATES}
    curves["EURIBOR6m"] = [euribor(t) for t in TENORS]
    for c in RATES:
        if c != csa:
            curves[f"COLL:{c}/{csa}"] = [outright(*pair(c, csa), t) for t in TENORS]
    return {"csa": csa, "quotes": dict(QUOTES), "curves": curves,
            "spots": [(b, q, r) for (b, q), r in SPOTS.items()], "rho": 0.1}


def curve_form(name, quotes):
    index = {"Collateral": name[5:].split("/")} if name.startswith("COLL:") else name
    return {"market_index": index, "quotes": quotes}


def context(state):
    quotes = QuoteStore.from_dict({"reference_date": REFERENCE,
                                   "quotes": [{"identifier": q, "mid": m} for q, m in state["quotes"].items()]})
    curves = CurveConfiguration.from_dict_list([curve_form(n, q) for n, q in state["curves"].items()])
    spots = FxStore.from_dict([{"base": b, "quote": q, "rate": r} for b, q, r in state["spots"]])
    csa = state["csa"]
    return PricingContext(quotes, curves, fx=spots, csa_policy=SingleCurveCSADiscountPolicy(csa, OVERNIGHT[csa]))


TRADES = [("U", "USD", "SOFR", 0.037), ("E", "EUR", "ESTR", 0.023), ("E6", "EUR", "EURIBOR6m", 0.025),
          ("N", "NOK", "NOWA", 0.042), ("S", "SEK", "SWESTR", 0.025)]


def trades(names=None):
    return [Trade(Swap(name, "2025-07-07", "2029-07-09", 10e6, rate, currency, index), REFERENCE, "LongReceive")
            for name, currency, index, rate in TRADES if names is None or name in names]


def priced(result):
    """A valuation's value and sensitivity rows, in their order."""
    frame = result.sensitivities
    return result.price, [tuple(row) for row in frame.itertuples(index=False)]


def values(state):
    with context(state) as ctx:
        return [priced(ctx.evaluate(trade, ["Value", "Sensitivities"])) for trade in trades()]


def xva(state):
    csa = state["csa"]
    models = [{"market_index": OVERNIGHT[c], "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}
              for c in RATES]
    models.append({"market_index": "EURIBOR6m", "driver": "ESTR"})
    models += [{"market_index": {"Collateral": [c, csa]}, "driver": OVERNIGHT[c]} for c in RATES if c != csa]
    config = XvaConfig.from_dict({
        "model_configs": models, "n_paths": 16, "seed": 3, "frequency": "Quarterly",
        "fx_configs": [{"foreign_currency": c, "fx_vol": 0.1, "rho": state["rho"]} for c in RATES]})
    terms = CsaTerms(OVERNIGHT[csa], csa, 0.01, 0.4)
    # Two sets hold every currency, the third one foreign currency alone.
    sets = [NettingSet("book-a", trades(), terms), NettingSet("book-b", trades(["U", "N", "S", "E"]), terms),
            NettingSet("single", trades(["N"]), terms)]
    with context(state) as ctx:
        result = ctx.run_xva(config, sets)
    profiles = [[list(e.to_dataframe()[c]) for c in ("ee", "epe", "ene")] for e in result.exposures]
    return (list(result.xva_values["value"]), profiles,
            list(zip(result.sensitivities["parameter"], result.sensitivities["value"])))


# ---- reading the advice -----------------------------------------------------------------

NAME = r"([^\s,;()']+)"
SIGN_LOST = re.compile(r"Quote (\S+): mid must be a positive outright forward price, .*sign lost: give (\S+)$")
AS_POINTS = re.compile(r"Quote (\S+): mid must be a positive outright forward price, .*forward points: give it as "
                       r"(\S+) ")
REPLACE_SPOT = re.compile(r"replace the record ([A-Z]{3})/([A-Z]{3}) \S+ by (\{.*\})$")
CONTRADICT = re.compile(r"FX rates ([A-Z]{3})/([A-Z]{3}) \S+ and ([A-Z]{3})/([A-Z]{3}) \S+ contradict each other: .*"
                        r"keep the record of the rate you mean and remove the other")
REMOVE_QUOTE = re.compile(rf"Curve {NAME}: quote '([^']+)' .*: remove it from the quotes of {NAME}")
LIST_OWN = re.compile(rf"if it stands in for a quote of {NAME}'s own, list '([^']+)' in its place")
RHO = re.compile(r"lower the rho of the fx_configs entries of .* \(a rho of at most ([0-9.]+) in size for each does\)")


def follow(state, message, meant):
    """The inputs as a desk applying the message's advice would write them; `meant` is
    what it knows it meant where the message leaves it the choice."""
    state = {**state, "quotes": dict(state["quotes"]), "curves": dict(state["curves"]), "spots": list(state["spots"])}
    if match := SIGN_LOST.search(message):
        state["quotes"][match.group(1)] = float(match.group(2))
    if match := AS_POINTS.search(message):
        old, new = match.groups()
        state["quotes"][new] = state["quotes"].pop(old)
        state["curves"] = {n: [new if q == old else q for q in qs] for n, qs in state["curves"].items()}
    if match := REPLACE_SPOT.search(message):
        base, quote, record = match.groups()
        record = json.loads(record)
        state["spots"] = [s for s in state["spots"] if s[:2] != (base, quote)]
        state["spots"].append((record["base"], record["quote"], record["rate"]))
    if match := CONTRADICT.search(message):
        first, second = match.group(1, 2), match.group(3, 4)
        wrong = second if any(s[:2] == first for s in meant["spots"]) else first
        state["spots"] = [s for s in state["spots"] if s[:2] != wrong]
    if match := REMOVE_QUOTE.search(message):
        curve, quote, _ = match.groups()
        state["curves"][curve] = [q for q in state["curves"][curve] if q != quote]
    if (match := LIST_OWN.search(message)) and match.group(2) in meant["curves"][match.group(1)]:
        curve, quote = match.groups()
        state["curves"][curve] = [*state["curves"][curve], quote]
    if match := RHO.search(message):
        state["rho"] = float(match.group(1))
    return state


def mended(run, state, meant):
    return followed(run, state, lambda inputs, message: follow(inputs, message, meant), attempts=8)


# ---- the slips ------------------------------------------------------------------------------

def with_quote(state, identifier, mid):
    return {**state, "quotes": {**state["quotes"], identifier: mid}}


def sign_lost(state):
    name = outright("USD", "SEK", 2)
    return with_quote(state, name, -state["quotes"][name])


POINTS = outright("USD", "SEK", 1)
POINTS_VALUE = QUOTES[POINTS] - SPOTS["USD", "SEK"]


def points_under_outright(state):
    return with_quote(state, POINTS, POINTS_VALUE)


def points_meant(state):
    """The same forward given as points: what the desk meant in the case above."""
    named = POINTS.replace("AnchorOutrightPrice", "AnchorForwardPoints")
    quotes = {(named if q == POINTS else q): m for q, m in state["quotes"].items()}
    quotes[named] = POINTS_VALUE
    curves = {n: [named if q == POINTS else q for q in qs] for n, qs in state["curves"].items()}
    return {**state, "quotes": quotes, "curves": curves}


def sek_inverted(state):
    return {**state, "spots": [("SEK", "USD", r) if (b, q) == ("USD", "SEK") else (b, q, r)
                               for b, q, r in state["spots"]]}


def nok_contradicted(state):
    return {**state, "spots": [*state["spots"], ("NOK", "EUR", 0.09)]}


def nok_contradicted_first(state):
    return {**state, "spots": [("NOK", "EUR", 0.09), *state["spots"]]}


def listed(state, curve, quotes):
    return {**state, "curves": {**state["curves"], curve: quotes}}


def swestr_beside_nowa(state):
    return listed(state, "NOWA", [*state["curves"]["NOWA"], ois("SEK", 5)])


def swestr_for_nowa(state):
    return listed(state, "NOWA", [ois("NOK", t) for t in (1, 2, 3)] + [ois("SEK", 5)])


def estr_for_euribor(state):
    return listed(state, "EURIBOR6m", [euribor(t) for t in (1, 2, 3)] + [ois("EUR", 5)])


def same(state):
    return state


# (case, the slip, the configuration meant, the first message's first words)
SLIPS = [
    ("an outright with its sign lost", sign_lost, same,
     "Invalid value error: Quote FxForward_USDSEK_2Y_AnchorOutrightPrice: mid must be a positive outright forward "
     "price, got -10."),
    ("forward points under an outright label", points_under_outright, points_meant,
     "Invalid value error: Quote FxForward_USDSEK_1Y_AnchorOutrightPrice: mid must be a positive outright forward "
     "price, got -0.1"),
    ("USD/SEK stored as SEK/USD", sek_inverted, same, "bootstrapping discount curves: Invalid value error: FX spot"),
    ("NOK/EUR 0.09 beside EUR/NOK 11.7", nok_contradicted, same,
     "Invalid value error: FX rates EUR/NOK 11.7 and NOK/EUR 0.09 contradict each other"),
    ("NOK/EUR 0.09 before EUR/NOK 11.7", nok_contradicted_first, same,
     "Invalid value error: FX rates NOK/EUR 0.09 and EUR/NOK 11.7 contradict each other"),
    ("SWESTR's 5Y beside NOWA's", swestr_beside_nowa, same,
     "bootstrapping discount curves: Invalid value error: Curve NOWA: quote 'OIS_SEK_SWESTR_5Y' neither projects"),
    ("SWESTR's 5Y in place of NOWA's", swestr_for_nowa, same,
     "bootstrapping discount curves: Invalid value error: Curve NOWA: quote 'OIS_SEK_SWESTR_5Y' neither projects"),
    ("ESTR's 5Y in place of EURIBOR6m's", estr_for_euribor, same,
     "bootstrapping discount curves: Invalid value error: Curve EURIBOR6m: quote 'OIS_EUR_ESTR_5Y' neither "
     "projects"),
]


@pytest.mark.parametrize("csa", CSAS)
@pytest.mark.parametrize("slip, meant, first", [case[1:] for case in SLIPS], ids=[case[0] for case in SLIPS])
def test_each_slip_followed_literally_gives_the_figures_meant(csa, slip, meant, first):
    wanted = meant(right(csa))
    result, messages = mended(values, slip(right(csa)), wanted)
    assert messages and messages[0].startswith(first), messages
    assert result == values(wanted)


@pytest.mark.parametrize("csa", CSAS)
def test_every_netting_set_with_an_unsound_fx_block_is_named_at_once(csa):
    wanted = {**right(csa), "rho": 0.57}
    result, messages = mended(xva, {**right(csa), "rho": 0.6}, wanted)
    assert len(messages) == 1 and "netting sets 'book-a' (" in messages[0] and "'book-b' (" in messages[0], messages
    assert "'single'" not in messages[0]
    assert result == xva(wanted)


CROSS = [("EUR", "GBP", 0.85), ("GBP", "USD", 1.30), ("EUR", "JPY", 160.0), ("USD", "JPY", 150.0)]


def test_the_order_of_the_fx_records_never_reaches_a_figure():
    """Two chains join EUR and USD (1.105 through GBP, 1.0667 through JPY): every order of
    the records reads the same one, values a EUR swap under a USD CSA the same and gives
    the same sensitivity rows."""
    quotes = QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": [
        {"identifier": q, "mid": m} for q, m in QUOTES.items() if "SOFR" in q or "ESTR" in q
        or q.startswith("FxForward_EURUSD")]})
    curves = CurveConfiguration.from_dict_list([
        curve_form("SOFR", [ois("USD", t) for t in TENORS]), curve_form("ESTR", [ois("EUR", t) for t in TENORS]),
        curve_form("COLL:EUR/USD", [outright("EUR", "USD", t) for t in TENORS])])
    seen = set()
    for order in itertools.permutations(CROSS):
        fx = FxStore.from_dict([{"base": b, "quote": q, "rate": r} for b, q, r in order])
        with PricingContext(quotes, curves, fx=fx, csa_policy=SingleCurveCSADiscountPolicy("USD", "SOFR")) as ctx:
            seen.add((fx.rate("EUR", "USD"), str(fx), repr(priced(ctx.evaluate(trades(["E"])[0],
                                                                                ["Value", "Sensitivities"])))))
    assert len(seen) == 1, seen
    assert next(iter(seen))[0] == 0.85 * 1.30
