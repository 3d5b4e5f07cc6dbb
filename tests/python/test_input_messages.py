"""Messages that point at the input: a quote identifier that does not parse, a trade whose
maturity does not follow its start, a curve a trade reads but the context lacks, a position
amount, a netting set's trade and a run that overflows are refused naming the object, the
field or input and what to mend, after the text the library gave before."""
import math
import re

import pytest

from corvane import (BasisSwap, CapFloor, CapletFloorlet, CorvaneError, CrossCurrencySwap, CsaTerms,
                     CurveConfiguration, EquityForward, EuropeanSwaption, FixedIncomeDiscountPolicy, FixedRateBond,
                     FixedRateDeposit, FixFloatCrossCurrencySwap, FloatingRateNote, FxStore, NettingSet,
                     PricingContext, QuoteStore, RateFutures, SingleCurveCSADiscountPolicy, Swap, Trade, XvaConfig)
from explore_market import context
from market_data import valuation_refusal

GOOD = {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.04}


@pytest.mark.parametrize("identifier, reason", [
    ("OIS_USD_SOFR_5", "Period operation error: Missing time unit after period length (5); piece 3, '5', should be "
     "a period such as 1Y, 6M, 2W or 10D"),
    ("OIS_usd_SOFR_5Y", "Invalid value error: Invalid currency: 'usd'; piece 1, 'usd', should be a currency code such "
     "as USD"),
    ("Swap_USD_SOFR_5Y_Fortnightly", "Invalid value error: Invalid frequency: 'Fortnightly'; piece 4, 'Fortnightly', "
     "should be a frequency such as Annual, Semiannual or Quarterly"),
    # A currency inside the piece: the piece is named whole.
    ("FxForward_GBP/USD_1Y_AnchorForwardPoints", "Invalid value error: Invalid currency: '/US'; piece 1, 'GBP/USD', "
     "should be a currency pair, the base and quote codes written together such as GBPUSD"),
    ("FxForward_EURUSD_1Y_Points", "Invalid value error: Unknown FX forward calibration strategy: Points"),
    ("OIS_USD", "Invalid value error: Identifier has fewer than 3 parts: OIS_USD"),
])
@pytest.mark.parametrize("position", [0, 2])
def test_a_quote_identifier_that_does_not_parse_is_named_with_its_position(identifier, reason, position):
    quotes = [dict(GOOD), dict(GOOD, identifier="OIS_USD_SOFR_2Y")]
    quotes.insert(position, {"identifier": identifier, "mid": 0.04})
    with pytest.raises(CorvaneError) as info:
        QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": quotes})
    assert str(info.value) == (f"Quote identifier '{identifier}' at position {position} of the store does not parse: "
                               + reason)


# ---- a curve that cannot be solved names the quote, the curve and how the quote is read ---------

SONIA = {"OIS_GBP_SONIA_1Y": 0.0450, "OIS_GBP_SONIA_2Y": 0.0420, "OIS_GBP_SONIA_5Y": 0.0400}
SOFR = {"OIS_USD_SOFR_1Y": 0.0430, "OIS_USD_SOFR_2Y": 0.0400, "OIS_USD_SOFR_5Y": 0.0370}
POINTS = {"FxForward_GBPUSD_1Y_AnchorForwardPoints": -0.0049, "FxForward_GBPUSD_2Y_AnchorForwardPoints": -0.0080,
          "FxForward_GBPUSD_5Y_AnchorForwardPoints": -0.0150}
CSAS = {"GBP": (SingleCurveCSADiscountPolicy("GBP", "SONIA"), {"Collateral": ["USD", "GBP"]}),
        "USD": (SingleCurveCSADiscountPolicy("USD", "SOFR"), {"Collateral": ["GBP", "USD"]})}
PIPS = "FX forward points are read in units of the FX rate (0.0085), not in pips (85)"
PERCENT = "rates and spreads are read as decimals (0.05 is 5 %, 0.001 is 10 bp)"


def gbp_usd_context(csa, changed, curves=None):
    """GBP and USD curves under a GBP or a USD CSA, with the quotes in `changed` given
    other values."""
    policy, collateral = CSAS[csa]
    quotes = {**SONIA, **SOFR, **POINTS, **changed}
    store = QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
        {"identifier": name, "mid": mid} for name, mid in quotes.items()]})
    curves = curves or [{"market_index": "SONIA", "quotes": list(SONIA)}, {"market_index": "SOFR", "quotes": list(SOFR)},
                        {"market_index": collateral, "quotes": list(POINTS)}]
    return PricingContext(store, CurveConfiguration.from_dict_list(curves), csa_policy=policy,
                          fx=FxStore.from_dict([{"base": "GBP", "quote": "USD", "rate": 1.25}]))


# (CSA, the quote given a wrong value, the value, the start of the message, words it must hold)
UNSOLVABLE = [
    # Points in pips: was "Singular Jacobian" alone under a GBP CSA.
    ("GBP", "FxForward_GBPUSD_1Y_AnchorForwardPoints", -49.0, "Solver error: Singular Jacobian",
     ["of curve COLL:USD/GBP: quote 'FxForward_GBPUSD_1Y_AnchorForwardPoints' is left at",
      "; quote 'FxForward_GBPUSD_1Y_AnchorForwardPoints' of -49 looks off by a power of ten: " + PIPS]),
    # Under a USD CSA the quote was named, without the unit.
    ("USD", "FxForward_GBPUSD_1Y_AnchorForwardPoints", -49.0, "Solver error: Vector Newton step failed",
     ["of curve COLL:GBP/USD: quote 'FxForward_GBPUSD_1Y_AnchorForwardPoints' is left at 47.8",
      "; quote 'FxForward_GBPUSD_1Y_AnchorForwardPoints' of -49 looks off by a power of ten: " + PIPS]),
    # A rate in percent: the quote left furthest off is another, the one in percent is named.
    ("GBP", "OIS_USD_SOFR_2Y", 4.0, "Solver error: Vector Newton step failed",
     ["of curve SOFR: quote 'OIS_USD_SOFR_5Y' is left at", "quote 'OIS_USD_SOFR_2Y' of 4 looks off by a power of "
      "ten: " + PERCENT]),
    ("USD", "OIS_GBP_SONIA_2Y", 4.2, "Solver error: Vector Newton step failed",
     ["of curve SONIA: quote 'OIS_GBP_SONIA_5Y' is left at", "quote 'OIS_GBP_SONIA_2Y' of 4.2 looks off by a power "
      "of ten: " + PERCENT]),
]


@pytest.mark.parametrize("csa, quote, value, first, words", UNSOLVABLE)
def test_a_curve_no_solve_reaches_names_the_quote_and_its_unit(csa, quote, value, first, words):
    with pytest.raises(CorvaneError) as info:
        gbp_usd_context(csa, {quote: value}).initialize()
    message = str(info.value)
    assert message.startswith("bootstrapping discount curves: " + first), message
    for word in words:
        assert word in message, message


def test_a_quote_a_curve_lists_and_the_store_lacks_names_the_curve():
    curves = [{"market_index": "SONIA", "quotes": [*SONIA, "OIS_GBP_SONIA_50Y"]}]
    with pytest.raises(CorvaneError) as info:
        gbp_usd_context("GBP", {}, curves).initialize()
    # Was "Quote OIS_GBP_SONIA_50Y not found in quotes." alone.
    assert str(info.value) == ("bootstrapping discount curves: Not found error: Quote OIS_GBP_SONIA_50Y not found in "
                               "quotes. Curve SONIA lists it among its quotes: add it to the QuoteStore or take it "
                               "out of the curve's configuration")


@pytest.fixture(scope="module")
def ctx():
    with context(simulations=[]) as built:
        yield built


@pytest.mark.parametrize("make, message", [
    (lambda: Swap("IRS", "2030-01-06", "2025-01-06", 1e7, 0.03, "USD", "SOFR"),
     "Swap maturity_date must be after start_date 2030-01-06, got 2025-01-06 (identifier 'IRS')"),
    (lambda: Swap("IRS0", "2025-01-06", "2025-01-06", 1e7, 0.03, "USD", "SOFR"),
     "Swap maturity_date must be after start_date 2025-01-06, got 2025-01-06 (identifier 'IRS0')"),
    (lambda: Swap.from_dict({**SWAP.to_dict(), "start_date": "2030-01-06", "maturity_date": "2025-01-06"}),
     "Swap maturity_date must be after start_date 2030-01-06, got 2025-01-06 (identifier 'S1')"),
    (lambda: BasisSwap("BS", "2030-01-06", "2025-01-06", 1e7, "USD", "SOFR", "SOFR"),
     "BasisSwap maturity_date must be after start_date 2030-01-06, got 2025-01-06 (identifier 'BS')"),
])
def test_a_swap_maturing_on_or_before_its_start_is_kept_and_refused_where_valued(make, message):
    swap = make()
    form = swap.to_dict()
    assert (form["start_date"], form["maturity_date"]) == re.search(r"after start_date (\S+), got (\S+)",
                                                                    message).groups()
    error = valuation_refusal(swap)
    assert isinstance(error, ValueError) and str(error) == message


def test_a_floating_leg_without_its_forecast_curve_says_which_curve_to_configure(ctx):
    swap = Swap("T5", "2025-01-06", "2030-01-06", 1e7, 0.036, "USD", "TermSOFR3m")
    with pytest.raises(CorvaneError) as info:
        ctx.evaluate(Trade(swap, "2025-01-02"), ["Value"])
    assert str(info.value) == (
        "valuing trade T5: Not found error: Discount curve not found for index TermSOFR3m; trade T5 reads "
        "TermSOFR3m to forecast its TermSOFR3m coupons; configure it as a CurveConfiguration with market_index "
        "\"TermSOFR3m\" on quotes of that index, such as Swap_USD_TermSOFR3m_5Y")


# ---- every message names the object, the field or input, and what to do ----------------------

def trade(instrument, **amounts):
    return Trade(instrument, "2025-01-02", **amounts)


SWAP = Swap("S1", "2025-01-06", "2030-01-06", 1e6, 0.03, "USD", "SOFR")
CSA = CsaTerms("SOFR", "USD", 0.01, 0.4)
XVA = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                              "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                           "n_paths": 8, "seed": 7, "frequency": "Quarterly"})
OVERFLOWING_XVA = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.0,
                                                          "parameter_source": {"Fixed": {"sigma": 0.5}}}],
                                       "n_paths": 8, "seed": 7, "frequency": "Quarterly"})
AMOUNT = "position amounts must be finite and non-negative; use side for direction: "
SWAPTION = "swaption requires finite strike, non-negative finite notional, and maturity after expiry: "


def evaluating(instrument, **amounts):
    return lambda ctx: ctx.evaluate(trade(instrument, **amounts), ["Value"])


# (what is done, the error, the text the message starts with, words it must contain)
MESSAGES = [
    (evaluating(FixedRateDeposit("DREV", "2030-01-06", "2025-01-06", 1e6, 0.03, "USD")), ValueError,
     "FixedRateDeposit maturity_date must be after start_date 2030-01-06, got 2025-01-06", ["(identifier 'DREV')"]),
    (evaluating(FixedRateBond("BREV", "2030-01-06", "2025-01-06", 1e6, 0.03, "USD")), ValueError,
     "FixedRateBond maturity_date must be after start_date 2030-01-06, got 2025-01-06", ["(identifier 'BREV')"]),
    (evaluating(FloatingRateNote("NREV", "2030-01-06", "2025-01-06", 1e6, 0.0, "USD", "SOFR")), ValueError,
     "FloatingRateNote maturity_date must be after start_date 2030-01-06, got 2025-01-06", ["(identifier 'NREV')"]),
    (evaluating(CrossCurrencySwap("XREV", "2030-01-06", "2025-01-06", 1e6, 1e6, "USD", "USD", "SOFR", "SOFR")),
     ValueError, "CrossCurrencySwap maturity_date must be after start_date 2030-01-06, got 2025-01-06",
     ["(identifier 'XREV')"]),
    (evaluating(FixFloatCrossCurrencySwap("FREV", "2030-01-06", "2025-01-06", 1e6, 1e6, 0.03, "USD", "USD",
                                          "SOFR")),
     ValueError, "FixFloatCrossCurrencySwap maturity_date must be after start_date 2030-01-06, got 2025-01-06",
     ["(identifier 'FREV')"]),
    (lambda ctx: trade(SWAP, notional=math.nan), ValueError, AMOUNT,
     ["notional is NaN on the Trade of Swap 'S1'", "side="]),
    (lambda ctx: trade(SWAP, foreign_notional=-1.0), ValueError, AMOUNT, ["foreign_notional is -1", "Swap 'S1'"]),
    (lambda ctx: trade(SWAP, num_contracts=math.inf), ValueError, AMOUNT, ["num_contracts is inf"]),
    (lambda ctx: EuropeanSwaption("W1", "2026-01-06", "2031-01-06", math.nan, 1e6, "USD", "SOFR"), ValueError,
     SWAPTION, ["EuropeanSwaption 'W1' strike is NaN", "finite strike"]),
    (lambda ctx: EuropeanSwaption("W1", "2026-01-06", "2031-01-06", 0.03, math.inf, "USD", "SOFR"), ValueError,
     SWAPTION, ["EuropeanSwaption 'W1' notional is inf", "side"]),
    (lambda ctx: EuropeanSwaption("W1", "2032-01-06", "2031-01-06", 0.03, 1e6, "USD", "SOFR"), ValueError,
     SWAPTION, ["maturity_date 2031-01-06 is not after expiry_date 2032-01-06"]),
    (lambda ctx: EquityForward("EF1", {"Equity": "ACME"}, "2026-01-06", math.nan, "USD"), ValueError,
     "strike must be finite: ", ["EquityForward 'EF1' has strike NaN"]),
    (lambda ctx: ctx.evaluate(trade(SWAP), "Value"), TypeError, "Can't extract `str` to `Vec`: ",
     ["requests takes a list", "write ['Value']"]),
    (lambda ctx: PricingContext(QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
        {"identifier": "OIS_USD_SFOR_5Y", "mid": 0.03}]}), [CurveConfiguration.from_dict(
            {"market_index": "SOFR", "quotes": ["OIS_USD_SFOR_5Y"]})]).initialize(), CorvaneError,
     "bootstrapping discount curves: building calibration instrument 'OIS_USD_SFOR_5Y'",
     ["Invalid value error: Index is not rate index; 'SFOR' is no known index; the rate indices are SOFR,"]),
    (lambda ctx: NettingSet("clientA", [trade(SWAP), trade(CapFloor("CF1", "2025-01-06", "2030-01-06", 0.03, 1e6,
                                                                  "USD", "SOFR", "Cap"))], CSA),
     CorvaneError, "Netting set 'clientA', trade 'CF1': unsupported instrument type in netting set: ",
     ["CapFloor 'CF1'", "Swap, CrossCurrencySwap, BasisSwap, FixFloatCrossCurrencySwap, FixedRateBond, "
      "FloatingRateNote and FixedRateDeposit"]),
    (evaluating(FixedRateDeposit("DJPY", "2025-01-06", "2026-01-06", 1e6, 0.01, "JPY")), CorvaneError,
     "valuing trade DJPY: Invalid value error: No risk-free index configured for currency JPY; ",
     ["add JPY to the context's fixed_income_policy (FixedIncomeDiscountPolicy({\"USD\": \"SOFR\", \"JPY\": \"TONAR\"})",
      "or give the trade a discount_index"]),
    (evaluating(FixedRateBond("BEUR", "2025-01-06", "2030-01-06", 1e6, 0.03, "EUR"),
                pricing_anchor={"ZSpread": 0.0}), CorvaneError,
     "valuing trade BEUR: Invalid value error: No risk-free index configured for currency EUR; ",
     ["FixedIncomeDiscountPolicy({\"USD\": \"SOFR\", \"EUR\": \"ESTR\"})"]),
    (evaluating(CapletFloorlet("CEUR", "2025-04-04", "2025-04-08", "2025-07-08", "2025-07-08", 0.03, "EUR",
                               "EURIBOR3m", "Caplet")), CorvaneError,
     "valuing trade CEUR: Not found error: Discount curve not found for index EURIBOR3m; ",
     ["trade CEUR reads EURIBOR3m", "market_index \"EURIBOR3m\"", "Swap_EUR_EURIBOR3m_5Y"]),
    (evaluating(RateFutures("FEUR", "2025-03-19", "2025-06-18", 97.0, "ESTR"), num_contracts=2.0), CorvaneError,
     "valuing trade FEUR: Not found error: Discount curve not found for index ESTR; ",
     ["trade FEUR reads ESTR", "OIS_EUR_ESTR_5Y"]),
    (lambda ctx: ctx.run_xva(XVA, [NettingSet("clientA", [trade(Swap("BIG", "2025-01-06", "2030-01-06", 1e7, 1e308,
                                                                     "USD", "SOFR"))], CSA)]),
     CorvaneError, "Evaluation error: XVA figures of netting set clientA are not finite",
     ["trade 'BIG' has a cashflow on", "check the trade's notional, rates and spreads"]),
    # A model that overflows in its sensitivities names the set, not the quote.
    (lambda ctx: ctx.run_xva(OVERFLOWING_XVA, [NettingSet("N", [trade(Swap("LONG", "2025-01-06", "2075-01-06", 1e6,
                                                                           0.03, "USD", "SOFR"))], CSA)]),
     CorvaneError, "Evaluation error: XVA figures of netting set N are not finite (sensitivity OIS_USD_SOFR_",
     ["the simulation overflowed; the models of SOFR (lambda 0, sigma 0.5) overflow by the set's last payment; "
      "lower their lambda or sigma"]),
]


@pytest.fixture(scope="module")
def policy_ctx():
    with context(simulations=[], fixed_income_policy=FixedIncomeDiscountPolicy({"USD": "SOFR"})) as built:
        yield built


@pytest.mark.parametrize("act, error, first, words", MESSAGES)
def test_a_message_keeps_its_first_words_and_names_what_to_mend(policy_ctx, act, error, first, words):
    with pytest.raises(error) as info:
        act(policy_ctx)
    message = str(info.value)
    assert message.startswith(first), message
    for word in words:
        assert word in message, message


# ---- a refusal of evaluate or of a trade's form names the trade and the request or field --------

SWAP_FORM = Trade(Swap("IRS-1", "2025-01-06", "2030-01-06", 1e6, 0.03, "USD", "SOFR"), "2025-01-02").to_dict()


def with_field(form, path, value):
    """A copy of the dict form with the entry at `path` (keys, outermost first) set to `value`."""
    if len(path) == 1:
        return {**form, path[0]: value}
    return {**form, path[0]: with_field(form[path[0]], path[1:], value)}


OUT_OF_RANGE = "Date parsing error: input is out of range in '2030-02-30'"

REFUSALS = [
    (lambda ctx: ctx.evaluate(trade(CrossCurrencySwap("XCCY-5Y", "2025-01-06", "2030-01-06", 1e6, 1e6, "USD", "USD",
                                                      "SOFR", "SOFR")), ["Value", "FairRate"]),
     "valuing trade XCCY-5Y, request FairRate: Invalid value error: Cannot compute par rate: annuity is zero "
     "(no fixed coupons found)"),
    (lambda ctx: ctx.evaluate(trade(FixedRateDeposit("DEP-1", "2025-01-06", "2026-01-06", 1e6, 0.03, "USD")),
                              ["FairRate"]),
     "valuing trade DEP-1, request FairRate: Invalid value error: At least one leg must be floating to get a fair "
     "rate"),
    (lambda ctx: ctx.evaluate(trade(Swap("IRS-JPY", "2025-01-06", "2030-01-06", 1e9, 0.01, "JPY", "SOFR"))),
     "valuing trade IRS-JPY: Invalid value error: Index SOFR is a USD index and cannot set the rates of a JPY leg; "
     "give the leg an index of JPY: TONAR, TIBOR3m, TIBOR6m"),
    (lambda ctx: Swap.from_dict(with_field(SWAP_FORM, ["instrument", "Swap", "maturity_date"], "2030-02-30")
                                ["instrument"]["Swap"]),
     "Swap 'IRS-1', field 'maturity_date': " + OUT_OF_RANGE),
    (lambda ctx: Trade.from_dict(with_field(SWAP_FORM, ["instrument", "Swap", "maturity_date"], "2030-02-30")),
     "Swap 'IRS-1', field 'maturity_date': " + OUT_OF_RANGE),
    (lambda ctx: Trade.from_dict(with_field(SWAP_FORM, ["trade_date"], "2030-02-30")),
     "Trade 'IRS-1', field 'trade_date': " + OUT_OF_RANGE),
    (lambda ctx: NettingSet.from_dict({"name": "ACME", "csa": CSA.to_dict(), "trades": [
        SWAP_FORM, with_field(SWAP_FORM, ["instrument", "Swap", "maturity_date"], "2030-02-30")]}),
     "Netting set 'ACME', trade 'IRS-1': Swap 'IRS-1', field 'maturity_date': " + OUT_OF_RANGE),
]


@pytest.mark.parametrize("act, message", REFUSALS)
def test_a_refusal_names_the_trade_and_the_request_or_field(policy_ctx, act, message):
    with pytest.raises(CorvaneError) as info:
        act(policy_ctx)
    assert str(info.value) == message
