"""Every value of a context is in the collateral currency of its csa_policy, whatever the
trade's own currency: a market of USD, EUR, GBP and JPY under a USD and under a EUR policy.
Rescaling the collateral currency's unit (every spot and forward against it scaled by one
factor, which leaves every curve as it was) scales every value of a trade that pays nothing
in that currency by the same factor; a few values against hand valuations on the context's
own curves; a fixed non-deliverable forward pays a known amount; EUR caplets and swaptions
under a USD policy; and the exposure of a netting set of EUR deposits, bonds and notes
starts at their value."""
import math

import pytest

import corvane
from corvane import (CapFloor, CapletFloorlet, CreditDefaultSwap, CsaTerms, CurveConfiguration, EquityForward,
                     EquityOption, EuropeanSwaption, FixedIncomeDiscountPolicy, FixedRateBond, FixedRateDeposit,
                     FloatingRateNote, FxForward, FxOption, FxStore, MarketIndex, NettingSet, QuoteStore,
                     RateFutures, SingleCurveCSADiscountPolicy, Swap, Trade, VolatilitySurfaceConfiguration,
                     XvaConfig)

REFERENCE = "2025-01-02"
TENORS = {"1Y": 1.0, "2Y": 2.0, "5Y": 5.0, "10Y": 10.0}
# Each currency's overnight index and its OIS rates by tenor.
OIS = {"USD": ("SOFR", [0.043, 0.040, 0.037, 0.036]), "EUR": ("ESTR", [0.024, 0.022, 0.023, 0.025]),
       "GBP": ("SONIA", [0.046, 0.043, 0.040, 0.040]), "JPY": ("TONAR", [0.004, 0.006, 0.009, 0.012])}
SPOTS = {("EUR", "USD"): 1.08, ("GBP", "USD"): 1.27, ("USD", "JPY"): 150.0}
# The FX forwards each policy's collateral curves are solved from, by foreign currency.
FORWARD_PAIRS = {"USD": {"EUR": ("EUR", "USD"), "GBP": ("GBP", "USD"), "JPY": ("USD", "JPY")},
                 "EUR": {"USD": ("EUR", "USD"), "GBP": ("EUR", "GBP"), "JPY": ("EUR", "JPY")}}
POLICIES = {"USD": SingleCurveCSADiscountPolicy("USD", "SOFR"), "EUR": SingleCurveCSADiscountPolicy("EUR", "ESTR")}
FIXED_INCOME = FixedIncomeDiscountPolicy({currency: index for currency, (index, _) in OIS.items()})
FX_SURFACES = {("EUR", "USD"): ("1.0", "1.15"), ("USD", "JPY"): ("140", "160"), ("EUR", "GBP"): ("0.8", "0.9")}
EQUITIES = {"EUR": "SAP", "USD": "ACME"}
ENTITIES = {"EUR": "BMW", "USD": "ACME"}
HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


def usd_value(currency):
    """What one unit of the currency is worth in USD at the unscaled spots."""
    rates = {"USD": 1.0, "EUR": 1.08, "GBP": 1.27, "JPY": 1 / 150.0}
    return rates[currency]


def rescaled(pair, rate, collateral, factor):
    """The rate of base/quote once the collateral currency's unit is `factor` times smaller."""
    base, quote = pair
    if quote == collateral:
        return rate * factor
    if base == collateral:
        return rate / factor
    return rate


def outright(pair, tenor):
    """The outright forward of base/quote from the two currencies' OIS rates."""
    base, quote = pair
    years = TENORS[tenor]
    position = list(TENORS).index(tenor)
    spot = usd_value(base) / usd_value(quote)
    return spot * math.exp((OIS[quote][1][position] - OIS[base][1][position]) * years)


def market(collateral, factor=1.0, fx=None, fixed_income=FIXED_INCOME):
    """The four currencies' OIS curves, the collateral curves of the policy from FX
    outright forwards, flat FX, caplet and equity surfaces, credit curves and Hull-White
    swaption pricing; `factor` rescales the collateral currency's unit."""
    quotes, curves = {}, []
    for currency, (index, rates) in OIS.items():
        names = [f"OIS_{currency}_{index}_{tenor}" for tenor in TENORS]
        quotes.update(zip(names, rates))
        curves.append({"market_index": index, "quotes": names})
    for foreign, pair in FORWARD_PAIRS[collateral].items():
        names = [f"FxForward_{pair[0]}{pair[1]}_{tenor}_AnchorOutrightPrice" for tenor in TENORS]
        quotes.update({name: rescaled(pair, outright(pair, tenor), collateral, factor)
                       for name, tenor in zip(names, TENORS)})
        curves.append({"market_index": {"Collateral": [foreign, collateral]}, "quotes": names})
    surfaces = []
    for (base, quote), strikes in FX_SURFACES.items():
        names = [f"FxCall_{base}{quote}_{e}_Absolute_{k}" for e in ("6M", "2Y") for k in strikes]
        quotes.update(dict.fromkeys(names, 0.10))
        surfaces.append({"market_index": {"FxPair": {"base": base, "quote": quote}}, "quotes": names})
    for currency, equity in EQUITIES.items():
        names = [f"EquityCall_{currency}_{equity}_{e}_Absolute_{k}" for e in ("6M", "2Y") for k in ("80", "120")]
        quotes.update(dict.fromkeys(names, 0.25))
        surfaces.append({"market_index": {"Equity": equity}, "quotes": names})
        index = OIS[currency][0]
        names = [f"CapletFloorlet_{currency}_{index}_3M_{e}_Absolute_{k}_Straddle_Black"
                 for e in ("3M", "1Y", "3Y") for k in ("0.01", "0.06")]
        quotes.update(dict.fromkeys(names, 0.20))
        surfaces.append({"market_index": index, "quotes": names})
    credit = []
    for currency, entity in ENTITIES.items():
        names = [f"Cds_{entity}_{currency}_{t}" for t in ("1Y", "3Y", "5Y")]
        quotes.update(zip(names, (0.008, 0.010, 0.012)))
        credit.append(corvane.CreditCurveConfiguration.from_dict(
            {"market_index": {"Credit": entity}, "currency": currency, "discount_index": OIS[currency][0],
             "recovery": 0.4, "quotes": names}))
    fixings = corvane.FixingStore()
    for equity in EQUITIES.values():
        fixings.add(MarketIndex.equity(equity), REFERENCE, 100.0)
    spots = fx if fx is not None else SPOTS
    swaptions = corvane.PricerConfiguration.from_dict(
        {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
         "models": [{"market_index": OIS[c][0], "model": HULL_WHITE} for c in ("USD", "EUR")]})
    return corvane.PricingContext(
        QuoteStore.from_dict({"reference_date": REFERENCE,
                              "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]}),
        CurveConfiguration.from_dict_list(curves),
        fx=FxStore.from_dict([{"base": b, "quote": q, "rate": rescaled((b, q), r, collateral, factor)}
                              for (b, q), r in spots.items()]),
        fixings=fixings, credit_curves=credit,
        volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict({**s, "extrapolation_policy": "Flat"})
                             for s in surfaces],
        pricer_configurations=[swaptions], csa_policy=POLICIES[collateral], fixed_income_policy=fixed_income)


def trades_in(currency):
    """One trade of every class valued in `currency`, by name."""
    index, equity, entity = OIS[currency][0], EQUITIES.get(currency), ENTITIES.get(currency)
    made = {
        "swap": Trade(Swap("S", "2025-01-06", "2030-01-06", 1e7, 0.03, currency, index), REFERENCE),
        "deposit": Trade(FixedRateDeposit("D", "2025-01-06", "2026-01-06", 1e7, 0.03, currency,
                                          discount_index=index), REFERENCE),
        "note": Trade(FloatingRateNote("N", "2025-01-06", "2030-01-06", 1e7, 0.001, currency, index), REFERENCE),
        "bond": Trade(FixedRateBond("B", "2025-01-06", "2030-01-06", 1e7, 0.03, currency), REFERENCE,
                      pricing_anchor={"ZSpread": 0.002}),
        "futures": Trade(RateFutures("F", "2025-03-19", "2025-06-18", 97.0, index), REFERENCE, num_contracts=10),
    }
    if equity is not None:
        made.update({
            "credit default swap": Trade(CreditDefaultSwap("C", "2025-01-06", "2030-01-06", 0.01, currency,
                                                           {"Credit": entity}, index), REFERENCE, notional=1e7),
            "cap": Trade(CapFloor("CF", "2025-04-06", "2027-01-06", 0.03, 1e7, currency, index, "Cap"), REFERENCE),
            "caplet": Trade(CapletFloorlet("L", "2026-01-02", "2026-01-02", "2026-04-02", "2026-04-02", 0.03,
                                           currency, index, "Caplet"), REFERENCE, notional=1e7),
            "swaption": Trade(EuropeanSwaption("W", "2026-01-05", "2031-01-05", 0.03, 1e7, currency, index),
                              REFERENCE),
            "equity forward": Trade(EquityForward("EF", MarketIndex.equity(equity), "2026-01-05", 101.0, currency),
                                    REFERENCE, notional=1000.0),
            "equity option": Trade(EquityOption("EO", MarketIndex.equity(equity), "2026-01-05", 105.0, "Call",
                                                currency), REFERENCE, notional=1000.0),
        })
    return made


def fx_trades(base, quote):
    strike = FX_SURFACES[(base, quote)][0]
    return {
        f"{base}/{quote} forward": Trade(FxForward("FF", "2026-01-05", base, quote, forward_price=float(strike)),
                                         REFERENCE, notional=1e6),
        f"{base}/{quote} option": Trade(FxOption("FO", "2026-01-05", float(strike), "Call", base, quote),
                                        REFERENCE, notional=1e6),
    }


# Under each policy, the trades that pay nothing in its collateral currency.
SCALED = {
    "USD": {**{f"EUR {name}": trade for name, trade in trades_in("EUR").items()},
            **{f"GBP {name}": trade for name, trade in trades_in("GBP").items()},
            "JPY swap": trades_in("JPY")["swap"], **fx_trades("EUR", "GBP")},
    "EUR": {**{f"USD {name}": trade for name, trade in trades_in("USD").items()},
            "JPY swap": trades_in("JPY")["swap"], **fx_trades("USD", "JPY")},
}
FACTOR = 1.25


@pytest.fixture(scope="module")
def contexts():
    built = {}
    for collateral in POLICIES:
        for factor in (1.0, FACTOR):
            built[collateral, factor] = market(collateral, factor)
            built[collateral, factor].initialize()
    return built


@pytest.mark.parametrize("collateral, name", [(c, n) for c in SCALED for n in SCALED[c]])
def test_a_value_scales_with_the_unit_of_the_collateral_currency(contexts, collateral, name):
    trade = SCALED[collateral][name]
    value = contexts[collateral, 1.0].evaluate(trade).price
    scaled = contexts[collateral, FACTOR].evaluate(trade).price
    assert abs(value) > 1.0
    assert scaled == pytest.approx(FACTOR * value, rel=1e-11)


def test_the_collateral_curves_do_not_move_with_the_unit(contexts):
    for collateral, foreign in (("USD", "JPY"), ("EUR", "USD"), ("EUR", "GBP")):
        curves = [contexts[collateral, f].curve({"Collateral": [foreign, collateral]}) for f in (1.0, FACTOR)]
        assert curves[1].discount_factor("2030-01-06") == pytest.approx(curves[0].discount_factor("2030-01-06"),
                                                                          rel=1e-13)


def discount(context, currency, date, collateral):
    index = OIS[collateral][0] if currency == collateral else {"Collateral": [currency, collateral]}
    return context.curve(index).discount_factor(date)


@pytest.mark.parametrize("collateral, base, quote, spot", [
    ("USD", "USD", "JPY", 1 / 150.0), ("USD", "EUR", "USD", 1.0), ("USD", "EUR", "GBP", 1.27),
    ("EUR", "EUR", "USD", 1 / 1.08), ("EUR", "USD", "JPY", 1 / (150.0 * 1.08)), ("EUR", "EUR", "GBP", 1.27 / 1.08),
])
def test_fx_forwards_and_options_are_worth_their_quote_currency_value_at_spot(contexts, collateral, base, quote,
                                                                              spot):
    ctx = contexts[collateral, 1.0]
    trades = fx_trades(base, quote)
    forward = ctx.evaluate(trades[f"{base}/{quote} forward"], ["Value", "FairRate"])
    strike = float(FX_SURFACES[(base, quote)][0])
    quote_discount = discount(ctx, quote, "2026-01-05", collateral)
    assert forward.price == pytest.approx(1e6 * (forward.fair_rate - strike) * quote_discount * spot, rel=1e-10)
    # Garman-Kohlhagen in the quote currency on the collateral curves, 10 % for 368 days.
    time = 368 / 360
    deviation = 0.10 * math.sqrt(time)
    d1 = (math.log(forward.fair_rate / strike) + 0.5 * deviation ** 2) / deviation
    black = forward.fair_rate * normal_cdf(d1) - strike * normal_cdf(d1 - deviation)
    option = ctx.evaluate(trades[f"{base}/{quote} option"]).price
    assert option == pytest.approx(1e6 * black * quote_discount * spot, rel=1e-10)


def normal_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def test_a_eur_equity_option_and_deposit_in_usd(contexts):
    ctx = contexts["USD", 1.0]
    trades = trades_in("EUR")
    # Black on the EUR equity, discounted on the EUR collateral curve, at spot.
    df = discount(ctx, "EUR", "2026-01-05", "USD")
    forward, strike, deviation = 100.0 / df, 105.0, 0.25 * math.sqrt(368 / 360)
    d1 = (math.log(forward / strike) + 0.5 * deviation ** 2) / deviation
    black = forward * normal_cdf(d1) - strike * normal_cdf(d1 - deviation)
    assert ctx.evaluate(trades["equity option"]).price == pytest.approx(1000.0 * df * black * 1.08, rel=1e-10)
    # The deposit is discounted on its own index, ESTR, and converted at spot; its
    # cashflow table stays in EUR.
    results = ctx.evaluate(trades["deposit"], ["Value", "Cashflows"])
    table = results.cashflows
    assert set(table["currency"]) == {"EUR"}
    estr = ctx.curve("ESTR")
    # The holder pays the disbursement.
    by_hand = sum((-amount if kind == "Disbursement" else amount) * estr.discount_factor(str(day))
                  for amount, day, kind in zip(table["amount"], table["payment_date"], table["type"]))
    assert results.price == pytest.approx(by_hand * 1.08, rel=1e-10)


def test_eur_caplets_and_swaptions_are_valued_under_a_usd_policy(contexts):
    ctx = contexts["USD", 1.0]
    trades = trades_in("EUR")
    for name in ("caplet", "cap", "swaption"):
        results = ctx.evaluate(trades[name], ["Value", "Sensitivities"])
        labels = set(results.sensitivities["pillar"])
        assert results.price > 0.0
        assert {"EUR/USD", "FxForward_EURUSD_1Y_AnchorOutrightPrice", "OIS_EUR_ESTR_1Y"} <= labels, name


# A USD/BRL non-deliverable forward on 5m USD at 6.05, fixed at 6.1923 and settled in USD.
def fixed_ndf():
    forward = FxForward("NDF", "2025-01-06", "USD", "BRL", forward_price=6.05, fixing_date="2024-12-31",
                        settlement_currency="USD")
    return Trade(forward, "2024-11-04", notional=5e6)


@pytest.mark.parametrize("spot", [6.18, 6.40])
def test_a_fixed_ndf_pays_a_known_amount_in_its_settlement_currency(spot):
    # No BRL curve: a fixed forward needs none.
    fixings = corvane.FixingStore()
    fixings.add(MarketIndex.fx_pair("USD", "BRL"), "2024-12-31", 6.1923)
    sofr = {f"OIS_USD_SOFR_{t}": r for t, r in zip(TENORS, OIS["USD"][1])}
    ctx = corvane.PricingContext(
        QuoteStore.from_dict({"reference_date": REFERENCE,
                              "quotes": [{"identifier": k, "mid": v} for k, v in sofr.items()]}),
        CurveConfiguration.from_dict_list([{"market_index": "SOFR", "quotes": list(sofr)}]),
        fx=FxStore.from_dict([{"base": "USD", "quote": "BRL", "rate": spot}]), fixings=fixings)
    with ctx:
        results = ctx.evaluate(fixed_ndf(), ["Value", "Sensitivities"])
        amount = 5e6 * (6.1923 - 6.05) / 6.1923
        assert results.price == pytest.approx(amount * ctx.curve("SOFR").discount_factor("2025-01-06"), rel=1e-12)
    sensitivities = dict(zip(results.sensitivities["pillar"], results.sensitivities["value"]))
    assert sensitivities.get("USD/BRL", 0.0) == 0.0
    assert set(sensitivities) <= set(sofr) | {"USD/BRL"}


# ---- XVA: EUR deposits, bonds and notes valued on ESTR start at their value -------------------

def xva_config():
    def fixed(index, sigma):
        return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}
    return XvaConfig.from_dict({
        "model_configs": [fixed("SOFR", 0.01), fixed("ESTR", 0.008),
                          {"market_index": {"Collateral": ["EUR", "USD"]}, "driver": "ESTR"}],
        "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}],
        "n_paths": 2, "seed": 7, "frequency": "Quarterly"})


@pytest.mark.parametrize("names", [("deposit",), ("bond",), ("note",), ("deposit", "bond", "note")])
def test_a_eur_fixed_income_netting_set_starts_at_its_value(contexts, names):
    ctx = contexts["USD", 1.0]
    trades = [trades_in("EUR")[name] for name in names]
    value = sum(ctx.evaluate(trade).price for trade in trades)
    result = ctx.run_xva(xva_config(), [NettingSet("client", trades, CsaTerms("SOFR", "USD", 0.01, 0.4))])
    frame = result.exposures[0].to_dataframe()
    assert frame["date"][0] == REFERENCE
    assert frame["ee"][0] == pytest.approx(value, abs=1e-8 * 1e7)


@pytest.mark.parametrize("name", ["deposit", "bond", "note"])
def test_a_trade_the_fixed_income_policy_cannot_place_is_refused_by_xva_too(name):
    # Without a EUR curve in the policy the valuation refuses the trade; the exposure
    # used to start it on another curve.
    trade = Trade(FixedRateDeposit("D", "2025-01-06", "2026-01-06", 1e7, 0.03, "EUR"), REFERENCE) \
        if name == "deposit" else trades_in("EUR")[name]
    refusal = "Invalid value error: No risk-free index configured for currency EUR"
    with market("USD", fixed_income=FixedIncomeDiscountPolicy({"USD": "SOFR"})) as ctx:
        with pytest.raises(corvane.CorvaneError, match=refusal):
            ctx.evaluate(trade)
        with pytest.raises(corvane.CorvaneError) as info:
            ctx.run_xva(xva_config(), [NettingSet("client", [trade], CsaTerms("SOFR", "USD", 0.01, 0.4))])
    message = str(info.value)
    assert message.startswith(f"Netting set 'client', trade '{trade.instrument.identifier}': ") and refusal in message
