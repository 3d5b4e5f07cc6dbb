"""Every sensitivity is the derivative of the value with respect to one market input, all
others held: the adjoint sensitivities of each trade class and pricing path are held against
central bump-and-reprice of a full rebuild of the pricing context.

Tolerance: 1e-6 relative, or the bump's own truncation and round-off error where that is
larger (estimated from the central differences at h and 2h), with an absolute floor scaled
by the trade's size."""
import dataclasses
import math

import pytest

import corvane
from corvane import (CapFloor, CapletFloorlet, CreditDefaultSwap, CrossCurrencySwap, CsaTerms, EquityForward,
                     EquityOption, EuropeanSwaption, FixedRateBond, FixedRateDeposit, FixFloatCrossCurrencySwap, FloatingRateNote,
                     FxForward, FxOption, MarketIndex, NettingSet, RateFutures, SteppedCouponBond, Swap, BasisSwap,
                     Trade, XvaConfig)

REFERENCE = "2025-01-02"
HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
CALIBRATED = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
    "source": {"Cube": {"market_index": "SOFR"}},
    "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["5Y"], "strike": "Atm"}}}}}
CALIBRATED_2Y5Y = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
    "source": {"Cube": {"market_index": "SOFR"}},
    "calibration_basket": {"expiries": ["2Y"], "tenors": ["5Y"], "strike": "Atm"}}}}}


@dataclasses.dataclass(frozen=True)
class Market:
    """Quotes, FX spots and equity spots (fixings on the reference date, labelled by
    the index's text), and the configurations that turn them into a context."""
    quotes: dict
    fx: dict
    configure: object  # (quotes) -> keyword arguments of PricingContext besides quotes, fx and fixings
    spots: dict = dataclasses.field(default_factory=dict)  # {"EQ:ACME": (MarketIndex, spot)}
    # Past fixings (index, date, value) of seasoned trades: history, not quotes, so never bumped.
    history: tuple = ()

    def inputs(self):
        return list(self.quotes) + [f"{base}/{quote}" for base, quote in self.fx] + list(self.spots)

    def bumped(self, label, h):
        if label in self.quotes:
            return dataclasses.replace(self, quotes={**self.quotes, label: self.quotes[label] + h})
        if label in self.spots:
            index, spot = self.spots[label]
            return dataclasses.replace(self, spots={**self.spots, label: (index, spot + h)})
        pair = tuple(label.split("/"))
        return dataclasses.replace(self, fx={**self.fx, pair: self.fx[pair] + h})

    def context(self):
        store = corvane.QuoteStore.from_dict(
            {"reference_date": REFERENCE, "quotes": [{"identifier": k, "mid": v} for k, v in self.quotes.items()]})
        fx = corvane.FxStore.from_dict([{"base": b, "quote": q, "rate": r} for (b, q), r in self.fx.items()])
        fixings = corvane.FixingStore()
        for index, spot in self.spots.values():
            fixings.add(index, REFERENCE, spot)
        for index, day, value in self.history:
            fixings.add(index, day, value)
        return corvane.PricingContext(store, fx=fx, fixings=fixings, **self.configure(self.quotes))


def step(label, market):
    """The bump of one input: small against its size and against the curves' solver tolerance."""
    if label in market.fx:
        return 1e-4 * market.fx[label]
    if label in market.spots:
        return 1e-4 * market.spots[label][1]
    if "/" in label:
        base, quote = label.split("/")
        return 1e-4 * market.fx[(base, quote)]
    if label.startswith(("CapletFloorlet", "Swaption", "FxCall", "FxPut", "EquityCall", "EquityPut")):
        return 1e-4
    if label.startswith("Future"):
        return 1e-3
    return 1e-5


def quotes_like(prefix_rates):
    return {name: rate for name, rate in prefix_rates}


# ---- USD: SOFR and TermSOFR3m curves, a caplet surface, a swaption cube, a credit curve ----------

USD_QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in [("1M", 0.0430), ("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.0370),
                                           ("3Y", 0.0360), ("5Y", 0.0355), ("7Y", 0.0356), ("10Y", 0.0360),
                                           ("30Y", 0.0362)]},
    **{f"Swap_USD_TermSOFR3m_{t}": r for t, r in [("1Y", 0.0400), ("2Y", 0.0396), ("5Y", 0.0388),
                                                  ("10Y", 0.0380), ("30Y", 0.0368)]},
    **{f"CapletFloorlet_USD_TermSOFR3m_3M_{e}_Absolute_{k}_Straddle_Black": v
       for e, v0 in [("6M", 0.20), ("1Y", 0.22), ("2Y", 0.24)] for k, v in [("0.03", v0 + 0.02), ("0.045", v0)]},
    **{f"Swaption_USD_SOFR_{e}_5Y_ATM_Normal": v for e, v in [("1Y", 0.0100), ("2Y", 0.0095), ("5Y", 0.0090)]},
    **{f"Cds_ACME_USD_{t}": s for t, s in [("1Y", 0.008), ("3Y", 0.010), ("5Y", 0.012)]},
}


def usd_configure(pricers):
    def configure(quotes):
        names = list(quotes)
        return dict(
            curves=corvane.CurveConfiguration.from_dict_list([
                {"market_index": "SOFR", "quotes": [n for n in names if n.startswith("OIS_USD_SOFR")]},
                {"market_index": "TermSOFR3m", "quotes": [n for n in names if n.startswith("Swap_USD_TermSOFR3m")]},
            ]),
            volatility_surfaces=[corvane.VolatilitySurfaceConfiguration.from_dict(
                {"market_index": "TermSOFR3m", "quotes": [n for n in names if n.startswith("CapletFloorlet")],
                 "extrapolation_policy": "Flat"})],
            volatility_cubes=[corvane.VolatilityCubeConfiguration.from_dict(
                {"market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
                 "quotes": [n for n in names if n.startswith("Swaption")]})],
            credit_curves=[corvane.CreditCurveConfiguration.from_dict(
                {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4,
                 "quotes": [n for n in names if n.startswith("Cds_")]})],
            pricer_configurations=[corvane.PricerConfiguration.from_dict(p) for p in pricers],
        )
    return configure


TREE = {"instrument_type": "SteppedCouponBond", "models": [{"market_index": "SOFR", "model": HULL_WHITE}],
        "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 24}}}}
FOURIER = {"instrument_type": "SteppedCouponBond", "models": [{"market_index": "SOFR", "model": HULL_WHITE}],
           "pricer": {"BackwardFourierEvolution": {"time_grid": {"steps_per_year": 12},
                                                   "fourier_grid": {"points": 256}}}}
SWAPTION_FIXED = {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                  "models": [{"market_index": "SOFR", "model": HULL_WHITE}]}
SWAPTION_CALIBRATED = {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                       "models": [{"market_index": "SOFR", "model": CALIBRATED}]}

SWAPTION_TERM = {**SWAPTION_FIXED, "models": [{"market_index": "TermSOFR3m", "model": HULL_WHITE}]}
TREE_CALIBRATED = {**TREE, "models": [{"market_index": "SOFR", "model": CALIBRATED_2Y5Y}]}
SWAPTION_2Y5Y = {**SWAPTION_CALIBRATED, "models": [{"market_index": "SOFR", "model": CALIBRATED_2Y5Y}]}
FOURIER_CALIBRATED = {**FOURIER, "models": [{"market_index": "SOFR", "model": CALIBRATED}]}
# A state grid far coarser than a step's spread (a daily step's deviation is a
# fourteenth of the spacing): each step reaches the nearest points alone.
FOURIER_COARSE = {**FOURIER, "pricer": {"BackwardFourierEvolution": {
    "time_grid": {"steps_per_year": 365, "max_steps": 4000},
    "fourier_grid": {"points": 32, "standard_deviations": 6.0}}}}

MARKETS = {
    "usd": Market(USD_QUOTES, {}, usd_configure([TREE, SWAPTION_FIXED])),
    "usd-fourier-calibrated": Market(USD_QUOTES, {}, usd_configure([FOURIER, SWAPTION_CALIBRATED])),
    "usd-tree-calibrated": Market(USD_QUOTES, {}, usd_configure([TREE_CALIBRATED, SWAPTION_2Y5Y])),
    "usd-fourier-basket": Market(USD_QUOTES, {}, usd_configure([FOURIER_CALIBRATED, SWAPTION_CALIBRATED])),
    "usd-fourier-coarse": Market(USD_QUOTES, {}, usd_configure([FOURIER_COARSE])),
    # TermSOFR3m projected, discounted on SOFR.
    "usd-sofr-csa": Market(USD_QUOTES, {}, lambda quotes: {
        **usd_configure([SWAPTION_TERM])(quotes), "csa_policy": corvane.SingleCurveCSADiscountPolicy("USD", "SOFR")}),
}


# ---- EUR/USD: SOFR, ESTR and the EUR-collateral curve from FX forwards, the spot ----------------

EURUSD_QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in [("1M", 0.043), ("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.037),
                                           ("5Y", 0.0355), ("10Y", 0.036)]},
    **{f"OIS_EUR_ESTR_{t}": r for t, r in [("1M", 0.029), ("6M", 0.027), ("1Y", 0.025), ("2Y", 0.023),
                                           ("5Y", 0.022), ("10Y", 0.0225)]},
    **{f"FxForward_EURUSD_{t}_AnchorForwardPoints": p for t, p in [("3M", 0.004), ("6M", 0.008), ("1Y", 0.0148),
                                                                    ("2Y", 0.027), ("5Y", 0.06)]},
}


EURUSD_QUOTES.update({f"FxCall_EURUSD_{e}_Absolute_{k}": v
                      for e, v0 in [("6M", 0.09), ("2Y", 0.10)] for k, v in [("1.0", v0 + 0.01), ("1.15", v0)]})


def eurusd_configure(quotes, collateral=("EUR", "USD")):
    names = list(quotes)
    return dict(curves=corvane.CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [n for n in names if "_SOFR_" in n]},
        {"market_index": "ESTR", "quotes": [n for n in names if "_ESTR_" in n]},
        {"market_index": {"Collateral": list(collateral)}, "quotes": [n for n in names if n.startswith("FxForward")]},
    ]), volatility_surfaces=[corvane.VolatilitySurfaceConfiguration.from_dict(
        {"market_index": {"FxPair": {"base": "EUR", "quote": "USD"}}, "extrapolation_policy": "Flat",
         "quotes": [n for n in names if n.startswith("FxCall")]})])


MARKETS["eurusd"] = Market(EURUSD_QUOTES, {("EUR", "USD"): 1.04}, eurusd_configure)

# The fixings seasoned trades have already seen: SOFR since 2024-12-18, a TermSOFR3m
# fixing of Friday 2024-11-15 and an EUR/USD fixing of 2024-12-30.
SOFR_DAYS = ["2024-12-18", "2024-12-19", "2024-12-20", "2024-12-23", "2024-12-24", "2024-12-26", "2024-12-27",
             "2024-12-30", "2024-12-31"]
HISTORY = (*[("SOFR", day, 0.0433) for day in SOFR_DAYS], ("TermSOFR3m", "2024-11-15", 0.0452),
           (MarketIndex.fx_pair("EUR", "USD"), "2024-12-30", 1.0412))
MARKETS["usd-seasoned"] = dataclasses.replace(MARKETS["usd"], history=HISTORY)
MARKETS["eurusd-seasoned"] = dataclasses.replace(MARKETS["eurusd"], history=HISTORY)


# ---- EUR trades under the USD policy, USD trades under the EUR policy: valued at spot ------------

EUR_IN_USD_QUOTES = {
    **EURUSD_QUOTES,
    **{f"CapletFloorlet_EUR_ESTR_3M_{e}_Absolute_{k}_Straddle_Black": v
       for e, v0 in [("6M", 0.20), ("2Y", 0.22)] for k, v in [("0.01", v0 + 0.02), ("0.04", v0)]},
    **{f"EquityCall_EUR_SAP_{e}_Absolute_{k}": v
       for e, v0 in [("6M", 0.25), ("2Y", 0.22)] for k, v in [("80", v0 + 0.03), ("120", v0)]},
    **{f"Cds_BMW_EUR_{t}": s for t, s in [("1Y", 0.008), ("3Y", 0.010), ("5Y", 0.012)]},
}
SWAPTION_ESTR = {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
                 "models": [{"market_index": "ESTR", "model": HULL_WHITE}]}


def eur_in_usd_configure(quotes):
    names = list(quotes)
    configured = eurusd_configure({n: v for n, v in quotes.items() if not n.startswith(("Caplet", "Equity", "Cds"))})
    configured["volatility_surfaces"] += [
        corvane.VolatilitySurfaceConfiguration.from_dict(
            {"market_index": "ESTR", "extrapolation_policy": "Flat",
             "quotes": [n for n in names if n.startswith("CapletFloorlet")]}),
        corvane.VolatilitySurfaceConfiguration.from_dict(
            {"market_index": {"Equity": "SAP"}, "extrapolation_policy": "Flat",
             "quotes": [n for n in names if n.startswith("Equity")]})]
    configured["credit_curves"] = [corvane.CreditCurveConfiguration.from_dict(
        {"market_index": {"Credit": "BMW"}, "currency": "EUR", "discount_index": "ESTR", "recovery": 0.4,
         "quotes": [n for n in names if n.startswith("Cds_")]})]
    configured["pricer_configurations"] = [corvane.PricerConfiguration.from_dict(SWAPTION_ESTR)]
    configured["fixed_income_policy"] = corvane.FixedIncomeDiscountPolicy({"EUR": "ESTR", "USD": "SOFR"})
    return configured


def usd_in_eur_configure(quotes):
    # The USD curves discounted on the collateral curve of USD against EUR.
    return {**eurusd_configure(quotes, ("USD", "EUR")), "csa_policy": corvane.SingleCurveCSADiscountPolicy("EUR", "ESTR")}


MARKETS["eur-in-usd"] = Market(EUR_IN_USD_QUOTES, {("EUR", "USD"): 1.04}, eur_in_usd_configure,
                               {"EQ:SAP": (MarketIndex.equity("SAP"), 100.0)})
MARKETS["usd-in-eur"] = Market(EURUSD_QUOTES, {("EUR", "USD"): 1.04}, usd_in_eur_configure)


# ---- USD options: SOFR, a normal caplet surface at negative strikes too, an equity surface and spot --

OPTION_QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in [("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.0370), ("5Y", 0.0355)]},
    **{f"CapletFloorlet_USD_SOFR_3M_{e}_Absolute_{k}_Straddle_Normal": v
       for e, v0 in [("6M", 0.0100), ("2Y", 0.0090)] for k, v in [("-0.01", v0 + 0.001), ("0.04", v0)]},
    **{f"EquityCall_USD_ACME_{e}_Absolute_{k}": v
       for e, v0 in [("6M", 0.25), ("2Y", 0.22)] for k, v in [("80", v0 + 0.03), ("120", v0)]},
}


def options_configure(quotes):
    names = list(quotes)
    return dict(
        curves=corvane.CurveConfiguration.from_dict_list(
            [{"market_index": "SOFR", "quotes": [n for n in names if n.startswith("OIS_")]}]),
        volatility_surfaces=[corvane.VolatilitySurfaceConfiguration.from_dict(
            {"market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
             "quotes": [n for n in names if n.startswith("CapletFloorlet")]}),
            corvane.VolatilitySurfaceConfiguration.from_dict(
            {"market_index": {"Equity": "ACME"}, "extrapolation_policy": "Flat",
             "quotes": [n for n in names if n.startswith("Equity")]})])


MARKETS["options"] = Market(OPTION_QUOTES, {}, options_configure,
                            {"EQ:ACME": (MarketIndex.equity("ACME"), 100.0)})


# ---- Smiles quoted at the money and at offsets from it: the volatility moves with the forward ---

MONEYNESS_QUOTES = {
    **{n: r for n, r in EURUSD_QUOTES.items() if not n.startswith("FxCall")},
    **{f"FxCall_EURUSD_{e}_Relative_{o}": v0 + dv
       for e, v0 in [("6M", 0.09), ("2Y", 0.10)] for o, dv in [("-0.1", 0.015), ("0.0", 0.0), ("0.1", 0.008)]},
    **{f"EquityCall_USD_ACME_{e}_Relative_{o}": v0 + dv
       for e, v0 in [("6M", 0.25), ("2Y", 0.22)] for o, dv in [("-20", 0.05), ("0", 0.0), ("20", -0.02)]},
    **{f"CapletFloorlet_USD_SOFR_3M_{e}_Relative_{o}_Straddle_Normal": v0 + dv
       for e, v0 in [("6M", 0.0100), ("2Y", 0.0090)] for o, dv in [("-0.01", 0.001), ("0.0", 0.0), ("0.01", 0.0004)]},
}


def moneyness_configure(quotes):
    names = list(quotes)
    configured = eurusd_configure({n: v for n, v in quotes.items() if not n.startswith(("Caplet", "Equity"))})
    configured["volatility_surfaces"] += [
        corvane.VolatilitySurfaceConfiguration.from_dict(
            {"market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
             "quotes": [n for n in names if n.startswith("CapletFloorlet")]}),
        corvane.VolatilitySurfaceConfiguration.from_dict(
            {"market_index": {"Equity": "ACME"}, "extrapolation_policy": "Flat",
             "quotes": [n for n in names if n.startswith("Equity")]})]
    return configured


MARKETS["moneyness"] = Market(MONEYNESS_QUOTES, {("EUR", "USD"): 1.04}, moneyness_configure,
                              {"EQ:ACME": (MarketIndex.equity("ACME"), 100.0)})


# ---- The cases: (market, trade) ---------------------------------------------------------------

def stepped_bond(call_strike):
    calls = [{"date": f"{y}-01-06", "strike": call_strike} for y in (2027, 2028, 2029)]
    return SteppedCouponBond("SCB", "2025-01-06", "2030-01-06", 100.0, "USD",
                             [{"FixedRateCoupon": {"rate": 0.04}}], [1.0], calls)


def callable_floater(coupons):
    calls = [{"date": f"{y}-{m:02d}-06", "strike": 100.0} for y in (2026, 2027, 2028, 2029) for m in (1, 7)]
    return SteppedCouponBond("CF", "2025-01-06", "2030-01-06", 100.0, "USD", coupons, [1.0], calls)


CASES = {
    "swap on SOFR": ("usd", lambda: Trade(Swap("S", "2025-01-06", "2035-01-06", 1e6, 0.036, "USD", "SOFR"),
                                          REFERENCE, "PayShort")),
    "swap on TermSOFR3m": ("usd", lambda: Trade(Swap("T", "2025-01-06", "2032-01-06", 1e6, 0.0385, "USD",
                                                     "TermSOFR3m"), REFERENCE)),
    "basis swap": ("usd", lambda: Trade(BasisSwap("B", "2025-01-06", "2030-01-06", 1e6, "USD", "SOFR",
                                                  "TermSOFR3m", 0.001), REFERENCE)),
    "floating-rate note": ("usd", lambda: Trade(FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e6, 0.002,
                                                                 "USD", "TermSOFR3m"), REFERENCE)),
    "deposit": ("usd", lambda: Trade(FixedRateDeposit("D", "2025-01-06", "2025-07-07", 1e6, 0.043, "USD"),
                                     REFERENCE)),
    "fixed-rate bond": ("usd", lambda: Trade(FixedRateBond("FRB", "2025-01-06", "2032-01-06", 100.0, 0.04, "USD"),
                                             REFERENCE, pricing_anchor={"ZSpread": 0.004})),
    "futures": ("usd", lambda: Trade(RateFutures("F", "2025-03-19", "2025-06-18", 95.9, "TermSOFR3m"), REFERENCE)),
    "cap": ("usd", lambda: Trade(CapFloor("C", "2025-04-06", "2027-01-06", 0.04, 1e6, "USD", "TermSOFR3m", "Cap"),
                                 REFERENCE)),
    "caplet": ("usd", lambda: Trade(CapletFloorlet("L", "2026-01-02", "2026-01-02", "2026-04-02", "2026-04-02",
                                                   0.04, "USD", "TermSOFR3m", "Caplet"), REFERENCE)),
    "swaption, fixed sigma": ("usd", lambda: Trade(EuropeanSwaption("W", "2027-01-04", "2032-01-04", 0.036, 1e6,
                                                                    "USD", "SOFR"), REFERENCE)),
    "swaption, calibrated sigma": ("usd-fourier-calibrated", lambda: Trade(
        EuropeanSwaption("W", "2027-01-04", "2032-01-04", 0.036, 1e6, "USD", "SOFR"), REFERENCE)),
    "swaption, sigma calibrated to one instrument": ("usd-tree-calibrated", lambda: Trade(
        EuropeanSwaption("W", "2027-01-04", "2032-01-04", 0.036, 1e6, "USD", "SOFR"), REFERENCE)),
    "swaption on two curves": ("usd-sofr-csa", lambda: Trade(EuropeanSwaption(
        "W2", "2027-01-04", "2032-01-04", 0.0385, 1e6, "USD", "TermSOFR3m"), REFERENCE)),
    "receiver swaption on two curves, in the money": ("usd-sofr-csa", lambda: Trade(EuropeanSwaption(
        "R2", "2026-01-05", "2036-01-05", 0.045, 1e6, "USD", "TermSOFR3m", "Receiver"), REFERENCE)),
    "callable bond, tree": ("usd", lambda: Trade(stepped_bond(100.0), REFERENCE, pricing_anchor=corvane.BondPricingAnchor.OAS(0.0))),
    "callable bond, tree, calibrated": ("usd-tree-calibrated", lambda: Trade(
        stepped_bond(100.0), REFERENCE, pricing_anchor=corvane.BondPricingAnchor.OAS(0.0))),
    "callable bond, Fourier": ("usd-fourier-calibrated", lambda: Trade(
        stepped_bond(100.0), REFERENCE, pricing_anchor=corvane.BondPricingAnchor.OAS(0.0))),
    "callable bond, Fourier, calibrated to a basket": ("usd-fourier-basket", lambda: Trade(
        stepped_bond(100.0), REFERENCE, pricing_anchor=corvane.BondPricingAnchor.OAS(0.0))),
    "callable bond, Fourier, coarse grid": ("usd-fourier-coarse", lambda: Trade(
        stepped_bond(100.0), REFERENCE, pricing_anchor=corvane.BondPricingAnchor.OAS(0.0))),
    "callable SOFR floater, tree": ("usd", lambda: Trade(callable_floater(
        [corvane.Coupon.fixed(0.045)] * 2 + [corvane.Coupon.floating("SOFR", 0.002)]), REFERENCE,
        pricing_anchor=corvane.BondPricingAnchor.OAS(0.001))),
    # Its running coupon pays on its fixings, the later ones are set by the model.
    "seasoned callable SOFR floater, tree": ("usd-seasoned", lambda: Trade(SteppedCouponBond(
        "SF", "2024-12-18", "2029-12-18", 100.0, "USD", [corvane.Coupon.floating("SOFR", -0.001)], [1.0],
        [{"start_date": "2026-12-18", "end_date": "2028-12-18", "strike": 100.0}], payment_frequency="Quarterly"),
        "2024-12-01", pricing_anchor=corvane.BondPricingAnchor.OAS(0.0))),
    "callable TermSOFR3m floater, Fourier": ("usd-fourier-calibrated", lambda: Trade(callable_floater(
        [corvane.Coupon.fixed(0.035)] * 3 + [corvane.Coupon.floating("TermSOFR3m", -0.001)]), REFERENCE,
        pricing_anchor=corvane.BondPricingAnchor.OAS(-0.002))),
    "credit default swap": ("usd", lambda: Trade(CreditDefaultSwap("CDS", "2025-01-06", "2030-01-06", 0.01, "USD",
                                                                   {"Credit": "ACME"}, "SOFR"), REFERENCE)),
    "FX forward, outright": ("eurusd", lambda: Trade(FxForward("FX", "2026-01-06", "EUR", "USD",
                                                               forward_price=1.06), REFERENCE, notional=1e6)),
    "cross-currency swap": ("eurusd", lambda: Trade(CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 1.04e6, 1e6,
                                                                      "USD", "EUR", "SOFR", "ESTR"), REFERENCE)),
    "fix-float cross-currency swap": ("eurusd", lambda: Trade(FixFloatCrossCurrencySwap(
        "XF", "2025-01-06", "2030-01-06", 1.04e6, 1e6, 0.03, "USD", "EUR", "ESTR"), REFERENCE)),
    "FX forward, points": ("eurusd", lambda: Trade(FxForward("FP", "2026-01-06", "EUR", "USD",
                                                             forward_points=0.012), REFERENCE, "PayShort",
                                                   notional=1e6)),
    "FX option": ("eurusd", lambda: Trade(FxOption("FO", "2026-01-06", 1.08, "Call", "EUR", "USD"), REFERENCE,
                                          notional=1e6)),
    "FX option on the inverse pair": ("eurusd", lambda: Trade(FxOption("FI", "2026-01-06", 0.95, "Put", "USD",
                                                                       "EUR"), REFERENCE, notional=1e6)),
    "cap, normal volatilities": ("options", lambda: Trade(CapFloor("CN", "2025-04-07", "2027-01-07", 0.035, 1e6,
                                                                   "USD", "SOFR", "Floor"), REFERENCE, "PayShort")),
    "caplet, normal volatilities": ("options", lambda: Trade(CapletFloorlet(
        "LN", "2026-01-07", "2026-01-07", "2026-04-07", "2026-04-07", -0.005, "USD", "SOFR", "Caplet"), REFERENCE,
        notional=1e6)),
    "seasoned cap": ("usd-seasoned", lambda: Trade(CapFloor("CS", "2024-11-16", "2026-02-16", 0.04, 1e6, "USD",
                                                            "TermSOFR3m", "Cap"), "2024-11-01")),
    "running futures": ("usd-seasoned", lambda: Trade(RateFutures("FS", "2024-12-18", "2025-03-19", 95.7, "SOFR"),
                                                      "2024-12-01")),
    "fixed non-deliverable forward": ("eurusd-seasoned", lambda: Trade(FxForward(
        "NDF", "2025-02-04", "EUR", "USD", forward_price=1.03, fixing_date="2024-12-30", settlement_currency="EUR"),
        "2024-11-04", notional=1e6)),
    "equity option": ("options", lambda: Trade(EquityOption("EO", MarketIndex.equity("ACME"), "2026-01-06", 105.0,
                                                            "Call"), REFERENCE, notional=100.0)),
    # No curve of the equity's own: the forward grows on the discount curve.
    "equity forward": ("options", lambda: Trade(EquityForward("EF", MarketIndex.equity("ACME"), "2026-07-06", 101.0,
                                                              "USD"), REFERENCE, "PayShort", notional=100.0)),
    "EUR deposit on ESTR in USD": ("eur-in-usd", lambda: Trade(FixedRateDeposit(
        "ED", "2025-01-06", "2026-01-06", 1e6, 0.025, "EUR", discount_index="ESTR"), REFERENCE)),
    "EUR note in USD": ("eur-in-usd", lambda: Trade(FloatingRateNote("EN", "2025-01-06", "2028-01-06", 1e6, 0.002,
                                                                     "EUR", "ESTR"), REFERENCE)),
    "EUR bond in USD": ("eur-in-usd", lambda: Trade(FixedRateBond("EB", "2025-01-06", "2030-01-06", 100.0, 0.025,
                                                                  "EUR"), REFERENCE, pricing_anchor={"ZSpread": 0.003})),
    "ESTR futures in USD": ("eur-in-usd", lambda: Trade(RateFutures("EFU", "2025-03-19", "2025-06-18", 97.6, "ESTR"),
                                                        REFERENCE, num_contracts=4)),
    "EUR caplet in USD": ("eur-in-usd", lambda: Trade(CapletFloorlet(
        "EL", "2026-01-02", "2026-01-02", "2026-04-02", "2026-04-02", 0.025, "EUR", "ESTR", "Caplet"), REFERENCE,
        notional=1e6)),
    "EUR swaption in USD": ("eur-in-usd", lambda: Trade(EuropeanSwaption("EW", "2026-01-05", "2031-01-05", 0.023, 1e6,
                                                                         "EUR", "ESTR"), REFERENCE)),
    "EUR credit default swap in USD": ("eur-in-usd", lambda: Trade(CreditDefaultSwap(
        "EC", "2025-01-06", "2030-01-06", 0.01, "EUR", {"Credit": "BMW"}, "ESTR"), REFERENCE, notional=1e6)),
    "EUR equity option in USD": ("eur-in-usd", lambda: Trade(EquityOption(
        "EEO", MarketIndex.equity("SAP"), "2026-01-06", 105.0, "Call", "EUR"), REFERENCE, notional=100.0)),
    "EUR equity forward in USD": ("eur-in-usd", lambda: Trade(EquityForward(
        "EEF", MarketIndex.equity("SAP"), "2026-07-06", 101.0, "EUR"), REFERENCE, notional=100.0)),
    "FX forward in USD under a EUR policy": ("usd-in-eur", lambda: Trade(FxForward(
        "UF", "2026-01-06", "EUR", "USD", forward_price=1.06), REFERENCE, notional=1e6)),
    "FX option on a moneyness smile": ("moneyness", lambda: Trade(FxOption("MO", "2026-01-06", 1.12, "Call", "EUR",
                                                                            "USD"), REFERENCE, notional=1e6)),
    "FX option on the inverse pair of a moneyness smile": ("moneyness", lambda: Trade(FxOption(
        "MI", "2026-01-06", 0.92, "Put", "USD", "EUR"), REFERENCE, notional=1e6)),
    "equity option on a moneyness smile": ("moneyness", lambda: Trade(EquityOption(
        "ME", MarketIndex.equity("ACME"), "2026-01-06", 110.0, "Call"), REFERENCE, notional=100.0)),
    "cap on a moneyness smile": ("moneyness", lambda: Trade(CapFloor("MC", "2025-04-07", "2027-01-07", 0.037, 1e6,
                                                                     "USD", "SOFR", "Cap"), REFERENCE)),
    "FX option in USD under a EUR policy": ("usd-in-eur", lambda: Trade(FxOption(
        "UO", "2026-01-06", 1.08, "Call", "EUR", "USD"), REFERENCE, notional=1e6)),
}


def sensitivities_of(results):
    totals = {}
    for label, value in results.raw_sensitivities:
        totals[label] = totals.get(label, 0.0) + value
    return totals


def price(market, make_trade):
    with market.context() as ctx:
        return ctx.evaluate(make_trade()).price


@pytest.fixture(scope="module")
def adjoint():
    """Value and adjoint sensitivities of every case, each from its own context."""
    found = {}
    for name, (market_name, make_trade) in CASES.items():
        with MARKETS[market_name].context() as ctx:
            try:
                results = ctx.evaluate(make_trade(), ["Value", "Sensitivities"])
            except corvane.CorvaneError as error:
                found[name] = error
                continue
            found[name] = (results.price, sensitivities_of(results))
    return found


def central(market, make_trade, label, h):
    return (price(market.bumped(label, h), make_trade) - price(market.bumped(label, -h), make_trade)) / (2 * h)


def check_against_bumps(value, sensitivities, market, reprice, labels, scale, step_factor=1.0):
    failures = []
    for label in labels:
        h = step(label, market) * step_factor
        up, down = reprice(market.bumped(label, h)), reprice(market.bumped(label, -h))
        up2, down2 = reprice(market.bumped(label, 2 * h)), reprice(market.bumped(label, -2 * h))
        fd = (up - down) / (2 * h)
        fd2 = (up2 - down2) / (4 * h)
        tolerance = max(1e-6 * abs(fd), 2.0 * abs(fd2 - fd), 1e-9 * scale / h)
        ad = sensitivities.get(label, 0.0)
        if not abs(ad - fd) <= tolerance:
            failures.append(f"{label}: adjoint {ad!r}, bumped {fd!r} (tolerance {tolerance:.3g})")
    return failures


@pytest.mark.parametrize("name", CASES)
def test_adjoint_sensitivities_equal_bumped_rebuilds(adjoint, name):
    market_name, make_trade = CASES[name]
    market = MARKETS[market_name]
    if isinstance(adjoint[name], Exception):
        raise adjoint[name]
    value, sensitivities = adjoint[name]
    assert math.isfinite(value)
    assert all(math.isfinite(v) for v in sensitivities.values())
    # Besides market inputs a bond reports its anchor's sensitivity ("<trade>.ZSpread").
    unknown = {label for label in set(sensitivities) - set(market.inputs()) if "." not in label}
    assert not unknown, f"sensitivities to unknown inputs {sorted(unknown)}"
    scale = max(abs(value), 1.0)
    failures = check_against_bumps(value, sensitivities, market, lambda m: price(m, make_trade),
                                   market.inputs(), scale)
    assert not failures, "\n".join(failures)


def flipped(trade):
    side = "LongReceive" if str(trade.side).endswith("PayShort") else "PayShort"
    keywords = {key: getattr(trade, key) for key in ("notional", "domestic_notional", "foreign_notional",
                                                     "pricing_anchor") if getattr(trade, key) is not None}
    return Trade(trade.instrument, trade.trade_date, side, num_contracts=trade.num_contracts, **keywords)


def spread_anchor(trade):
    """(kind, spread) of a bond anchored by its z-spread or OAS, else None."""
    anchor = trade.pricing_anchor.to_dict() if getattr(trade, "pricing_anchor", None) is not None else {}
    return next(((kind, value) for kind, value in anchor.items() if kind in ("ZSpread", "OAS")), None)


# The spread's sensitivity ("<trade>.ZSpread", "<trade>.OAS") is the derivative in the
# anchored spread: a callable floater's coupons set at their starts are discounted at it.
@pytest.mark.parametrize("name", [n for n, (_, make) in CASES.items() if spread_anchor(make())])
def test_the_spread_sensitivity_equals_a_bumped_spread(adjoint, name):
    market_name, make_trade = CASES[name]
    kind, spread = spread_anchor(make_trade())
    trade = make_trade()

    def reprice(h):
        moved = Trade(trade.instrument, trade.trade_date, trade.side, pricing_anchor={kind: spread + h})
        with MARKETS[market_name].context() as ctx:
            return ctx.evaluate(moved).price

    value, sensitivities = adjoint[name]
    h = 1e-5
    fd = (reprice(h) - reprice(-h)) / (2 * h)
    fd2 = (reprice(2 * h) - reprice(-2 * h)) / (4 * h)
    ad = sensitivities[f"{trade.instrument.identifier}.{kind}"]
    assert ad == pytest.approx(fd, rel=1e-6, abs=max(2.0 * abs(fd2 - fd), 1e-9 * max(abs(value), 1.0) / h))


# A futures value is the contract's model price, whatever the side.
@pytest.mark.parametrize("name", [n for n in CASES if "futures" not in n])
def test_the_short_side_is_minus_the_long_side(name):
    market_name, make_trade = CASES[name]
    with MARKETS[market_name].context() as ctx:
        trade = make_trade()
        assert ctx.evaluate(flipped(trade)).price == pytest.approx(-ctx.evaluate(trade).price, rel=1e-12, abs=1e-9)


@pytest.mark.parametrize("name", CASES)
def test_repeated_requests_give_the_same_numbers(name):
    market_name, make_trade = CASES[name]
    with MARKETS[market_name].context() as ctx:
        trade = make_trade()
        once = ctx.evaluate(trade, ["Value", "Sensitivities"])
        twice = ctx.evaluate(trade, ["Sensitivities", "Value", "Sensitivities"])
        again = ctx.evaluate(trade, ["Value", "Sensitivities"])
    assert twice.price == once.price == again.price
    assert sensitivities_of(twice) == sensitivities_of(once) == sensitivities_of(again)


# ---- Calibrated models: made once per context ------------------------------------------------

def exact(results):
    """The value and every raw sensitivity, bit for bit."""
    return results.price.hex(), [(label, value.hex()) for label, value in results.raw_sensitivities]


# A few sensitivities as a valuation that calibrates and chains its sigmas afresh
# gives them, to the bit: a kept model's sweep adds up the same terms in the same
# order (at round-off, another order shows in these).
FRESH_CALIBRATION_BITS = {
    "swaption, sigma calibrated to one instrument": {"OIS_USD_SOFR_1Y": "-0x1.edf3d80388a80p+9",
                                                     "Swaption_USD_SOFR_2Y_5Y_ATM_Normal": "0x1.248d07c6d17bap+21"},
    "swaption, calibrated sigma": {"OIS_USD_SOFR_6M": "0x1.27c5478a488a9p+3",
                                   "Swaption_USD_SOFR_1Y_5Y_ATM_Normal": "-0x1.a1e0f3fd03bd3p+12"},
    "callable bond, tree, calibrated": {"OIS_USD_SOFR_1Y": "0x1.c4880ee75822cp-1",
                                        "OIS_USD_SOFR_7Y": "-0x1.1171a75e0cdecp+0"},
    "callable bond, Fourier, calibrated to a basket": {"OIS_USD_SOFR_6M": "-0x1.e75021af08b21p-1",
                                                       "Swaption_USD_SOFR_2Y_5Y_ATM_Normal": "-0x1.8e26adbdcac27p+7"},
}


# A context keeps a calibrated model from its first use: a second valuation in it and
# one in a fresh context give the same bits, those of a fresh calibration, and a
# context whose cube has one quote moved calibrates its own model (valuing there
# leaves the first context's figures).
@pytest.mark.parametrize("name", list(FRESH_CALIBRATION_BITS))
def test_a_context_keeps_its_calibrated_models(name):
    market_name, make_trade = CASES[name]
    market = MARKETS[market_name]
    both = ["Value", "Sensitivities"]
    moved = market.bumped("Swaption_USD_SOFR_2Y_5Y_ATM_Normal", 1e-4)
    with market.context() as ctx:
        first = exact(ctx.evaluate(make_trade(), both))
        with moved.context() as other:
            shifted = other.evaluate(make_trade(), both)
        assert exact(ctx.evaluate(make_trade(), both)) == first
    with market.context() as fresh:
        assert exact(fresh.evaluate(make_trade(), both)) == first
    bits = dict(first[1])
    assert {label: bits[label] for label in FRESH_CALIBRATION_BITS[name]} == FRESH_CALIBRATION_BITS[name]
    assert shifted.price != float.fromhex(first[0])
    vega = dict(first[1])["Swaption_USD_SOFR_2Y_5Y_ATM_Normal"]
    assert sensitivities_of(shifted)["Swaption_USD_SOFR_2Y_5Y_ATM_Normal"] != float.fromhex(vega)


# ---- XVA: the same seed in every rebuild ------------------------------------------------------

XVA_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
                                {"market_index": "TermSOFR3m", "driver": "SOFR"}],
              "n_paths": 64, "seed": 7, "frequency": "Quarterly"}
CSA = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4,
       "funding_spread": 0.005}


def run_xva(market):
    sets = [NettingSet("client", [CASES["swap on SOFR"][1](), CASES["swap on TermSOFR3m"][1]()], CsaTerms(**CSA))]
    with market.context() as ctx:
        result = ctx.run_xva(corvane.XvaConfig.from_dict(XVA_CONFIG), sets)
    values = {m: v for _, m, v in result.xva_values.itertuples(index=False)}
    sensitivities = dict(result.sensitivities.itertuples(index=False))
    return values, sensitivities


def test_xva_quote_sensitivities_equal_bumped_rebuilds():
    # A quote's sensitivity is that of the netting set's whole adjustment, CVA plus FVA.
    market = MARKETS["usd"]
    values, sensitivities = run_xva(market)
    total = sum(values.values())
    labels = [n for n in market.quotes if n.startswith(("OIS_", "Swap_"))]
    # CVA counts max(V, 0) path by path: a bump that moves one path's value across zero
    # at one date puts a kink into the difference, so the bumps here are a hundred times
    # smaller (at a tenth, one path of the 10Y quote still crosses: 686,303 against
    # 686,395.92 by AD and by bumps of a hundredth and a thousandth).
    failures = check_against_bumps(total, {k: v for k, v in sensitivities.items() if k in labels}, market,
                                   lambda m: sum(run_xva(m)[0].values()), labels, max(abs(total), 1.0),
                                   step_factor=0.01)
    assert not failures, "\n".join(failures)
