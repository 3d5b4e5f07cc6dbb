"""Market slips a desk types that would otherwise become figures: fixings and bond prices on
another scale, spots stored under their inverted pair near 1 and far from it, quote names
slipped in case or currency, and a pair's forward points typed as outrights. Each is made
alone in a USD, JPY, EUR and AUD market under a USD and a JPY CSA, given as objects and as
JSON files; a reader applying each message's advice literally reaches inputs whose figures
are those of the market meant, to the bit, never meeting a message twice."""
import json
import math
import re
from datetime import date, timedelta

import pytest

from corvane import (BondPricingAnchor, CsaTerms, CurveConfiguration, FixedIncomeDiscountPolicy, FixedRateBond,
                     FixingStore, FxStore, NettingSet, PricingContext, QuoteStore, SingleCurveCSADiscountPolicy, Swap,
                     Trade, XvaConfig)

from advice import followed

REFERENCE = "2025-01-02"
OVERNIGHT = {"USD": "SOFR", "JPY": "TONAR", "EUR": "ESTR", "AUD": "AONIA"}
RATES = {"USD": 0.043, "JPY": 0.0045, "EUR": 0.027, "AUD": 0.041}
TENORS = (1, 2, 3, 5, 7, 10)
QUOTING_ORDER = ("EUR", "AUD", "USD", "JPY")
SPOTS = {("EUR", "USD"): 1.08, ("AUD", "USD"): 0.62, ("USD", "JPY"): 150.0}
USD_VALUE = {"USD": 1.0, "EUR": 1.08, "AUD": 0.62, "JPY": 1 / 150.0}
FORWARD_TENORS = (("3M", 0.25), ("1Y", 1.0), ("2Y", 2.0), ("5Y", 5.0))
CSAS = ("USD", "JPY")
ROUTES = ("objects", "json")


def pair(a, b):
    return tuple(sorted((a, b), key=QUOTING_ORDER.index))


def ois(currency, tenor):
    return f"OIS_{currency}_{OVERNIGHT[currency]}_{tenor}Y"


def term_swap(tenor):
    return f"Swap_USD_TermSOFR3m_{tenor}Y"


def outright(base, quote, tenor):
    return f"FxForward_{base}{quote}_{tenor}_AnchorOutrightPrice"


def as_points(identifier):
    return identifier.replace("AnchorOutrightPrice", "AnchorForwardPoints")


def market_quotes():
    quotes = {ois(c, t): RATES[c] for c in RATES for t in TENORS}
    quotes.update({term_swap(t): 0.0435 for t in TENORS})
    for base, quote in {pair(a, b) for a in RATES for b in CSAS if a != b}:
        spot = USD_VALUE[base] / USD_VALUE[quote]
        quotes.update({outright(base, quote, name): spot * math.exp((RATES[quote] - RATES[base]) * t)
                       for name, t in FORWARD_TENORS})
    return quotes


def daily(since, until, value):
    day, days = since, {}
    while day <= until:
        days[day.isoformat()] = value(day)
        day += timedelta(days=1)
    return days


# Every day since October, each index at its own level, in percent as a screen shows them;
# the store keeps them as decimals.
IN_PERCENT = {"SOFR": daily(date(2024, 10, 1), date(2025, 1, 2), lambda d: 4.25 + d.day * 2.0 ** -8),
              "TermSOFR3m": daily(date(2024, 10, 1), date(2025, 1, 2), lambda d: 4.35 + d.day * 2.0 ** -9)}
FIXINGS = {index: {d: v / 100 for d, v in days.items()} for index, days in IN_PERCENT.items()}


def trades(prices=(101.25, 99.5)):
    usd, jgb = prices
    return [Trade(Swap("U", "2025-01-06", "2030-01-06", 1e7, 0.041, "USD", "SOFR"), REFERENCE),
            Trade(Swap("J", "2025-01-06", "2032-01-06", 1e9, 0.005, "JPY", "TONAR"), REFERENCE),
            Trade(Swap("E", "2025-01-06", "2029-01-06", 1e7, 0.026, "EUR", "ESTR"), REFERENCE),
            Trade(Swap("A", "2025-01-06", "2031-01-06", 1e7, 0.04, "AUD", "AONIA"), REFERENCE),
            Trade(Swap("T", "2024-11-06", "2027-11-06", 1e7, 0.04, "USD", "TermSOFR3m"), REFERENCE),
            Trade(Swap("S", "2024-11-06", "2026-11-06", 1e7, 0.042, "USD", "SOFR"), REFERENCE),
            Trade(FixedRateBond("B", "2024-06-15", "2031-06-15", 100.0, 0.045, "USD", "SOFR"), REFERENCE,
                  pricing_anchor=BondPricingAnchor.clean_price(usd)),
            Trade(FixedRateBond("G", "2024-03-20", "2034-03-20", 100.0, 0.008, "JPY", "TONAR"), REFERENCE,
                  pricing_anchor=BondPricingAnchor.clean_price(jgb))]


def meant(csa):
    curves = {OVERNIGHT[c]: [ois(c, t) for t in TENORS] for c in RATES}
    curves["TermSOFR3m"] = [term_swap(t) for t in TENORS]
    for c in RATES:
        if c != csa:
            curves[f"COLL:{c}/{csa}"] = [outright(*pair(c, csa), name) for name, _ in FORWARD_TENORS]
    return {"csa": csa, "quotes": market_quotes(), "curves": curves, "fixings": FIXINGS,
            "spots": [(b, q, r) for (b, q), r in SPOTS.items()], "prices": (101.25, 99.5)}


# ---- the inputs as objects or as files -------------------------------------------------------

def forms(state):
    curves = [{"market_index": {"Collateral": n[5:].split("/")} if n.startswith("COLL:") else n, "quotes": q}
              for n, q in state["curves"].items()]
    return {"quotes": {"reference_date": REFERENCE,
                       "quotes": [{"identifier": q, "mid": m} for q, m in state["quotes"].items()]},
            "curves": curves, "fx": [{"base": b, "quote": q, "rate": r} for b, q, r in state["spots"]],
            "fixings": {"values": state["fixings"]}}


def inputs(state, route, folder):
    made = forms(state)
    readers = {"quotes": QuoteStore, "curves": CurveConfiguration, "fx": FxStore, "fixings": FixingStore}
    if route == "objects":
        return {"curves": CurveConfiguration.from_dict_list(made["curves"]),
                **{k: readers[k].from_dict(made[k]) for k in ("quotes", "fx", "fixings")}}
    read = {}
    for name, form in made.items():
        path = folder / f"{name}.json"
        path.write_text(json.dumps(form))
        read[name] = readers[name].from_json(str(path))
    return read


def valued(route, folder):
    def run(state):
        given = inputs(state, route, folder)
        csa = state["csa"]
        with PricingContext(given["quotes"], given["curves"], fx=given["fx"], fixings=given["fixings"],
                            csa_policy=SingleCurveCSADiscountPolicy(csa, OVERNIGHT[csa]),
                            fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "SOFR", "JPY": "TONAR"})) as ctx:
            return [ctx.evaluate(trade).price for trade in trades(state["prices"])]
    return run


# ---- reading the advice -----------------------------------------------------------------------

FIXING = re.compile(r"Fixing of index (\S+) for date (\S+) of \S+ looks off by a power of ten: .*; as a decimal it "
                    r"is ([-\d.e]+)")
MORE_FIXINGS = re.compile(r"; so do \d+ fixings of (\S+) the valuation reads, from (\S+) to (\S+)")
PRICE = re.compile(r"valuing trade (\w+): .*Bond clean price of \S+ is far from the bond's units of 100: a price is "
                   r"per 100 of face \(100 is par\); given per 1 of face it is ([\d.]+)$")
SPOT = re.compile(r"replace the record ([A-Z]{3})/([A-Z]{3}) \S+ by (\{.*\})$")
LIST_STORED = re.compile(r"Quote (\S+) not found in quotes\. Curve (\S+) lists it among its quotes; the QuoteStore "
                         r"holds (\S+) at its pillar: list \S+ in its place$")
RENAME = re.compile(r"instrument '(\S+)' .*: write the quote (\S+), renamed in the QuoteStore and in the quotes of the "
                    r"curve that lists it$")
POINTS = re.compile(r"Quote (\S+): mid must be a positive outright forward price, .* give it as (\S+)[ ,].*; the "
                    r"other outrights of [A-Z]{3}/[A-Z]{3} at or below zero, (.*), read alike: give each as its "
                    r"AnchorForwardPoints quote, and list every new identifier in place of the old one in the quotes "
                    r"of the curve that reads them$")


def renamed(state, old, new):
    """`old` written as `new` in the store and in every curve's list."""
    quotes = {(new if q == old else q): m for q, m in state["quotes"].items()}
    curves = {n: [new if q == old else q for q in qs] for n, qs in state["curves"].items()}
    return {**state, "quotes": quotes, "curves": curves}


def follow(state, message):
    """The inputs as a desk applying the message's advice would write them."""
    if match := FIXING.search(message):
        index, day, decimal = match.groups()
        fixings = {**state["fixings"], index: {**state["fixings"][index], day: float(decimal)}}
        for more in MORE_FIXINGS.finditer(message):
            other, first, last = more.groups()
            fixings[other] = {d: v / 100 if first <= d <= last and d != day else v
                              for d, v in fixings[other].items()}
        return {**state, "fixings": fixings}
    if match := PRICE.search(message):
        which, price = match.groups()
        prices = list(state["prices"])
        prices["BG".index(which)] = float(price)
        return {**state, "prices": tuple(prices)}
    if match := SPOT.search(message):
        base, quote, record = match.groups()
        record = json.loads(record)
        return {**state, "spots": [s for s in state["spots"] if s[:2] != (base, quote)] +
                [(record["base"], record["quote"], record["rate"])]}
    if match := LIST_STORED.search(message):
        listed, curve, stored = match.groups()
        return {**state, "curves": {**state["curves"],
                                    curve: [stored if q == listed else q for q in state["curves"][curve]]}}
    if match := RENAME.search(message):
        return renamed(state, *match.groups())
    if match := POINTS.search(message):
        first, _, others = match.groups()
        for old in [first] + re.findall(r"(\S+) \([-\d.e]+\)", others):
            state = renamed(state, old, as_points(old))
        return state
    return state


# ---- the slips ----------------------------------------------------------------------------------

def in_percent(index):
    def slip(state):
        return {**state, "fixings": {**state["fixings"], index: IN_PERCENT[index]}}
    return slip


def price_per_one(position):
    def slip(state):
        prices = list(state["prices"])
        prices[position] /= 100
        return {**state, "prices": tuple(prices)}
    return slip


def spot_labelled(base, quote):
    """The spot of base/quote typed under quote/base."""
    def slip(state):
        return {**state, "spots": [(q, b, r) if (b, q) == (base, quote) else (b, q, r) for b, q, r in state["spots"]]}
    return slip


def listed_as(curve, old, new):
    """The curve lists `new` where the store keeps `old`."""
    def slip(state):
        return {**state, "curves": {**state["curves"], curve: [new if q == old else q for q in state["curves"][curve]]}}
    return slip


def stored_as(old, new):
    def slip(state):
        return renamed(state, old, new)
    return slip


def points_typed(base, quote):
    """Every forward of the pair quoted as points, typed under its outright label."""
    def slip(state):
        spot = SPOTS[base, quote]
        quotes = {q: (m - spot if q.startswith(f"FxForward_{base}{quote}_") else m) for q, m in state["quotes"].items()}
        return {**state, "quotes": quotes}
    return slip


def points_meant(base, quote):
    """The same points under their own labels."""
    def mend(state):
        state = points_typed(base, quote)(state)
        for old in [q for q in state["quotes"] if q.startswith(f"FxForward_{base}{quote}_")]:
            state = renamed(state, old, as_points(old))
        return state
    return mend


def spot_inverted(base, quote):
    """The quote/base rate typed under base/quote; meant is that rate under its own label."""
    inverse = 1 / SPOTS[base, quote]

    def slip(state):
        return {**state, "spots": [(base, quote, inverse) if (b, q) == (base, quote) else (b, q, r)
                                   for b, q, r in state["spots"]]}

    def mend(state):
        return {**state, "spots": [(quote, base, inverse) if (b, q) == (base, quote) else (b, q, r)
                                   for b, q, r in state["spots"]]}
    return slip, mend


def same(state):
    return state


# (case, the slip, the market meant, the first words of the first message)
SLIPS = [
    ("a TermSOFR3m fixing in percent", in_percent("TermSOFR3m"), same,
     "valuing trade T: Invalid value error: Fixing of index TermSOFR3m for date "),
    ("SOFR daily fixings in percent", in_percent("SOFR"), same,
     "valuing trade S: Invalid value error: Fixing of index SOFR for date "),
    ("a USD clean price per 1 of face", price_per_one(0), same,
     "valuing trade B: Invalid value error: Bond clean price of 1.0125 is far from the bond's units of 100"),
    ("a JGB clean price per 1 of face", price_per_one(1), same,
     "valuing trade G: Invalid value error: Bond clean price of 0.995 is far from the bond's units of 100"),
    ("EUR/USD typed as USD/EUR", spot_labelled("EUR", "USD"), same, "bootstrapping discount curves: "),
    ("AUD/USD typed as USD/AUD", spot_labelled("AUD", "USD"), same, "bootstrapping discount curves: "),
    ("EUR/USD stored as its inverse", *spot_inverted("EUR", "USD"), "bootstrapping discount curves: "),
    ("a SOFR quote listed in lower case", listed_as("SOFR", ois("USD", 5), "OIS_USD_SOFR_5y"), same,
     "bootstrapping discount curves: Not found error: Quote OIS_USD_SOFR_5y not found in quotes. Curve SOFR lists "
     "it among its quotes; the QuoteStore holds OIS_USD_SOFR_5Y at its pillar"),
    ("a TONAR quote written in USD", stored_as(ois("JPY", 7), "OIS_USD_TONAR_7Y"), same,
     "bootstrapping discount curves: "),
    ("a TONAR quote renamed in the store alone", listed_as("TONAR", ois("JPY", 7), "OIS_USD_TONAR_7Y"), same,
     "bootstrapping discount curves: Not found error: Quote OIS_USD_TONAR_7Y not found in quotes. Curve TONAR "
     "lists it among its quotes; the QuoteStore holds OIS_JPY_TONAR_7Y at its pillar"),
    ("USD/JPY points typed as outrights", points_typed("USD", "JPY"), points_meant("USD", "JPY"),
     "Invalid value error: Quote FxForward_USDJPY_3M_AnchorOutrightPrice: mid must be a positive outright forward "
     "price"),
]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("csa", CSAS)
@pytest.mark.parametrize("slip, mend, first", [case[1:] for case in SLIPS], ids=[case[0] for case in SLIPS])
def test_each_market_slip_followed_literally_gives_the_figures_meant(tmp_path, route, csa, slip, mend, first):
    run = valued(route, tmp_path)
    wanted = mend(meant(csa))
    figures, messages = followed(run, slip(meant(csa)), follow, attempts=6)
    assert messages and messages[0].startswith(first), messages
    assert figures == run(wanted)


# ---- slips of the trades and of the XVA run ------------------------------------------------------

def xva_config(csa, lambdas=None):
    lambdas = lambdas or {}
    models = [{"market_index": index, "lambda": lambdas.get(index, 0.03), "parameter_source": {"Fixed": {"sigma": 0.01}}}
              for index in OVERNIGHT.values()]
    models.append({"market_index": "TermSOFR3m", "driver": "SOFR"})
    models += [{"market_index": {"Collateral": [c, csa]}, "driver": OVERNIGHT[c]} for c in RATES if c != csa]
    return {"model_configs": models, "n_paths": 8, "seed": 5, "frequency": "Quarterly",
            "fx_configs": [{"foreign_currency": c, "fx_vol": 0.1, "rho": 0.2} for c in RATES if c != csa]}


def book(csa, swaps):
    """Netting sets of swaps given by their arguments and of trades given as they are."""
    terms = CsaTerms(OVERNIGHT[csa], csa, 0.01, 0.4)
    return [NettingSet(name, [m if isinstance(m, Trade) else Trade(Swap(*m), REFERENCE) for m in members], terms)
            for name, members in swaps]


SWAPS = [("desk-usd", [("U", "2025-01-06", "2030-01-06", 1e7, 0.041, "USD", "SOFR")]),
         ("desk-jpy", [("J", "2025-01-06", "2032-01-06", 1e9, 0.005, "JPY", "TONAR")]),
         ("desk-all", [("E", "2025-01-06", "2029-01-06", 1e7, 0.026, "EUR", "ESTR"),
                       ("A", "2025-01-06", "2031-01-06", 1e7, 0.04, "AUD", "AONIA")])]


def xva_figures(csa):
    def run(state):
        given = inputs({**meant(csa), "fixings": state.get("fixings", FIXINGS)}, "objects", None)
        with PricingContext(given["quotes"], given["curves"], fx=given["fx"], fixings=given["fixings"],
                            csa_policy=SingleCurveCSADiscountPolicy(csa, OVERNIGHT[csa]),
                            fixed_income_policy=state.get("policy")) as ctx:
            result = ctx.run_xva(XvaConfig.from_dict(state["config"]), book(csa, state["swaps"]))
        return [(row.netting_set, row.measure, row.value) for row in result.xva_values.itertuples()]
    return run


OVERFLOW = re.compile(r"the models of (\w+) \(lambda [\d.]+, sigma [\d.]+\) overflow by the set's last payment; "
                      r"lower their lambda or sigma")
LEG_INDEX = re.compile(r"Index (\w+) is a [A-Z]{3} index and cannot set the rates of a ([A-Z]{3}) leg; give the leg an "
                       r"index of [A-Z]{3}: (\w+)")
DUPLICATE = re.compile(r"duplicate netting set name '[^']+' \(netting_sets\[\d+\] and netting_sets\[(\d+)\]\); "
                       r"give each set a name of its own$")


POLICY = re.compile(r"add [A-Z, and]+ to the context's fixed_income_policy \(FixedIncomeDiscountPolicy\((\{.*\})\), "
                    r"with a curve of each index\)")


def follow_run(state, message):
    """The run as a desk applying the message's advice would ask it; a name of its own is the
    one it meant."""
    if match := POLICY.search(message):
        return {**state, "policy": FixedIncomeDiscountPolicy(json.loads(match[1]))}
    if FIXING.search(message):
        return {**state, "fixings": follow({"fixings": state["fixings"]}, message)["fixings"]}
    if match := OVERFLOW.search(message):
        config = {**state["config"], "model_configs": [
            {**m, "lambda": 0.03} if m.get("market_index") == match[1] else m for m in state["config"]["model_configs"]]}
        return {**state, "config": config}
    if match := LEG_INDEX.search(message):
        wrong, currency, index = match.groups()
        return {**state, "swaps": [(name, [(*swap[:6], index) if swap[5:] == (currency, wrong) else swap
                                           for swap in members]) for name, members in state["swaps"]]}
    if match := DUPLICATE.search(message):
        place = int(match[1])
        return {**state, "swaps": [(SWAPS[k][0] if k == place else name, members)
                                   for k, (name, members) in enumerate(state["swaps"])]}
    return state


def run_meant(csa):
    return {"config": xva_config(csa), "swaps": SWAPS}


def lambda_slip(csa):
    return {**run_meant(csa), "config": xva_config(csa, {"TONAR": 3.4})}


def leg_slip(csa):
    name, (euro, aud) = SWAPS[2]
    return {**run_meant(csa), "swaps": [*SWAPS[:2], (name, [euro, (*aud[:6], "SOFR")])]}


def name_slip(csa):
    return {**run_meant(csa), "swaps": [*SWAPS[:2], ("desk-usd", SWAPS[2][1])]}


SEASONED = ("S", "2024-11-06", "2026-11-06", 1e7, 0.042, "USD", "SOFR")


def seasoned_meant(csa):
    return {**run_meant(csa), "swaps": [(SWAPS[0][0], [*SWAPS[0][1], SEASONED]), *SWAPS[1:]], "fixings": FIXINGS}


def fixings_slip(csa):
    return {**seasoned_meant(csa), "fixings": {**FIXINGS, "SOFR": IN_PERCENT["SOFR"]}}


BONDS = [Trade(FixedRateBond(f"B{c}", "2024-06-15", "2031-06-15", 1e6, 0.03, c), REFERENCE,
               pricing_anchor=BondPricingAnchor.z_spread(0.001)) for c in OVERNIGHT]


def bonds_meant(csa):
    return {**run_meant(csa), "swaps": [*SWAPS, ("desk-bonds", BONDS[:2]), ("desk-more", BONDS[2:])],
            "policy": FixedIncomeDiscountPolicy(dict(OVERNIGHT))}


def bonds_slip(csa):
    """The book of bonds in every currency on a context given no fixed_income_policy."""
    return {**bonds_meant(csa), "policy": None}


# (slip, the run given, the run meant, the first words of its message)
RUN_SLIPS = [
    ("SOFR fixings in percent", fixings_slip, seasoned_meant, "Netting set 'desk-usd', trade 'S'"),
    ("bonds in four currencies without a policy", bonds_slip, bonds_meant,
     "Netting set 'desk-bonds', trade 'B"),
    ("an LGM lambda of 3.4", lambda_slip, run_meant, "Evaluation error: XVA figures of netting set desk-"),
    ("an AUD leg on SOFR", leg_slip, run_meant, "Netting set 'desk-all', trade 'A'"),
    ("a netting set name given twice", name_slip, run_meant,
     "duplicate netting set name 'desk-usd' (netting_sets[0] and netting_sets[2])"),
]


@pytest.mark.parametrize("csa", CSAS)
@pytest.mark.parametrize("slip, mend, first", [case[1:] for case in RUN_SLIPS], ids=[case[0] for case in RUN_SLIPS])
def test_each_run_slip_names_its_culprit_and_leads_to_the_run_meant(csa, slip, mend, first):
    run = xva_figures(csa)
    figures, messages = followed(run, slip(csa), follow_run, attempts=3)
    assert len(messages) == 1 and messages[0].startswith(first), messages
    assert figures == run(mend(csa))
