"""Prints docs/configurations.md: every record a user writes, with its fields, types,
defaults and aliases read from the record descriptions, and one example each, which is
read by the module before it is printed.

    python3 scripts/gen_configurations_doc.py > docs/configurations.md

The descriptions come from the native program `record_fields` (built with the examples,
CORVANE_BUILD_EXAMPLES): the one named by $CORVANE_RECORD_FIELDS, else the one of the
build the module comes from, else build/release or build/dev. The module under use is the
one `import corvane` finds (put a development build first on PYTHONPATH to document it).
"""
import json
import os
import pathlib
import re
import subprocess
import sys

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[1]
PROGRAM_VARIABLE = "CORVANE_RECORD_FIELDS"

INTRODUCTION = """\
# Configuration and market-data records

Every configuration, market-data, scripted-product and XVA record is read from a Python
dict (`from_dict`), from a JSON file of the same shape (`from_json(path)`; a `Scenario` from
a dict only) and, for the configuration classes, from a list of dicts (`from_dict_list`); the
configuration classes
and `ScriptedProduct` write it back with `to_dict()` (every default filled in) and show it
as compact JSON (`repr`). This page is generated from the record descriptions the readers
use (`python3 scripts/gen_configurations_doc.py > docs/configurations.md`); every example on
it is read by the module when the page is generated.

In the tables, a field is **required**, **optional** (left out or `null`: none) or has a
**default** (the value written when the key is left out). Aliases are other keys accepted for
the same field. Keys a record does not know are refused (a `CorvaneError` listing the keys it
takes), or, where the record says so, ignored with a `UserWarning` naming the key and the record,
and the field it nearly spells when it is a near miss. A record warns once, however many keys
it ignores: the warning names the first three, each with its place in a JSON file, and
counts them all when there are more. A value refused in Python data (a
wrong type, an unknown variant) is named by its path after the reason, such as
"(field `model_configs[3].driver`)", and so is an XVA model entry refused as a whole
("missing field `market_index` (field `model_configs[1]`)"). The same holds for the lists that
`from_dict_list` reads and the configuration files `from_json` reads into lists, whose paths
start at the record's place in the list ("(field `[0].model.HullWhite.alpha`)"); in a file the
path is followed by the line and column where the refused value starts (where the record or
list starts, for a missing, unknown or surplus key or element). A refusal in any other JSON
file gives its line and column.
Types are described under [Value forms](#value-forms).
"""

# The sections: a title, the record descriptions shown (the first is the record the class
# reads), a line on how it is read, and the examples (each read by `reader`).
SECTIONS = [
    ("Curve configuration", ["CurveConfiguration"],
     "`CurveConfiguration.from_dict`, `from_dict_list`, `from_json`; the `curves` of a `PricingContext`. "
     "A discount curve of `market_index` bootstrapped from the listed quotes (see [quotes.md](quotes.md)). "
     "A `{\"Collateral\": [currency, collateral currency]}` curve discounts cashflows in the first currency "
     "collateralised in the second and is solved from FX forwards of the pair, whose two sides the context's "
     "`csa_policy` discounts; its collateral currency must therefore be the CSA's: one posted in another currency "
     "is read by none of its quotes, and building the context refuses it, naming it. A curve configured twice "
     "(two entries of one `market_index` in `curves`) is built from the later entry alone: the earlier one is "
     "dropped without a warning, as a quote given twice in a `QuoteStore` keeps its later level, so list each "
     "curve once. A curve may list at most 2,000 quotes, and the curves of a context at most 4,000 in all: a "
     "curve's solve holds matrices of its pillars by its pillars and its sensitivities run over the pillars of "
     "the curves before it, so memory grows with the square of these counts; building the context refuses more "
     "before any quote is read, naming the curve and the count.",
     [("CurveConfiguration", {"market_index": "SOFR", "day_counter": "Actual360", "interpolator": "LogLinear",
                              "quotes": ["FixedRateDeposit_USD_SOFR_1W", "OIS_USD_SOFR_1Y", "OIS_USD_SOFR_5Y"]})]),
    ("Credit curve configuration", ["CreditCurveConfiguration"],
     "`CreditCurveConfiguration.from_dict`, `from_dict_list`, `from_json`; the `credit_curves` of a "
     "`PricingContext`. A survival curve stripped from CDS par spreads (`Cds_<name>_<currency>_<tenor>` "
     "quotes) against the discount curve of `discount_index`; at most 2,000 of them, as for a discount curve.",
     [("CreditCurveConfiguration", {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR",
                                    "recovery": 0.4, "quotes": ["Cds_ACME_USD_1Y", "Cds_ACME_USD_5Y"]})]),
    ("Volatility surface configuration", ["VolatilitySurfaceConfiguration"],
     "`VolatilitySurfaceConfiguration.from_dict`, `from_dict_list`, `from_json`; the `volatility_surfaces` of a "
     "`PricingContext`. Caplet, equity or FX option volatilities of one index by expiry and strike, one node per "
     "quote. A node's expiry is the date its quote's option expires (the reference date plus the quote's period), "
     "so an option expiring on that date reads exactly the quote; look-ups between the nodes interpolate linearly "
     "in days / 365 and in the key. Quotes at absolute strikes make a smile keyed by strike; ATM and relative "
     "quotes a smile keyed by moneyness (strike minus the forward of the option's underlying), at which every "
     "option is then read; one surface takes one kind, never both. `volatility_type` left out is that of the "
     "quotes (a declared type that contradicts them is refused). `smile_type` must be `\"Strike\"`: a "
     "delta-quoted FX smile is entered at the strikes its deltas stand for, as `FxCall_<pair>_<expiry>_Absolute_"
     "<strike>` quotes, an ATM quote as `FxCall_<pair>_<expiry>_ATM_` (and offsets from it as `Relative`). Under "
     "the default `extrapolation_policy` `\"Reject\"` a look-up outside the nodes fails naming the surface's "
     "expiries and keys; `\"Flat\"` reads the nearest node instead. A volatility of 0 prices at its limit: "
     "the discounted intrinsic value. A quote above the bound of the surface's type was given in percent or in "
     "basis points and is refused as off by a power of ten: a `Black` volatility above 10 (1,000 % a year), a "
     "`Normal` one above 0.5 (5,000 bp a year).",
     [("VolatilitySurfaceConfiguration", {
         "market_index": "TermSOFR3m", "volatility_type": "Black", "extrapolation_policy": "Flat",
         "quotes": ["CapletFloorlet_USD_TermSOFR3m_3M_1Y_Absolute_0.04_Straddle_Black",
                    "CapletFloorlet_USD_TermSOFR3m_3M_2Y_Absolute_0.04_Straddle_Black"]})]),
    ("Volatility cube configuration", ["VolatilityCubeConfiguration"],
     "`VolatilityCubeConfiguration.from_dict`, `from_dict_list`, `from_json`; the `volatility_cubes` of a "
     "`PricingContext`. Swaption volatilities of one index by expiry, tenor and strike, placed and read as on a "
     "surface (expiry at its date, key by strike or by moneyness as the quotes say, type from the quotes, each "
     "quote held to the bound of its type).",
     [("VolatilityCubeConfiguration", {
         "market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
         "quotes": ["Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "Swaption_USD_SOFR_2Y_5Y_ATM_Normal"]})]),
    ("Pricer configuration",
     ["PricerConfiguration", "PricingModelConfiguration", "PricerImplementation::TreeBased",
      "PricerImplementation::BackwardFourierEvolution", "TimeGridConfiguration", "FourierGridConfiguration"],
     "`PricerConfiguration.from_dict`, `from_dict_list`, `from_json`; the `pricer_configurations` of a "
     "`PricingContext`. The pricer of one instrument type and the models it uses, by market index. A grid "
     "is read as given and held to its range by the context that takes it, when it builds its market: "
     "`steps_per_year` and `max_steps` at least 1, `points` a power of two and at least 8, `standard_deviations` "
     "finite and > 0 (\"validating pricer configuration for SteppedCouponBond: Invalid value error: Fourier grid "
     "standard_deviations must be finite and positive, got -5\").",
     [("PricerConfiguration", {"instrument_type": "Swap", "pricer": "DiscountedCashflow"}),
      ("PricerConfiguration", {
          "instrument_type": "SteppedCouponBond",
          "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 52}}},
          "models": [{"market_index": "SOFR", "model": {"HullWhite": {
              "alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}}]})]),
    ("Simulation configuration", ["SimulationConfiguration"],
     "`SimulationConfiguration.from_dict`, `from_dict_list`, `from_json`; the `simulations` of a "
     "`PricingContext`. Monte Carlo paths of one index's model. `n_paths` is an int from 0 to 2**32 "
     "(4294967296; 0 gives the dates without paths), refused outside it when the configuration is read "
     "(\"SimulationConfiguration n_paths must be from 0 to 4294967296 (2**32), got 4294967297\"); the model "
     "is kept as given and its parameters are held to the ranges under [Model](#model) when the context "
     "builds the simulation. "
     "A simulation keeps every value of every path, and its paths may take at most 2**30 bytes (1 GiB) "
     "while they are built: a path of `d` dates takes the plain values the model draws and the values they "
     "become, 48 bytes of list headers plus two blocks of 8·`d` and 24·`d` bytes, each with the "
     "allocator's 8 bytes, rounded up to 16 and at least 32, so 112 bytes a value for a grid of one date "
     "(9,586,980 paths) and about 32 for a long one (a 10-year monthly grid of 120 dates: 3,920 bytes a "
     "path, 273,000 paths). Building the context refuses a larger one before anything is allocated, naming "
     "its index, its paths, its dates and the bytes it would take (\"Simulation for SOFR would keep "
     "4294967296 paths x 12 dates, about 1900544 MiB, more than the 1024 MiB (2**30 bytes) a simulation "
     "may take; lower n_paths or the horizon\"). A `horizon` that no date can take (past the years -262143 "
     "to 262142) is refused when the configuration is read, one that takes the evaluation date past them "
     "when the context is built, naming the field. Of two simulations "
     "of one index the later is kept.",
     [("SimulationConfiguration", {"market_index": "SOFR", "horizon": "5Y", "n_paths": 2000, "seed": 7,
                                   "frequency": "Quarterly", "model": {"Lgm": {
                                       "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}})]),
    ("Model",
     ["ModelConfiguration::HullWhite", "ModelConfiguration::Lgm", "ModelConfiguration::BrownianMotion",
      "GaussianRateModelParameters", "LognormalModelParameters", "ModelCalibrationConfiguration",
      "CalibrationBasket"],
     "A [ModelConfiguration](#modelconfiguration): the `model` of a pricing model, of a simulation and of a "
     "scripted product's models. Its parameters are fixed or calibrated to a volatility surface or cube. "
     "A Hull-White or LGM model of a pricer or simulation measures time in Actual/365 years from the reference "
     "date and reads its curve there by date, so the curve's `day_counter` changes no model value; such a "
     "simulation takes only the `day_counter` `Actual365`, and a calibrated model's lattice only a `time_grid` "
     "in `Actual365` (another one is refused: it would change nothing). A `BrownianMotion` simulation and a "
     "fixed-sigma lattice step through years of their own `day_counter`. A `BrownianMotion` simulation starts "
     "from its index's fixing on the reference date and grows it at the zero rate of the discount curve the "
     "context builds for that same `market_index`, so it needs both: the fixing in the `FixingStore` and a "
     "`CurveConfiguration` of that index. No curve is built for an `Equity` index (no quote discounts on one), "
     "so the equity simulation of the second example below reads as a record but is refused when a context "
     "is built (\"Discount curve not found for index EQ:ACME\"); an equity's spot and forward are valued by "
     "`EquityForward` and `EquityOption` (see conventions.md, Equities). The readers keep every parameter "
     "as given; they are held to these ranges where the model is used (when the context builds a simulation, "
     "when a pricer or a script values a trade on the model's index), and a refusal names the field and "
     "the range, then the model and its market index (\"alpha must be finite and from -0.05 to 5, got -0.1; in "
     "the HullWhite model for SOFR\"): a Hull-White `alpha` from -0.05 to 5 a year (0 is the model without "
     "mean reversion, which simulations, scripts and the tree and Fourier bond pricers take as the limit; a "
     "negative `alpha`, a rate that drifts away from its mean, is taken by simulations and the bond pricers "
     "and refused when a script is valued), an LGM `lambda` from 0 to 5, a fixed "
     "`sigma` (Hull-White, LGM), a normal volatility, finite and from 0 to 0.5 (5,000 bp a year), a fixed "
     "`volatility` (Brownian motion), a lognormal one, finite and from 0 to 10 (1,000 % a year), and a "
     "`dividend_rate` from -1 to 1 (a decimal yield: 0.02 is 2 % a year). A volatility above its bound is "
     "refused with a hint (\"Gaussian short-rate sigma of 0.9 looks off by a power of ten: a normal "
     "volatility is read as a decimal rate (0.01 is 100 bp a year) and is at most 0.5\"). The "
     "`HullWhiteClosedForm` swaption pricer takes only an `alpha` above 0: a swaption on the model's index "
     "refuses any other when it is valued (\"Hull-White alpha must be finite and positive; in the HullWhite "
     "model for SOFR\"); an entry no swaption values is never refused.",
     [("SimulationConfiguration", {"market_index": "SOFR", "horizon": "2Y", "model": {"HullWhite": {
         "alpha": 0.03, "parameter_source": {"Calibrated": {
             "source": {"Cube": {"market_index": "SOFR"}},
             "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["5Y"], "strike": "Atm"}}}}}}),
      ("SimulationConfiguration", {"market_index": {"Equity": "ACME"}, "horizon": "1Y", "model": {
          "BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": 0.01}}})]),
    ("XVA configuration", ["XvaEngineConfig", "LgmModelConfig", "FxModelConfig"],
     "`XvaConfig.from_dict`, `from_json`; the `config` of `PricingContext.run_xva`. The models, paths and "
     "exposure dates of the XVA engine; the credit, funding and collateral terms are the netting sets' "
     "[CSA terms](#csa-terms). `help(corvane.XvaConfig)` says what each key does. The reader keeps every "
     "value as given; `run_xva` holds them to their ranges when it builds the engine, naming the refused "
     "value's field (\"LgmModelConfig lambda must be finite and from 0 to 5, got -7 (field "
     "`model_configs[0].lambda`)\"): `n_paths` an int from 1 to 2**32, an LGM `lambda` from 0 to 5, a fixed "
     "LGM `sigma` the range of a model's (0 to 0.5), `fx_vol`, a lognormal volatility, 0 to 10, `rho` -1 to "
     "1, and a `frequency` with a step.",
     [("XvaConfig", {"model_configs": [
         {"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
         {"market_index": "TermSOFR3m", "driver": "SOFR"}],
         "n_paths": 2000, "seed": 7, "frequency": "Quarterly"})]),
    ("CSA terms", ["CsaTerms", "ZeroRateCurveData", "RateDefinition"],
     "`CsaTerms.from_dict`, `from_json`, or its constructor; the `csa` of a `NettingSet`. The collateral, "
     "credit and funding terms of one client: the thresholds and the minimum transfer amount are amounts in "
     "the `collateral_currency`, the spreads and the recovery decimals (0.01 is 100 bp, 0.4 is 40 %). "
     "`help(corvane.CsaTerms)` says what each field does.",
     [("CsaTerms", {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.012,
                    "recovery": 0.4, "funding_spread": 0.005, "variation_margin": True,
                    "counterparty_threshold": 1000000.0, "minimum_transfer_amount": 100000.0}),
      ("CsaTerms", {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.012,
                    "recovery": 0.4, "funding_spread_curve": {
                        "reference_date": "2025-01-02", "dates": ["2026-01-02", "2030-01-02"],
                        "rates": [0.004, 0.006], "interpolator": "Linear", "enable_extrapolation": True,
                        "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous",
                                            "frequency": "Annual"}}})]),
    ("Scripted product", ["ScriptedProduct", "ScriptEvent"],
     "`ScriptedProduct.from_dict`, `from_json`; the product of `PricingContext.evaluate_script`, which returns "
     "each numeric variable's mean over the paths and no sensitivities "
     "([scripts.md](scripts.md#what-evaluate_script-returns)). The language of `code` is in [scripts.md](scripts.md).",
     [("ScriptedProduct", {"name": "digital", "currency": "USD", "result_variable": "value", "events": [
         {"date": "2026-01-02",
          "code": 'value = 0; if RateIndex("SOFR", "2026-01-02", "2026-04-02") > 0.04 { value pays 100; }'}],
         "models": [{"market_index": "SOFR", "model": {"Lgm": {
             "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}}]})]),
    ("Market data", ["QuoteStoreRecords", "QuoteRecord", "FxRateRecord", "FixingStore", "Scenario"],
     "`QuoteStore.from_dict` and `from_json` read a QuoteStoreRecords; `FxStore.from_dict` and `from_json` a "
     "list of FxRateRecord (1 base = rate quote); `FixingStore.from_dict` and `from_json` a FixingStore; "
     "`Scenario.from_dict` a Scenario (a shock of the quotes whose identifiers match `target`). A quote given "
     "twice (two records of one `identifier`) keeps the later record's levels: the earlier one is dropped "
     "without a warning.",
     [("QuoteStore", {"reference_date": "2025-01-02", "quotes": [
         {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.0395},
         {"identifier": "OIS_USD_SOFR_5Y", "bid": 0.0354, "ask": 0.0356}]}),
      ("FxStore", [{"base": "EUR", "quote": "USD", "rate": 1.04}, {"base": "USD", "quote": "CLP", "rate": 995.0}]),
      ("FixingStore", {"values": {"SOFR": {"2024-12-31": 0.0449, "2025-01-02": 0.0443}}}),
      ("Scenario", {"target": "SOFR", "shock": 0.0001, "scenario_type": "Absolute"})]),
]

FORMS = """\
## Value forms

| Type | Written as |
|---|---|
| float | a number (`0.035`, `1`) |
| int | a whole number, not negative (`2000`) |
| bool | `true` or `false` (`True` or `False` in Python) |
| str | a string |
| date | a string `YYYY-MM-DD` (in Python also a `Date` or a `datetime.date`) |
| period | a string such as `6M`, `5Y` or `1Y6M` (in Python also a `Period`) |
| list of T | a list (in Python also a tuple or another sequence) |
| T or null | T, `null` (`None`) or left out |
| an enumeration | the name of one of its values, below (in Python also the enumeration's object) |
| a record | a dict (a JSON object) with the record's keys |

A value with data is a dict of one key, the value's name, holding its data
(`{"Fixed": {"sigma": 0.01}}`); a value without data is its bare name (`"SOFR"`, `"Atm"`).
"""

TAGGED = {
    "MarketIndex": "A rate index by name (`\"SOFR\"`), or `{\"Equity\": \"ACME\"}`, `{\"Credit\": \"ACME\"}`, "
                   "`{\"Other\": \"MYINDEX\"}`, `{\"FxPair\": {\"base\": \"EUR\", \"quote\": \"USD\"}}` (also "
                   "`[\"EUR\", \"USD\"]`) or `{\"Collateral\": [\"USD\", \"EUR\"]}`.",
    "Strike": "`\"Atm\"`, `{\"Absolute\": 0.04}` or `{\"Relative\": 0.01}` (an offset from the at-the-money level; "
              "the strike of a `CapFloor` or `CapletFloorlet` is the exception: there `Relative` is a proportion of "
              "the forward, F × (1 + value), so `{\"Relative\": 0.01}` on a forward of 4 % strikes at 4.04 %, where "
              "a volatility quote's `Relative_0.01` is a node at 5 %).",
    "ModelConfiguration": "`{\"HullWhite\": {...}}`, `{\"Lgm\": {...}}` or `{\"BrownianMotion\": {...}}` with the "
                          "fields of [ModelConfiguration::HullWhite](#modelconfigurationhullwhite), "
                          "[ModelConfiguration::Lgm](#modelconfigurationlgm) or "
                          "[ModelConfiguration::BrownianMotion](#modelconfigurationbrownianmotion).",
    "ParameterSource": "`{\"Fixed\": {...}}` with the model's parameters "
                       "([GaussianRateModelParameters](#gaussianratemodelparameters) for Hull-White and LGM, "
                       "[LognormalModelParameters](#lognormalmodelparameters) for Brownian motion), or "
                       "`{\"Calibrated\": {...}}` with a "
                       "[ModelCalibrationConfiguration](#modelcalibrationconfiguration).",
    "CalibrationSource": "`{\"Surface\": {...}}` or `{\"Cube\": {...}}`: the volatility surface or cube of "
                         "the index its record names.",
    "PricerImplementation": "A pricer by name (`\"DiscountedCashflow\"`), or `{\"TreeBased\": {...}}` and "
                            "`{\"BackwardFourierEvolution\": {...}}` with the fields of "
                            "[PricerImplementation::TreeBased](#pricerimplementationtreebased) and "
                            "[PricerImplementation::BackwardFourierEvolution]"
                            "(#pricerimplementationbackwardfourierevolution) (`{\"TreeBased\": {}}` takes every default).",
}

# Records shown with the value form that holds them: the data of an FxPair index, and
# of both calibration sources.
RECORDS_OF_FORMS = {"MarketIndex": "FxPair", "CalibrationSource": "CalibrationSource"}


# Prose after a section's field tables, before its examples.
AFTER_TABLES = {
    "Pricer configuration": (
        'How a callable bond falls on the grids. Both lattices step on a uniform grid from settlement to the '
        'last payment, n = ceil(`steps_per_year` × years) steps, at most `max_steps`; with the defaults a '
        'step is 1/48 year (7.6 days) for bonds up to 42.7 years, longer beyond (2048 steps over 50 years: '
        '8.9 days). The last payment sits on the last step. Every other payment, and each single call date, '
        'is moved to its nearest step (never the first; a single call date never the last); a call window '
        'covers the steps whose times fall inside it, to within 1e-12 of a year. A date therefore moves by at'
        ' most half a step: 3.8 days at the default grid. A moved coupon is discounted over that much more or'
        ' less time, so a bond the issuer never calls is worth its straight value only up to these moves: for'
        ' a 5 % annual bond on the USD SOFR curve of the examples, 0.0017 per 100 of face at 10 years, 0.0030'
        ' at 30 and 0.0025 at 50 at the default grid. A call between coupon dates moves with its step, and '
        'with it the coupon the call gives up: a two-year quarterly par floater callable at par between '
        'coupon dates is worth 42.58 bp of face below its twin with every date on its own day (365 steps a '
        'year), 50.51 bp below at 24 steps a year and 55.47 at 12. `steps_per_year` 365 puts each date '
        '(Actual365) on its own day.'
        "\n\n"
        "The state grid of `BackwardFourierEvolution` spans `standard_deviations` of the state's widest "
        "spread on each side of 0 with `points` points. Each step applies the state's Gaussian transition "
        "over neighbouring points with the step's variance kept exactly, down to the two nearest neighbours "
        "on a grid much coarser than a step's spread (values beyond the grid's ends are taken flat) and "
        "reads the result back at"
        ' the mean-reverted states by cubic interpolation; a never-called bond then matches the tree to about'
        ' 0.002 per 100 of face at the default grids. Discounting draws the state towards low rates, the more'
        ' so the longer the bond, the larger `sigma` and the smaller `alpha`; a grid that does not reach four '
        'deviations past where it is drawn is refused (the mass of the state it leaves out is then 3e-5, which '
        "moves a value by about 1e-5 per 100, below what the grid's spacing costs: 6 `standard_deviations` "
        'hold an ordinary bond), naming the '
        '`standard_deviations` that would reach it '
        '("Backward Fourier evolution: the state grid of 10 standard deviations does not hold the Hull-White '
        'state, which the discounting draws 14 of them from the centre; set fourier_grid.standard_deviations '
        'to at least 14 (and points in proportion), or value the bond on the TreeBased lattice"). `TreeBased`'
        ' holds the state on every node it reaches; where the values at its outer nodes overflow (a 50-year '
        'bond at `alpha` 0.0001 and `sigma` 0.5) it is refused ("Hull-White lattice: the bond\'s values '
        'overflow at the lattice\'s outer nodes, ...").'),
}


def anchor(title):
    """The anchor of a heading as Markdown viewers make it."""
    return re.sub(r"[^a-z0-9 _-]", "", title.lower()).replace(" ", "-")


def linked_type(text, names):
    """The type words with every record, enumeration and tagged form linked to its heading."""
    def link(match):
        word = match.group(0)
        return f"[{word}](#{anchor(word)})" if word in names else word
    return re.sub(r"[A-Za-z]+(?:::[A-Za-z]+)?", link, text)


def field_table(record, names):
    lines = ["| Key | Type | Required or default | Aliases |", "|---|---|---|---|"]
    for field in record["fields"]:
        if field["presence"] == "required":
            presence = "required"
        elif field["presence"] == "optional":
            presence = "optional"
        else:
            presence = f"default `{field['default_json']}`"
        aliases = ", ".join(f"`{alias}`" for alias in field["aliases"])
        lines.append(f"| `{field['key']}` | {linked_type(field['type'], names)} | {presence} | {aliases} |")
    return "\n".join(lines)


def inline(value):
    """A Python literal of a dict read from JSON, on one line, strings in double quotes."""
    if isinstance(value, dict):
        return "{" + ", ".join(f"{json.dumps(key)}: {inline(item)}" for key, item in value.items()) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(inline(item) for item in value) + "]"
    if isinstance(value, str):
        return json.dumps(value)
    return repr(value)


def literal(value, level=1):
    """The literal over several lines where one line would run past 100 characters."""
    one_line = inline(value)
    if len(one_line) + 4 * level <= 100 or not isinstance(value, (dict, list)):
        return one_line
    pad, closing = "    " * level, "    " * (level - 1)
    if isinstance(value, dict):
        items = [f"{pad}{json.dumps(key)}: {literal(item, level + 1)}" for key, item in value.items()]
        return "{\n" + ",\n".join(items) + ",\n" + closing + "}"
    items = [pad + literal(item, level + 1) for item in value]
    return "[\n" + ",\n".join(items) + ",\n" + closing + "]"


def checked_example(class_name, example):
    """The example as a call of the class's reader, after the module has read it."""
    getattr(corvane, class_name).from_dict(example)
    return f"corvane.{class_name}.from_dict({literal(example)})"


def record_fields_program():
    """The program that prints the record descriptions, or None when none is built."""
    if os.environ.get(PROGRAM_VARIABLE):
        return pathlib.Path(os.environ[PROGRAM_VARIABLE])
    module_build = pathlib.Path(corvane.__file__).resolve().parents[1]
    for candidate in (module_build / "record_fields", ROOT / "build" / "release" / "record_fields",
                      ROOT / "build" / "dev" / "record_fields"):
        if candidate.is_file():
            return candidate
    return None


def record_listing():
    program = record_fields_program()
    if program is None:
        raise SystemExit(f"record_fields is not built: build the examples (CORVANE_BUILD_EXAMPLES=ON) "
                         f"or name the program in ${PROGRAM_VARIABLE}")
    try:
        completed = subprocess.run([str(program)], capture_output=True, text=True)
    except OSError as error:
        raise SystemExit(f"cannot run {program}: {error}")
    if completed.returncode != 0:
        raise SystemExit(f"{program} failed: {completed.stderr}")
    return json.loads(completed.stdout)


def main():
    listing = record_listing()
    records = {record["name"]: record for record in listing["records"]}
    enumerations = {item["name"]: item["variants"] for item in listing["enumerations"]}
    tagged = {item["name"]: item["variants"] for item in listing["tagged"]}
    names = set(records) | set(enumerations) | set(tagged)

    shown = [name for _, record_names, _, _ in SECTIONS for name in record_names]
    unknown = [name for name in shown if name not in records]
    if unknown:
        raise SystemExit(f"no description of {unknown}")
    missing = sorted(set(records) - set(shown) - set(RECORDS_OF_FORMS.values()))
    if missing:
        raise SystemExit(f"records without a section: {missing}")

    out = [INTRODUCTION]
    out.append("## Records\n")
    out.extend(f"- [{title}](#{anchor(title)}): " + ", ".join(f"`{name}`" for name in record_names)
               for title, record_names, _, _ in SECTIONS)
    out.append("")
    first = True
    for title, record_names, reading, examples in SECTIONS:
        out.append(f"## {title}\n")
        out.append(reading + "\n")
        for name in record_names:
            record = records[name]
            out.append(f"### {name}\n")
            if record["unknown_keys"] == "ignored":
                out.append("Keys it does not know are ignored, with one warning per record.\n")
            out.append(field_table(record, names) + "\n")
        if title in AFTER_TABLES:
            out.append(AFTER_TABLES[title] + "\n")
        out.append("Example" + ("s" if len(examples) > 1 else "") + ":\n")
        code = "\n\n".join(checked_example(class_name, example) for class_name, example in examples)
        if first:
            code = "import corvane\n\n" + code
            first = False
        out.append(f"```python\n{code}\n```\n")

    out.append(FORMS)
    out.append("### Enumerations\n")
    out.append("| Enumeration | Values |\n|---|---|")
    for name, variants in enumerations.items():
        out.append(f"| <a id=\"{anchor(name)}\"></a>{name} | " + ", ".join(f"`{v}`" for v in variants) + " |")
    out.append("")
    out.append("### Values with data\n")
    for name, variants in tagged.items():
        if name not in TAGGED:
            raise SystemExit(f"no text for the form of {name}")
        out.append(f"#### {name}\n")
        out.append(TAGGED[name] + " Values: " + ", ".join(f"`{v}`" for v in variants) + ".\n")
        if name in RECORDS_OF_FORMS:
            out.append(field_table(records[RECORDS_OF_FORMS[name]], names) + "\n")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
