"""Each refusal names its culprit first and says where the missing piece goes: a desk
following every message literally reaches an accepted input, never a message it was
given before.

A CAD, AUD, USD and EUR market (overnight curves, collateral curves from FX forwards,
spots) is given one mistake per case; a mechanical reader applies each message's
advice to the inputs until they are accepted."""
import json
import math
import re

import pytest

from corvane import (CapFloor, CorvaneError, CsaTerms, CurveConfiguration, EuropeanSwaption, FixedIncomeDiscountPolicy,
                     FixedRateDeposit, FxOption, FxStore, NettingSet, PricerConfiguration, PricingContext, QuoteStore,
                     SimulationConfiguration, SingleCurveCSADiscountPolicy, Swap, Trade, VolatilityCubeConfiguration,
                     VolatilitySurfaceConfiguration, XvaConfig)

from advice import followed
REFERENCE = "2025-01-02"
TENORS = (1, 2, 3, 5)
RATES = {"CAD": 0.03, "AUD": 0.04, "USD": 0.037, "EUR": 0.023}
OVERNIGHT = {"CAD": "CORRA", "AUD": "AONIA", "USD": "SOFR", "EUR": "ESTR"}
SPOTS = {("USD", "CAD"): 1.35, ("AUD", "USD"): 0.66, ("AUD", "CAD"): 0.891, ("EUR", "USD"): 1.10,
         ("EUR", "CAD"): 1.485}
SWAPTIONS = [f"Swaption_{c}_{OVERNIGHT[c]}_{e}_{t}_ATM_Normal" for c in ("USD", "CAD") for e in ("1Y", "2Y")
             for t in ("1Y", "5Y")]
CAPLETS = [f"CapletFloorlet_CAD_CORRA_3M_{e}_{k}_Straddle_Normal" for e in ("6M", "1Y", "2Y")
           for k in ("ATM", "Relative_0.01")]
DEPOSITS = [f"FixedRateDeposit_EUR_ESTR_{t}" for t in ("6M", "1Y", "2Y")]
FX_OPTIONS = [f"FxCall_AUDUSD_{e}_{k}" for e in ("6M", "1Y", "2Y") for k in ("ATM_", "Relative_0.01")]


def ois(currency, tenor):
    return f"OIS_{currency}_{OVERNIGHT[currency]}_{tenor}Y"


def forwards(base, quote):
    return [f"FxForward_{base}{quote}_{t}Y_AnchorOutrightPrice" for t in (1, 2, 3)]


def quote_store():
    quotes = {ois(c, t): RATES[c] for c in RATES for t in (*TENORS, 7)}
    for (base, quote), spot in SPOTS.items():
        for t, name in zip((1, 2, 3), forwards(base, quote)):
            quotes[name] = spot * math.exp((RATES[quote] - RATES[base]) * t)
    quotes.update({q: 0.008 + 0.0002 * i for i, q in enumerate(SWAPTIONS + CAPLETS)})
    quotes.update({q: 0.09 for q in FX_OPTIONS})
    quotes.update({q: RATES["EUR"] for q in DEPOSITS})
    return QuoteStore.from_dict({"reference_date": REFERENCE,
                                 "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})


QUOTES = quote_store()


def overnight(currency):
    return {"market_index": OVERNIGHT[currency], "quotes": [ois(currency, t) for t in TENORS]}


def collateral(currency, posted, pair=None):
    base, quote = pair or ((currency, posted) if (currency, posted) in SPOTS else (posted, currency))
    return {"market_index": {"Collateral": [currency, posted]}, "quotes": forwards(base, quote)}


def shown(index):
    return "COLL:{}/{}".format(*index["Collateral"]) if isinstance(index, dict) else index


def market(curves, csa=("USD", "SOFR"), spots=(), **extra):
    return {"curves": {shown(c["market_index"]): c for c in curves}, "csa": csa, "spots": list(spots), **extra}


MADE = {"volatility_cubes": VolatilityCubeConfiguration, "volatility_surfaces": VolatilitySurfaceConfiguration,
        "pricer_configurations": PricerConfiguration, "simulations": SimulationConfiguration}


def context(state):
    extra = {key: [MADE[key].from_dict(record) for record in state[key]] for key in MADE if key in state}
    if "fixed_income" in state:
        extra["fixed_income_policy"] = FixedIncomeDiscountPolicy(state["fixed_income"])
    spots = FxStore.from_dict([{"base": b, "quote": q, "rate": SPOTS[b, q]} for b, q in state["spots"]])
    return PricingContext(QUOTES, CurveConfiguration.from_dict_list(list(state["curves"].values())), fx=spots,
                          csa_policy=SingleCurveCSADiscountPolicy(*state["csa"]), **extra)


def value(state):
    with context(state) as ctx:
        return [ctx.evaluate(trade).price for trade in state.get("trades", [])]


# ---- reading the advice -----------------------------------------------------------------

CURVE = r"([^\s,;()']+)"
MOVE = re.compile(rf"Curve {CURVE}: quote '([^']+)' .*: move it to the quotes of {CURVE}(?:;|$)")
REMOVE_QUOTE = re.compile(rf"Curve {CURVE}: quote '([^']+)' .*: remove it from the quotes of {CURVE}")
FORWARDS_OF = re.compile(r"a CurveConfiguration with market_index (\{\"Collateral\": \[[^\]]+\]\}) on FX forward "
                         r"quotes such as FxForward_([A-Z]{6})_1Y")
SPOT = re.compile(r"give the ([A-Z]{3})/([A-Z]{3}) spot in the FxStore")
CONTEXT_CSA = re.compile(r"run it in a PricingContext whose csa_policy is its CSA's, (\w+) in ([A-Z]{3})")
REMOVE_CURVE = re.compile(rf"Curve configuration {CURVE} .*; remove it from the curve configurations")
REMOVE_TOO = re.compile(rf"so is {CURVE} \(collateralised in [A-Z]{{3}}\): remove it as well")
ARGUMENT = re.compile(r"give the PricingContext (volatility_cubes|volatility_surfaces|pricer_configurations)="
                      r"\[(\w+)\.from_dict\((\{.*?\})\)\]( on| and|,| \(|$)")
FIXED_INCOME = re.compile(r"to the context's fixed_income_policy \(FixedIncomeDiscountPolicy\((\{[^}]*\})\)")
KEY = re.compile(r"key the surface by that order, market_index (\{.*?\}\})")
COLLATERAL_INDEX = re.compile(r"give collateral_index (\w+) for ([A-Z]{3}) collateral")
FX_MODELS = re.compile(r"add an FxModelConfig for (?:each of )?([A-Z, and]+?) to fx_configs")
LGM_OWN = re.compile(rf"add an LgmModelConfig for {CURVE} with its own `lambda` and `parameter_source`")
LGM_DRIVEN = re.compile(rf"add an LgmModelConfig for {CURVE} with the `driver` {CURVE}")


def index_form(name):
    return {"Collateral": name[5:].split("/")} if name.startswith("COLL:") else name


def filled(form):
    """A configuration the message writes, with the market's own values in its blanks."""
    form = form.replace("<mean reversion>", "0.03").replace("<volatility>", "0.01")
    record = json.loads(form.replace("[...]", "null"))
    index = record.get("market_index")
    if "quotes" in record:
        pair = index["FxPair"] if isinstance(index, dict) and "FxPair" in index else None
        record["quotes"] = ([q for q in FX_OPTIONS if pair and q[7:13] == pair["base"] + pair["quote"]]
                            or [q for q in SWAPTIONS + CAPLETS if f"_{index}_" in q
                                and q.startswith("Swaption" if "volatility_type" in record else "Caplet")])
    for model in record.get("models", []):
        calibrated = model["model"]["HullWhite"]["parameter_source"]["Calibrated"]
        calibrated["calibration_basket"].update(expiries=["1Y"], tenors=["1Y"])
    return record


def follow(state, message):
    """The inputs as a desk applying the message's advice would write them."""
    state = {**state, "curves": dict(state["curves"]), "spots": list(state["spots"])}
    if match := MOVE.search(message):
        curve, quote, home = match.groups()
        state["curves"][curve] = {**state["curves"][curve],
                                  "quotes": [q for q in state["curves"][curve]["quotes"] if q != quote]}
        state["curves"][home] = {**state["curves"][home], "quotes": state["curves"][home]["quotes"] + [quote]}
    elif match := REMOVE_QUOTE.search(message):
        curve, quote, _ = match.groups()
        state["curves"][curve] = {**state["curves"][curve],
                                  "quotes": [q for q in state["curves"][curve]["quotes"] if q != quote]}
    for index, pair in FORWARDS_OF.findall(message):
        currency, posted = json.loads(index)["Collateral"]
        state["curves"][f"COLL:{currency}/{posted}"] = collateral(currency, posted, (pair[:3], pair[3:]))
    for base, quote in SPOT.findall(message):
        if (base, quote) not in state["spots"]:
            state["spots"].append((base, quote))
    if match := CONTEXT_CSA.search(message):
        index, currency = match.groups()
        state["csa"] = (currency, index)
    for curve in [*REMOVE_CURVE.findall(message), *REMOVE_TOO.findall(message)]:
        del state["curves"][curve]
    for argument, kind, form, _ in ARGUMENT.findall(message):
        assert MADE[argument].__name__ == kind
        record = filled(form)
        # In place of a configuration of the same instrument type or index.
        key = "instrument_type" if "instrument_type" in record else "market_index"
        state[argument] = [*(c for c in state.get(argument, []) if c[key] != record[key]), record]
    if match := KEY.search(message):
        wanted = json.loads(match.group(1))
        state["volatility_surfaces"] = [{**c, "market_index": wanted} for c in state["volatility_surfaces"]]
    if match := FIXED_INCOME.search(message):
        state["fixed_income"] = {**state.get("fixed_income", {}), **json.loads(match.group(1))}
    if match := COLLATERAL_INDEX.search(message):
        state["terms"] = (match.group(1), match.group(2))
    if match := FX_MODELS.search(message):
        codes = re.findall(r"[A-Z]{3}", match.group(1))
        state["fx_configs"] = [*state.get("fx_configs", []),
                               *({"foreign_currency": c, "fx_vol": 0.1, "rho": 0.1} for c in codes)]
    for name in LGM_OWN.findall(message):
        state["models"] = [*state.get("models", []), {"market_index": index_form(name), "lambda": 0.02,
                                                      "parameter_source": {"Fixed": {"sigma": 0.01}}}]
    for name, driver in LGM_DRIVEN.findall(message):
        state["models"] = [*state.get("models", []), {"market_index": index_form(name), "driver": index_form(driver)}]
    return state


def mended(run, state):
    """Follows each refusal until the inputs are accepted; the messages given."""
    return followed(run, state, follow)


# ---- the mistakes -------------------------------------------------------------------------

CAD_CSA = ("CAD", "CORRA")
EUR_CSA = ("EUR", "ESTR")


def cad_market(corra_quotes, with_aonia=True):
    curves = [{"market_index": "CORRA", "quotes": corra_quotes}]
    if with_aonia:
        curves += [overnight("AUD"), collateral("AUD", "CAD")]
    return market(curves, CAD_CSA, [("AUD", "CAD")] if with_aonia else [])


def booked(name, currency):
    """A swap, or for a name starting with D a deposit (valued on the fixed-income policy's curve)."""
    if name.startswith("D"):
        return FixedRateDeposit(name, "2025-01-06", "2026-01-06", 1e6, RATES[currency], currency)
    return Swap(name, "2025-07-07", "2027-07-07", 1e6, RATES[currency], currency, OVERNIGHT[currency])


def xva_run(state):
    trades = [Trade(booked(name, currency), REFERENCE) for name, currency in state["books"]]
    config = XvaConfig.from_dict({"model_configs": state.get("models", []), "fx_configs": state.get("fx_configs", []),
                                  "n_paths": 8, "seed": 1, "frequency": "Quarterly"})
    index, currency = state["terms"]
    with context(state) as ctx:
        return ctx.run_xva(config, [NettingSet("desk", trades, CsaTerms(index, currency, 0.01, 0.4))])


def made_terms(state):
    return CsaTerms(*state["terms"], 0.01, 0.4)


def own(index):
    return {"market_index": index, "lambda": 0.02, "parameter_source": {"Fixed": {"sigma": 0.01}}}


THREE_CURRENCIES = market([overnight("USD"), overnight("EUR"), overnight("CAD"), collateral("EUR", "USD"),
                           collateral("CAD", "USD")], spots=[("EUR", "USD"), ("USD", "CAD")])
HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
    "source": {"Cube": {"market_index": "CORRA"}},
    "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["1Y"], "strike": "Atm"}}}}}


def simulated(state):
    with context(state):
        return True


# (case, how the inputs are run, the inputs with the mistake, the first message's first words)
CASES = [
    ("an AONIA quote in CORRA's list", value, cad_market([ois("CAD", t) for t in TENORS] + [ois("AUD", 7)]),
     "bootstrapping discount curves: Invalid value error: Curve CORRA: quote 'OIS_AUD_AONIA_7Y' neither projects "
     "nor discounts on CORRA (it reads COLL:AUD/CAD and AONIA), so it cannot solve it; it belongs to the curve of "
     "AONIA: move it to the quotes of AONIA"),
    ("CORRA's 5Y replaced by AONIA's", value, cad_market([ois("CAD", t) for t in (1, 2, 3)] + [ois("AUD", 5)]),
     "bootstrapping discount curves: Invalid value error: Curve CORRA: quote 'OIS_AUD_AONIA_5Y' neither projects"),
    ("an AONIA quote and no AONIA curve", value,
     cad_market([ois("CAD", t) for t in TENORS] + [ois("AUD", 7)], with_aonia=False),
     "bootstrapping discount curves: Invalid value error: Curve CORRA: quote 'OIS_AUD_AONIA_7Y' neither projects "
     "nor discounts on CORRA (it reads COLL:AUD/CAD and AONIA), so it cannot solve it; it belongs to the curve of "
     "AONIA: remove it from the quotes of CORRA, or list it in those of a CurveConfiguration for AONIA"),
    ("COLL:CAD/USD on AUD/USD forwards", value,
     market([overnight("USD"), overnight("AUD"), collateral("AUD", "USD"), collateral("CAD", "USD", ("AUD", "USD"))],
            spots=[("AUD", "USD")]),
     "bootstrapping discount curves: Invalid value error: Curve COLL:CAD/USD: quote "
     "'FxForward_AUDUSD_1Y_AnchorOutrightPrice' is a forward of AUD/USD, a pair without CAD"),
    ("COLL:CAD/EUR on AUD/USD forwards", value,
     market([overnight("EUR"), collateral("USD", "EUR"), collateral("CAD", "EUR", ("AUD", "USD"))], EUR_CSA,
            spots=[("EUR", "USD")]),
     "bootstrapping discount curves: Invalid value error: Curve COLL:CAD/EUR: quote "
     "'FxForward_AUDUSD_1Y_AnchorOutrightPrice' is a forward of AUD/USD, a pair without CAD"),
    ("two collateral curves on each other's forwards", value,
     market([overnight("USD"), collateral("EUR", "USD", ("EUR", "CAD")), collateral("CAD", "USD", ("EUR", "CAD"))],
            spots=[("EUR", "CAD"), ("EUR", "USD")]),
     "bootstrapping discount curves: Invalid value error: Circular dependency detected among curve specifications; "
     "COLL:EUR/USD needs COLL:CAD/USD (its quote 'FxForward_EURCAD_1Y_AnchorOutrightPrice' reads it), COLL:CAD/USD "
     "needs COLL:EUR/USD (its quote 'FxForward_EURCAD_1Y_AnchorOutrightPrice' reads it)"),
    ("no USD/CAD spot", value, market([overnight("USD"), overnight("CAD"), collateral("CAD", "USD")]),
     "bootstrapping discount curves: pricing calibration instrument 'FxForward_USDCAD_1Y_AnchorOutrightPrice': "
     "Not found error: No exchange rate path between USD and CAD; give the USD/CAD spot in the FxStore"),
    ("a set under the EUR CSA in a USD context", xva_run,
     {**THREE_CURRENCIES, "books": [("D", "USD")], "terms": ("ESTR", "EUR"), "models": [own("SOFR")]},
     "Invalid value error: Netting set 'desk' has a CSA on ESTR in EUR, but the context's CSA policy is SOFR in "
     "USD"),
    ("a deposit netted on a collateral curve the context lacks", xva_run,
     # ESTR from deposits, discounted on their own curve: built without the collateral curve.
     {**market([overnight("USD"), {"market_index": "ESTR", "quotes": DEPOSITS}], spots=[("EUR", "USD")]),
      "fixed_income": {"EUR": "ESTR"},
      "books": [("D", "EUR")], "terms": ("SOFR", "USD"), "models": [own("SOFR")]},
     "Netting set 'desk', trade 'D': Not found error: Discount curve COLL:EUR/USD, on which the netting set "
     "discounts it, is not built in the pricing context; trade D reads COLL:EUR/USD to discount its flows under the "
     "netting set's CSA; configure it as a CurveConfiguration with market_index"),
    ("CsaTerms on an index of another currency", made_terms, {**THREE_CURRENCIES, "terms": ("CORRA", "USD")},
     "Invalid value error: CsaTerms: collateral_index CORRA is a CAD index, but collateral_currency is USD"),
    ("NZD CsaTerms on an index of another currency", made_terms, {**THREE_CURRENCIES, "terms": ("SOFR", "NZD")},
     "Invalid value error: CsaTerms: collateral_index SOFR is a USD index, but collateral_currency is NZD; collateral "
     "is remunerated at an index of its own currency: give collateral_index NZONIA for NZD collateral"),
    ("CAD and EUR trades without fx_configs", xva_run,
     {**THREE_CURRENCIES, "books": [("U", "USD"), ("E", "EUR"), ("C", "CAD")], "terms": ("SOFR", "USD"),
      "models": [own("SOFR"), own("ESTR"), own("CORRA"), {"market_index": {"Collateral": ["EUR", "USD"]},
                                                          "driver": "ESTR"},
                 {"market_index": {"Collateral": ["CAD", "USD"]}, "driver": "CORRA"}]},
     "Netting set 'desk', trade 'C': Not found error: No FX model converts CAD and EUR into USD: add an "
     "FxModelConfig for each of CAD and EUR to fx_configs"),
    ("a calibrated model without its cube", simulated,
     {**market([overnight("CAD")], CAD_CSA),
      "simulations": [{"market_index": "CORRA", "model": HULL_WHITE, "n_paths": 2, "seed": 1, "horizon": "1Y"}]},
     "building Monte Carlo simulations: "),
    ("a cap without its surface", value,
     {**market([overnight("CAD")], CAD_CSA), "trades": [Trade(CapFloor(
         "CAP", "2025-07-07", "2027-01-06", 0.03, 1e6, "CAD", "CORRA", "Cap"), REFERENCE)]},
     "valuing trade CAP: Not found error: Volatility surface not found for index CORRA; give the PricingContext "
     "volatility_surfaces="),
    ("a swaption without its pricer, model and cube", value,
     {**market([overnight("CAD")], CAD_CSA), "trades": [Trade(EuropeanSwaption(
         "SWO", "2026-01-06", "2027-01-06", 0.03, 1e6, "CAD", "CORRA"), REFERENCE)]},
     "valuing trade SWO: Not found error: EuropeanSwaption requires a pricer configuration; give the PricingContext "
     "pricer_configurations="),
    ("an FX surface keyed by the inverse pair", value,
     {**market([overnight("USD"), overnight("AUD"), collateral("AUD", "USD")], spots=[("AUD", "USD")]),
      "volatility_surfaces": [{"market_index": {"FxPair": {"base": "USD", "quote": "AUD"}}, "quotes": FX_OPTIONS}],
      "trades": [Trade(FxOption("O", "2026-01-05", 0.66, "Call", "AUD", "USD"), REFERENCE, notional=1e6)]},
     "initializing volatility surfaces: building volatility surface FX:USDAUD: Invalid value error: Quote "
     "FxCall_AUDUSD_6M_ATM_ belongs to Some(FxPair(FxPair { base: AUD, quote: USD })), expected surface index "
     "FX:USDAUD; its pair is written AUD/USD: key the surface by that order, market_index "
     "{\"FxPair\": {\"base\": \"AUD\", \"quote\": \"USD\"}}"),
]


@pytest.mark.parametrize("run, state, first", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_each_message_followed_literally_leads_to_an_accepted_input(run, state, first):
    result, messages = mended(run, state)
    assert messages and messages[0].startswith(first)
    # Each message ends with its own words, never with an empty list's form.
    assert not any(message.endswith("[]") for message in messages), messages
    assert result is not None


CAD_MARKET = market([overnight("CAD")], CAD_CSA)
SWAPTION = Trade(EuropeanSwaption("SWO", "2026-01-06", "2027-01-06", 0.03, 1e6, "CAD", "CORRA"), REFERENCE)
ON_SURFACE = {"Calibrated": {"source": {"Surface": {"market_index": "CORRA"}},
                             "calibration_basket": {"expiries": ["1Y"], "tenors": ["3M"], "strike": "Atm"}}}


def simulation(model):
    return {**CAD_MARKET, "simulations": [{"market_index": "CORRA", "model": model, "n_paths": 2, "seed": 1,
                                           "horizon": "1Y"}]}


# (case, how the inputs are run, the inputs, the entry the message names; None: the trade asked)
ASKERS = [
    ("a swaption's pricer configuration", value,
     {**CAD_MARKET, "trades": [SWAPTION], "pricer_configurations": [
         {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
          "models": [{"market_index": "CORRA", "model": HULL_WHITE}]}]},
     "; asked by the PricerConfiguration for EuropeanSwaption, whose model for CORRA calibrates on it"),
    ("a simulation on a cube", simulated, simulation(HULL_WHITE),
     "; asked by the SimulationConfiguration for CORRA, whose model calibrates on it"),
    ("a simulation on a surface", simulated,
     simulation({"HullWhite": {"alpha": 0.03, "parameter_source": ON_SURFACE}}),
     "; asked by the SimulationConfiguration for CORRA, whose model calibrates on it"),
    ("an XVA model, the second entry", xva_run,
     {**THREE_CURRENCIES, "books": [("U", "USD")], "terms": ("SOFR", "USD"),
      "models": [own("SOFR"), {"market_index": "CORRA", "lambda": 0.02, "parameter_source": ON_SURFACE}]},
     "; asked by the LgmModelConfig for CORRA, which calibrates on it (field `model_configs[1].parameter_source`)"),
    ("a cap", value, {**CAD_MARKET, "trades": [Trade(CapFloor(
        "CAP", "2025-07-07", "2027-01-06", 0.03, 1e6, "CAD", "CORRA", "Cap"), REFERENCE)]}, None),
]


@pytest.mark.parametrize("run, state, asker", [case[1:] for case in ASKERS], ids=[case[0] for case in ASKERS])
def test_a_missing_surface_or_cube_names_the_entry_that_asked_for_it(run, state, asker):
    with pytest.raises(CorvaneError) as refused:
        run(state)
    message = str(refused.value)
    # Where it goes first, then who asked.
    assert re.search(r"(^|: )Volatility (cube|surface) not found for index CORRA; give the PricingContext "
                     r"volatility_(cubes|surfaces)=\[.*\] on \w+ quotes such as \w+", message), message
    if asker is None:
        assert "asked by" not in message, message
    else:
        assert message.endswith(asker), message
