"""A Hull-White model calibrated to one swaption quote reprices the quote's own trade
(the swaption at the underlying swap's fair rate) at the quote's price: the annuity
on the curve the trade discounts on times the Bachelier price of the quoted normal
volatility. In a one-curve market (SOFR) and where projection and discounting
differ (EURIBOR6m projected, discounted on ESTR under the EUR CSA), where a target
read on the projection curve alone misses by about 0.4 bp of notional. A caplet
quote's price is its caplet's own value, accrual, forward and time to expiry on its
index's day counter, as the caplet pricer values it. A simulation calibrated to the
same quote has the same target, its diagnostics showing it, and so the same sigma.
A calibrated model's sensitivities, recalibration included, equal central
differences of a full rebuild."""
import datetime
import math

import pytest

import corvane
from corvane import EuropeanSwaption, Swap, Trade

REFERENCE = "2025-01-02"
# The quoted swaptions by expiry: the 2Y one's underlying starts on a Saturday, E not
# being adjusted.
STARTS = {"1Y": ("2026-01-02", "2031-01-02"), "2Y": ("2027-01-02", "2032-01-02")}
EXPIRY, MATURITY = STARTS["1Y"]
TENORS = ("1Y", "2Y", "3Y", "5Y", "10Y")
NOTIONAL = 1e6
VOLATILITY = 0.0040

MARKETS = {
    "USD one curve": {
        "index": "SOFR", "currency": "USD", "floating": "Annual",
        "quote": "Swaption_USD_SOFR_{}_5Y_ATM_Normal",
        "caplet": "CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Normal",
        "rates": {f"OIS_USD_SOFR_{t}": r for t, r in zip(TENORS, (0.0395, 0.037, 0.036, 0.0355, 0.036))},
        "csa": None,
    },
    "EUR two curves": {
        "index": "EURIBOR6m", "currency": "EUR", "floating": "Semiannual",
        "quote": "Swaption_EUR_EURIBOR6m_{}_5Y_Annual_Semiannual_ATM_Normal",
        "caplet": "CapletFloorlet_EUR_EURIBOR6m_6M_1Y_ATM_Straddle_Normal",
        "rates": {**{f"OIS_EUR_ESTR_{t}": r for t, r in zip(TENORS, (0.025, 0.023, 0.022, 0.0225, 0.024))},
                  **{f"Swap_EUR_EURIBOR6m_{t}": r for t, r in zip(TENORS, (0.0265, 0.0245, 0.0236, 0.0241, 0.0258))}},
        "csa": ("EUR", "ESTR"),
    },
}


CAPLET_VOLATILITY = 0.0060


def calibrated(market, source="swaption", expiry="1Y"):
    """The Hull-White model calibrated to the market's swaption of that expiry into 5Y or to
    its 1Y caplet."""
    if source == "swaption":
        settings = {"source": {"Cube": {"market_index": market["index"]}},
                    "calibration_basket": {"expiries": [expiry], "tenors": ["5Y"], "strike": "Atm"}}
    else:
        settings = {"source": {"Surface": {"market_index": market["index"]}},
                    "calibration_basket": {"expiries": ["1Y"], "strike": "Atm"}}
    return {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": settings}}}


def context(market, moved=None, model=None, simulation=None, expiry="1Y"):
    """The market's context, its quotes as `moved` gives them where it names them."""
    rates = market["rates"]
    quote = market["quote"].format(expiry)
    quotes = {**rates, quote: VOLATILITY, market["caplet"]: CAPLET_VOLATILITY, **(moved or {})}
    store = corvane.QuoteStore.from_dict(
        {"reference_date": REFERENCE, "quotes": [{"identifier": k, "mid": v} for k, v in quotes.items()]})
    indices = sorted({name.split("_")[2] for name in rates})
    curves = corvane.CurveConfiguration.from_dict_list(
        [{"market_index": i, "quotes": [q for q in rates if q.split("_")[2] == i]} for i in indices])
    cube = corvane.VolatilityCubeConfiguration.from_dict(
        {"market_index": market["index"], "volatility_type": "Normal", "extrapolation_policy": "Flat",
         "quotes": [quote]})
    surface = corvane.VolatilitySurfaceConfiguration.from_dict(
        {"market_index": market["index"], "volatility_type": "Normal", "extrapolation_policy": "Flat",
         "quotes": [market["caplet"]]})
    pricer = corvane.PricerConfiguration.from_dict({
        "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
        "models": [{"market_index": market["index"], "model": model or calibrated(market, expiry=expiry)}]})
    extra = {}
    if market["csa"]:
        extra["csa_policy"] = corvane.SingleCurveCSADiscountPolicy(*market["csa"])
    if simulation:
        # A simulation calibrates to the quotes' trades as the context's CSA discounts them.
        extra["simulations"] = [corvane.SimulationConfiguration.from_dict({
            "market_index": market["index"], "model": simulation, "n_paths": 2, "seed": 1, "horizon": "1Y",
            "frequency": "Quarterly"})]
    return corvane.PricingContext(store, curves, volatility_cubes=[cube], volatility_surfaces=[surface],
                                  pricer_configurations=[pricer], **extra)


def underlying(market, rate, start=EXPIRY, end=MATURITY):
    return Trade(Swap("U", start, end, NOTIONAL, rate, market["currency"], market["index"],
                      fixed_leg_frequency="Annual", floating_leg_frequency=market["floating"]), REFERENCE)


def swaption(market, strike, start=EXPIRY, end=MATURITY):
    return Trade(EuropeanSwaption("W", start, end, strike, NOTIONAL, market["currency"], market["index"],
                                  fixed_leg_frequency="Annual", floating_leg_frequency=market["floating"]),
                 REFERENCE)


@pytest.mark.parametrize("expiry", STARTS)
@pytest.mark.parametrize("market", MARKETS.values(), ids=MARKETS.keys())
def test_the_calibrated_model_reprices_the_quotes_trade_at_the_swaps_fair_rate(market, expiry):
    dates = STARTS[expiry]
    with context(market, expiry=expiry) as ctx:
        fair = ctx.evaluate(underlying(market, 0.03, *dates), ["FairRate"]).fair_rate
        # The annuity on the discount curve: the swap's value per unit of fixed rate.
        low = ctx.evaluate(underlying(market, fair - 0.001, *dates)).price
        high = ctx.evaluate(underlying(market, fair + 0.001, *dates)).price
        annuity = abs(high - low) / 0.002
        value = ctx.evaluate(swaption(market, fair, *dates)).price
    years = (datetime.date.fromisoformat(dates[0]) - datetime.date.fromisoformat(REFERENCE)).days / 365.0
    quoted = annuity * VOLATILITY * math.sqrt(years / (2.0 * math.pi))
    # 1e-6 bp of notional: a target on the projection curve alone misses by 0.4 bp.
    assert value == pytest.approx(quoted, abs=1e-10 * NOTIONAL)


@pytest.mark.parametrize("source", ["swaption", "caplet"])
@pytest.mark.parametrize("market", MARKETS.values(), ids=MARKETS.keys())
def test_calibrated_swaption_sensitivities_equal_a_full_rebuild(market, source):
    trade = swaption(market, 0.027)
    model = calibrated(market, source)
    with context(market, model=model) as ctx:
        reported = dict(ctx.evaluate(trade, ["Value", "Sensitivities"]).raw_sensitivities)

    def value(moved):
        with context(market, moved, model=model) as ctx:
            return ctx.evaluate(trade).price

    failures = []
    quoted = {market["quote"].format("1Y"): VOLATILITY} if source == "swaption" else {
        market["caplet"]: CAPLET_VOLATILITY}
    for label, level in {**market["rates"], **quoted}.items():
        h = 1e-5
        fd = (value({label: level + h}) - value({label: level - h})) / (2 * h)
        # Each rebuild's sigma is solved to a price tolerance that leaves up to about
        # 1e-5 of value, some 0.5 in a difference over 2e-5: far below the
        # recalibration's own share of a rate's sensitivity (tens to thousands here).
        if not reported.get(label, 0.0) == pytest.approx(fd, rel=1e-5, abs=1.0):
            failures.append(f"{label}: adjoint {reported.get(label, 0.0)!r}, bumped {fd!r}")
    assert not failures, "\n".join(failures)


def days(start, end):
    return (datetime.date.fromisoformat(end) - datetime.date.fromisoformat(start)).days


@pytest.mark.parametrize("market, end", [(MARKETS["USD one curve"], "2026-04-02"),
                                         (MARKETS["EUR two curves"], "2026-07-02")],
                         ids=MARKETS.keys())
def test_a_caplet_target_is_the_caplets_own_value_over_its_index_accrual(market, end):
    # The quote's caplet fixes in 1Y; SOFR and EURIBOR accrue and are quoted on Act/360,
    # where the model's Act/365 time would leave the target some 1.4 % low.
    start = EXPIRY
    with context(market, simulation=calibrated(market, "caplet")) as ctx:
        row = ctx.simulation(market["index"]).calibration_diagnostics().iloc[0]
        curve = ctx.curve(market["index"])
        discount_on = ctx.curve(market["csa"][1] if market["csa"] else market["index"])
        caplet = corvane.CapletFloorlet("C", start, start, end, end, float(row["effective_strike"]),
                                        market["currency"], market["index"], "Caplet")
        priced = ctx.evaluate(Trade(caplet, REFERENCE)).price
    accrual = days(start, end) / 360.0
    forward = (curve.discount_factor(start) / curve.discount_factor(end) - 1.0) / accrual
    at_the_money = CAPLET_VOLATILITY * math.sqrt(days(REFERENCE, start) / 360.0 / (2.0 * math.pi))
    assert row["forward_rate"] == pytest.approx(forward, rel=1e-12)
    assert row["market_price"] == pytest.approx(accrual * discount_on.discount_factor(end) * at_the_money, rel=1e-12)
    assert row["model_price"] == pytest.approx(row["market_price"], rel=1e-8)
    assert priced == pytest.approx(row["market_price"], rel=1e-12)


@pytest.mark.parametrize("source", ["swaption", "caplet"])
@pytest.mark.parametrize("market", MARKETS.values(), ids=MARKETS.keys())
def test_a_simulation_calibrates_to_the_pricers_target(market, source):
    with context(market, simulation=calibrated(market, source)) as ctx:
        row = ctx.simulation(market["index"]).calibration_diagnostics().iloc[0]
        fair = ctx.evaluate(underlying(market, 0.03), ["FairRate"]).fair_rate
        low = ctx.evaluate(underlying(market, fair - 0.001)).price
        high = ctx.evaluate(underlying(market, fair + 0.001)).price
    assert row["model_price"] == pytest.approx(row["market_price"], abs=1e-12)
    if source == "swaption":
        # The swap's fair rate and the annuity on the CSA's curve: on EURIBOR6m alone
        # the forward is 0.6 bp off and the annuity 0.4 % lower.
        annuity = abs(high - low) / 0.002 / NOTIONAL
        years = days(REFERENCE, EXPIRY) / 365.0
        assert row["forward_rate"] == pytest.approx(fair, abs=1e-12)
        assert row["market_price"] == pytest.approx(annuity * VOLATILITY * math.sqrt(years / (2.0 * math.pi)),
                                                    rel=1e-9)
    trade = swaption(market, 0.027)
    with context(market, model=calibrated(market, source)) as ctx:
        value = ctx.evaluate(trade).price
    fixed = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": float(row["calibrated_sigma"])}}}}
    with context(market, model=fixed) as ctx:
        at_that_sigma = ctx.evaluate(trade).price
    # One quote, one sigma: the pricer's is the simulation's.
    assert value == pytest.approx(at_that_sigma, rel=1e-9)


def basket_at(market, expiry, tenor, strike):
    """A simulation's model calibrated to the market's swaption of `expiry` into `tenor`."""
    market = {**market, "quote": market["quote"].replace("_5Y_", f"_{tenor}_")}
    settings = {"source": {"Cube": {"market_index": market["index"]}},
                "calibration_basket": {"expiries": [expiry], "tenors": [tenor], "strike": strike}}
    model = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": settings}}}
    with context(market, model=model, simulation=model, expiry=expiry) as ctx:
        # The pricer calibrates the same basket when it values a swaption.
        assert math.isfinite(ctx.evaluate(swaption(market, 0.03)).price)
        return ctx.simulation(market["index"]).calibration_diagnostics().iloc[0]


@pytest.mark.parametrize("expiry, tenor", [("1Y", "2Y"), ("1Y", "5Y"), ("1Y", "10Y"), ("2Y", "10Y")])
@pytest.mark.parametrize("market", MARKETS.values(), ids=MARKETS.keys())
def test_a_basket_struck_in_the_money_calibrates(market, expiry, tenor):
    # The model's floor is the swap's discounted intrinsic value, below the quote's
    # price: a target 1 % in the money is reached as an at-the-money one is.
    forward = float(basket_at(market, expiry, tenor, "Atm")["forward_rate"])
    row = basket_at(market, expiry, tenor, {"Absolute": forward - 0.01})
    assert row["model_price"] == pytest.approx(row["market_price"], rel=1e-8)
    assert 0.0 < row["calibrated_sigma"] < 0.05
