"""The advice of every driver and entry mistake, followed literally, leads to a
configuration that every CSA context accepts with the right configuration's figures.

One configuration of five currencies (eight rate curves, the twelve collateral curves
of three CSA contexts, five FX entries) is given each mistake, in two orders of its
entries and starting under two CSAs. A mechanical reader applies each refusal's
advice until the run is accepted, then moves on to the next CSA context; the fixed
configuration must then give, under every CSA, the figures of the right one."""
import functools
import math
import re

import pytest

from corvane import (CorvaneError, CsaTerms, CurveConfiguration, FxStore, NettingSet, PricingContext, QuoteStore,
                     SingleCurveCSADiscountPolicy, Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
TENORS = (1, 2, 3)
RATES = {"USD": 0.037, "EUR": 0.023, "GBP": 0.042, "JPY": 0.005, "CHF": 0.010}
OVERNIGHT = {"USD": "SOFR", "EUR": "ESTR", "GBP": "SONIA", "JPY": "TONAR", "CHF": "SARON"}
CURVES = {  # index: (currency, quote prefix, spread over the currency's rate)
    "SOFR": ("USD", "OIS_USD_SOFR", 0.0), "ESTR": ("EUR", "OIS_EUR_ESTR", 0.0),
    "EURIBOR6m": ("EUR", "Swap_EUR_EURIBOR6m", 0.002), "TONAR": ("JPY", "OIS_JPY_TONAR", 0.0),
    "TIBOR3m": ("JPY", "Swap_JPY_TIBOR3m", 0.001), "TIBOR6m": ("JPY", "Swap_JPY_TIBOR6m", 0.0015),
    "SONIA": ("GBP", "OIS_GBP_SONIA", 0.0), "SARON": ("CHF", "OIS_CHF_SARON", 0.0),
}
USD_VALUE = {"USD": 1.0, "EUR": 1.10, "GBP": 1.27, "JPY": 1 / 150.0, "CHF": 1 / 0.88}
QUOTING_ORDER = ("EUR", "GBP", "USD", "CHF", "JPY")
CSAS = ("USD", "GBP", "CHF")
PARAMETERS = {"USD": (0.03, 0.010), "EUR": (0.02, 0.008), "GBP": (0.04, 0.011), "JPY": (0.01, 0.004),
              "CHF": (0.05, 0.006)}


def pair(a, b):
    return tuple(sorted((a, b), key=QUOTING_ORDER.index))


def forward_quotes(a, b):
    base, quote = pair(a, b)
    spot = USD_VALUE[base] / USD_VALUE[quote]
    return {f"FxForward_{base}{quote}_{t}Y_AnchorOutrightPrice": spot * math.exp((RATES[quote] - RATES[base]) * t)
            for t in TENORS}


@functools.lru_cache(maxsize=None)
def context(csa):
    quotes = {f"{prefix}_{t}Y": RATES[currency] + spread
              for currency, prefix, spread in CURVES.values() for t in TENORS}
    configurations = [{"market_index": name, "quotes": [f"{prefix}_{t}Y" for t in TENORS]}
                      for name, (_, prefix, _) in CURVES.items()]
    for currency in RATES:
        if currency != csa:
            forwards = forward_quotes(currency, csa)
            quotes.update(forwards)
            configurations.append({"market_index": {"Collateral": [currency, csa]}, "quotes": list(forwards)})
    built = PricingContext(
        QuoteStore.from_dict({"reference_date": REFERENCE,
                              "quotes": [{"identifier": q, "mid": m} for q, m in quotes.items()]}),
        CurveConfiguration.from_dict_list(configurations),
        fx=FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": 1.10}, {"base": "GBP", "quote": "USD", "rate": 1.27},
                              {"base": "USD", "quote": "JPY", "rate": 150.0}, {"base": "USD", "quote": "CHF", "rate": 0.88}]),
        csa_policy=SingleCurveCSADiscountPolicy(csa, OVERNIGHT[csa]))
    built.initialize()
    return built


def index_form(name):
    """The dict form of a curve as messages write it."""
    if name.startswith("COLL:"):
        return {"Collateral": name[5:].split("/")}
    return name


def shown(index):
    if isinstance(index, dict) and "Collateral" in index:
        return "COLL:{}/{}".format(*index["Collateral"])
    return index if isinstance(index, str) else repr(index)


def currency_of(index):
    if isinstance(index, dict):
        return index["Collateral"][0] if "Collateral" in index else "JPY"
    return CURVES[index][0]


def own(index, currency=None):
    reversion, sigma = PARAMETERS[currency or currency_of(index)]
    return {"market_index": index, "lambda": reversion, "parameter_source": {"Fixed": {"sigma": sigma}}}


def driven(index, driver):
    return {"market_index": index, "driver": driver}


RIGHT = [*(own(name) for name in OVERNIGHT.values()), driven("EURIBOR6m", "ESTR"), driven("TIBOR3m", "TONAR"),
         driven("TIBOR6m", "TONAR"),
         *(driven({"Collateral": [c, csa]}, OVERNIGHT[c]) for csa in CSAS for c in RATES if c != csa)]
FX = [{"foreign_currency": c, "fx_vol": 0.1, "rho": 0.1} for c in RATES]


def config(models):
    return XvaConfig.from_dict({"model_configs": models, "fx_configs": FX, "n_paths": 32, "seed": 5,
                                "frequency": "Quarterly"})


TRADES = [("U", "USD", "SOFR", 10e6, 0.037), ("E", "EUR", "ESTR", 10e6, 0.023),
          ("E6", "EUR", "EURIBOR6m", 10e6, 0.025), ("G", "GBP", "SONIA", 10e6, 0.042),
          ("J6", "JPY", "TIBOR6m", 1.5e9, 0.0065), ("C", "CHF", "SARON", 10e6, 0.01)]


def run(csa, models):
    trades = [Trade(Swap(name, "2025-07-07", "2027-07-07", notional, rate, currency, index), REFERENCE, "LongReceive")
              for name, currency, index, notional, rate in TRADES]
    terms = CsaTerms(OVERNIGHT[csa], csa, 0.01, 0.4)
    return context(csa).run_xva(config(models), [NettingSet("desk", trades, terms)])


def figures(result):
    frame = result.exposures[0].to_dataframe()
    return (list(result.xva_values["value"]), [list(frame[c]) for c in ("ee", "epe", "ene")],
            dict(zip(result.sensitivities["parameter"], result.sensitivities["value"])))


@functools.lru_cache(maxsize=None)
def right_figures(csa):
    return figures(run(csa, RIGHT))


def without(models, *names):
    return [m for m in models if shown(m["market_index"]) not in names]


def replaced(models, *entries):
    return without(models, *(shown(e["market_index"]) for e in entries)) + list(entries)


MISTAKES = {
    "ESTR and EURIBOR6m on COLL:EUR/USD": replaced(
        RIGHT, driven("ESTR", index_form("COLL:EUR/USD")), driven("EURIBOR6m", index_form("COLL:EUR/USD")),
        own(index_form("COLL:EUR/USD"))),
    "SONIA on COLL:GBP/USD": replaced(RIGHT, driven("SONIA", index_form("COLL:GBP/USD")),
                                      own(index_form("COLL:GBP/USD"))),
    "no COLL:GBP/USD entry": without(RIGHT, "COLL:GBP/USD"),
    "no CHF entries": without(RIGHT, "SARON", "COLL:CHF/USD", "COLL:CHF/GBP"),
    "a cycle": replaced(RIGHT, driven("SONIA", index_form("COLL:GBP/USD")),
                        driven(index_form("COLL:GBP/USD"), "SONIA")),
    "a driver with no entry": replaced(without(RIGHT, "TIBOR3m"), driven("TIBOR6m", "TIBOR3m")),
    "an Other driver": replaced(RIGHT, driven("TIBOR6m", {"Other": "MYCURVE"}), own({"Other": "MYCURVE"})),
    "an equity driver": replaced(RIGHT, driven("TIBOR6m", {"Equity": "ACME"}), own({"Equity": "ACME"})),
    "an Other driver named as a rate index": replaced(RIGHT, driven("TIBOR6m", {"Other": "SOFR"})),
}

CURVE = r"([^\s,;()]+)"
DRIVE = re.compile(rf"give the LgmModelConfig for {CURVE} the `driver` {CURVE}")
OWN = re.compile(rf"give the LgmModelConfig for {CURVE} its own `lambda` and `parameter_source`(?: \(those of {CURVE}\))?")
ADD_OWN = re.compile(rf"add an LgmModelConfig for {CURVE} with its own `lambda` and `parameter_source`"
                     rf"(?: \(those of {CURVE}\))?")
ADD_DRIVEN = re.compile(rf"add an LgmModelConfig for {CURVE} with the `driver` {CURVE}")


def followed(models, message):
    """The configuration as a team applying the message's advice would write it."""
    entries = {shown(m["market_index"]): dict(m) for m in models}

    def parameters(name, source):
        if source and "lambda" in entries.get(source, {}):
            copied = entries[source]
            return {"lambda": copied["lambda"], "parameter_source": copied["parameter_source"]}
        return {k: v for k, v in own(index_form(name)).items() if k != "market_index"}

    for name, source in [*OWN.findall(message), *ADD_OWN.findall(message)]:
        entries[name] = {"market_index": index_form(name), **parameters(name, source)}
    for name, driver in [*DRIVE.findall(message), *ADD_DRIVEN.findall(message)]:
        entries[name] = driven(index_form(name), index_form(driver))
    return list(entries.values())


def mended(models, first_csa):
    """Follows each refusal's advice, context by context, until every context accepts."""
    messages = []
    for csa in (first_csa, *(c for c in CSAS if c != first_csa)):
        for _ in range(4):
            try:
                run(csa, models)
                break
            except CorvaneError as refused:
                message = str(refused)
                assert message not in messages, f"the advice leads back to {message}"
                messages.append(message)
                fixed = followed(models, message)
                assert fixed != models, f"no advice to follow in {message}"
                models = fixed
        else:
            pytest.fail(f"still refused under the {csa} CSA after {messages}")
    return models, messages


@pytest.mark.parametrize("first_csa", ["USD", "GBP"])
@pytest.mark.parametrize("order", ["listed", "reversed"])
@pytest.mark.parametrize("mistake", MISTAKES.values(), ids=MISTAKES.keys())
def test_advice_followed_literally_gives_the_right_figures_under_every_csa(mistake, order, first_csa):
    models = mistake if order == "listed" else mistake[::-1]
    fixed, messages = mended(models, first_csa)
    assert messages, "the mistake was accepted"
    for message in messages:
        assert "Collateral(" not in message  # one spelling per curve
    for csa in CSAS:
        values, exposures, sensitivities = figures(run(csa, fixed))
        right_values, right_exposures, right_sensitivities = right_figures(csa)
        assert (values, exposures) == (right_values, right_exposures)
        assert {k: v for k, v in sensitivities.items() if k in right_sensitivities} == \
            {k: v for k, v in right_sensitivities.items() if k in sensitivities}
        assert all(v == 0.0 for k, v in {**sensitivities, **right_sensitivities}.items()
                   if (k in sensitivities) != (k in right_sensitivities))


@pytest.mark.parametrize("order", ["listed", "reversed"])
@pytest.mark.parametrize("mistake, words", [
    ("ESTR and EURIBOR6m on COLL:EUR/USD",
     "Not found error: Driver model ESTR for COLL:EUR/CHF and COLL:EUR/GBP must be configured as a non-derived "
     "LgmModelConfig; ESTR itself takes the dynamics of COLL:EUR/USD, a chain of drivers; let ESTR, a curve every "
     "context of EUR builds, carry the EUR rate factor: give the LgmModelConfig for ESTR its own `lambda` and "
     "`parameter_source` (those of COLL:EUR/USD) in place of the `driver`; give the LgmModelConfig for "
     "COLL:EUR/USD the `driver` ESTR; give the LgmModelConfig for EURIBOR6m the `driver` ESTR"),
    ("a cycle",
     "Not found error: Driver model SONIA for COLL:GBP/USD must be configured as a non-derived LgmModelConfig; "
     "COLL:GBP/USD takes the dynamics of SONIA, SONIA those of COLL:GBP/USD: a cycle of drivers; let SONIA, a "
     "curve every context of GBP builds, carry the GBP rate factor: give the LgmModelConfig for SONIA its own "
     "`lambda` and `parameter_source` in place of the `driver`"),
    ("an Other driver named as a rate index",
     "Invalid value error: LgmModelConfig for TIBOR6m: its `driver` {\"Other\": \"SOFR\"} is no rate curve of a "
     "currency and carries no rate factor; give the LgmModelConfig for TIBOR6m the `driver` TONAR, the curve "
     "that carries the JPY rate factor"),
])
def test_a_chain_or_a_cycle_is_named_at_its_source_in_any_order(mistake, words, order):
    models = MISTAKES[mistake] if order == "listed" else MISTAKES[mistake][::-1]
    with pytest.raises(CorvaneError) as refused:
        run("USD", models)
    assert str(refused.value) == words


def test_a_misspelt_driver_is_named_by_its_entry_and_field():
    models = [*RIGHT[:3], driven("TIBOR6m", "tonar")]
    with pytest.raises(CorvaneError, match=r"^invalid xva config: unknown variant `tonar`, expected one of `SOFR`, "
                                           r".* \(field `model_configs\[3\]\.driver`\)$"):
        config(models)


@pytest.mark.parametrize("field, value, reason, path", [
    ("frequency", "Fortnightly", r"unknown variant `Fortnightly`, expected one of `NoFrequency`, .*", "frequency"),
    ("model_configs", [RIGHT[0], {"market_index": "sonia"}], r"unknown variant `sonia`, expected one of `SOFR`, .*",
     r"model_configs\[1\]\.market_index"),
    ("fx_configs", [{"foreign_currency": "XXX", "fx_vol": 0.1}], r"unknown variant `XXX`, expected one of .*",
     r"fx_configs\[0\]\.foreign_currency"),
    ("model_configs", [RIGHT[0], RIGHT[1], {"market_index": "ESTR", "sigma": 0.01}],
     r"unknown field `sigma`, expected one of `market_index`, `lambda`, `parameter_source`, `driver`",
     r"model_configs\[2\]\.sigma"),
    ("model_configs", [RIGHT[0], {"lambda": 0.01}], "missing field `market_index`", r"model_configs\[1\]"),
])
def test_a_refused_entry_is_named_by_its_field_path(field, value, reason, path):
    form = {"model_configs": RIGHT[:1], "n_paths": 8, "seed": 1, "frequency": "Quarterly", field: value}
    with pytest.raises(CorvaneError, match=rf"^invalid xva config: {reason} \(field `{path}`\)$"):
        XvaConfig.from_dict(form)


def test_an_entry_kept_when_read_is_named_by_its_field_path_where_the_run_refuses_it():
    models = [RIGHT[0], {"market_index": "ESTR", "lambda": -1.0}]
    with pytest.raises(CorvaneError) as refused:
        context("USD").run_xva(config(models), [])
    assert str(refused.value) == ("Invalid value error: LgmModelConfig lambda must be finite and from 0 to 5, got -1 "
                                  "(field `model_configs[1].lambda`)")


@pytest.mark.parametrize("make", [
    lambda: SingleCurveCSADiscountPolicy("GBP", "SARON"),
    lambda: SingleCurveCSADiscountPolicy.from_dict({"collateral_currency": "GBP", "collateral_index": "SARON"}),
], ids=["constructor", "from_dict"])
def test_a_csa_policy_on_an_index_of_another_currency_is_refused_where_made(make):
    with pytest.raises((ValueError, CorvaneError), match=r"collateral_index SARON is a CHF index, but "
                                                         r"collateral_currency is GBP; .* give collateral_index SONIA"):
        make()


def test_a_collateral_curve_carrying_its_currencys_factor_under_one_csa_keeps_its_figures():
    # Right for a USD-CSA context alone: COLL:EUR/USD with parameters of its own carries
    # the EUR factor, ESTR and EURIBOR6m read its state.
    usd_only = [m for m in RIGHT if not (isinstance(m["market_index"], dict)
                                         and m["market_index"]["Collateral"][1] != "USD")]
    collateral = index_form("COLL:EUR/USD")
    on_collateral = replaced(usd_only, driven("ESTR", collateral), driven("EURIBOR6m", collateral), own(collateral))
    assert figures(run("USD", on_collateral)) == figures(run("USD", usd_only))
