"""Values of the products priced as a whole against formulas written here: fixed
coupons under every compounding, bond coupons and accrued interest that accrue
linearly, FX forwards given by points, FX options on either
orientation of their pair, equity options against Black-Scholes, and the fair rate
of a cross-currency swap."""
import datetime
import math

import pytest

import corvane
from corvane import (CurveConfiguration, FixingStore, FxStore, MarketIndex, QuoteStore, Trade,
                     VolatilitySurfaceConfiguration)

REFERENCE = "2025-01-02"
SPOT = 1.10
OIS = [("1Y", 0.043), ("2Y", 0.040), ("5Y", 0.037), ("10Y", 0.036)]
EURUSD_FORWARDS = [("1Y", 1.125), ("2Y", 1.145), ("5Y", 1.20), ("10Y", 1.26)]
FX_VOLATILITY = 0.10
EQUITY_VOLATILITY = 0.25
EQUITY_SPOT = 100.0
FX_OPTIONS = [f"FxCall_EURUSD_{e}_Absolute_{k}" for e in ("6M", "2Y") for k in ("1.0", "1.3")]
EQUITY_OPTIONS = [f"EquityCall_USD_ACME_{e}_Absolute_{k}" for e in ("6M", "2Y") for k in ("80", "120")]


def quote_store(bumps=None):
    quotes = [{"identifier": f"OIS_USD_SOFR_{t}", "mid": r} for t, r in OIS]
    quotes += [{"identifier": f"FxForward_EURUSD_{t}_AnchorOutrightPrice", "mid": r} for t, r in EURUSD_FORWARDS]
    quotes += [{"identifier": q, "mid": FX_VOLATILITY} for q in FX_OPTIONS]
    quotes += [{"identifier": q, "mid": EQUITY_VOLATILITY} for q in EQUITY_OPTIONS]
    for quote in quotes:
        quote["mid"] += (bumps or {}).get(quote["identifier"], 0.0)
    return QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": quotes})


def market(spot=SPOT, fx_pair=("EUR", "USD"), equity_spot=EQUITY_SPOT, bumps=None, history=()):
    """SOFR, the EUR collateral curve from EUR/USD outright forwards, flat FX and
    equity surfaces and the equity's spot on the reference date; `bumps` moves
    quotes by identifier, `history` adds fixings (index, date, value)."""
    curves = CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [f"OIS_USD_SOFR_{t}" for t, _ in OIS]},
        {"market_index": {"Collateral": ["EUR", "USD"]},
         "quotes": [f"FxForward_EURUSD_{t}_AnchorOutrightPrice" for t, _ in EURUSD_FORWARDS]},
    ])
    base, quote = fx_pair
    rate = spot if fx_pair == ("EUR", "USD") else 1.0 / spot
    surfaces = [VolatilitySurfaceConfiguration.from_dict({"market_index": {"FxPair": {"base": "EUR", "quote": "USD"}},
                                                          "quotes": FX_OPTIONS, "extrapolation_policy": "Flat"}),
                VolatilitySurfaceConfiguration.from_dict({"market_index": {"Equity": "ACME"},
                                                          "quotes": EQUITY_OPTIONS, "extrapolation_policy": "Flat"})]
    fixings = FixingStore()
    fixings.add(MarketIndex.equity("ACME"), REFERENCE, equity_spot)
    for index, date, value in history:
        fixings.add(index, date, value)
    return corvane.PricingContext(quote_store(bumps), curves, fixings=fixings,
                                  fx=FxStore.from_dict([{"base": base, "quote": quote, "rate": rate}]),
                                  volatility_surfaces=surfaces)


@pytest.fixture(scope="module")
def ctx():
    with market() as built:
        yield built


def normal_cdf(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def black(forward, strike, volatility, time, call=True):
    d1 = (math.log(forward / strike) + 0.5 * volatility * volatility * time) / (volatility * math.sqrt(time))
    d2 = d1 - volatility * math.sqrt(time)
    if call:
        return forward * normal_cdf(d1) - strike * normal_cdf(d2)
    return strike * normal_cdf(-d2) - forward * normal_cdf(-d1)


# ---- Fixed coupons: the amount follows the coupon's own compounding -------------------

T_DEPOSIT = 181 / 360  # 2025-01-06 to 2025-07-06, Actual360


@pytest.mark.parametrize("compounding, frequency, factor", [
    ("Simple", "Annual", 1 + 0.043 * T_DEPOSIT),
    ("Compounded", "Annual", (1 + 0.043) ** T_DEPOSIT),
    ("Compounded", "Monthly", (1 + 0.043 / 12) ** (12 * T_DEPOSIT)),
    ("Continuous", "Annual", math.exp(0.043 * T_DEPOSIT)),
])
def test_a_fixed_coupon_earns_its_compound_interest(ctx, compounding, frequency, factor):
    def deposit(how, often):
        return corvane.FixedRateDeposit("D", "2025-01-06", "2025-07-06", 1e6, 0.043, "USD",
                                        compounding=how, rate_frequency=often)

    results = ctx.evaluate(Trade(deposit(compounding, frequency), REFERENCE), ["Value", "Cashflows"])
    interest = results.cashflows["amount"].iloc[-1]
    assert interest == pytest.approx(1e6 * (factor - 1), rel=1e-12)
    # The value moves by the interest's change discounted from the maturity.
    simple = ctx.evaluate(Trade(deposit("Simple", "Annual"), REFERENCE), ["Value"]).price
    discount = ctx.curve("SOFR").discount_factor("2025-07-06")
    assert results.price - simple == pytest.approx((interest - 1e6 * 0.043 * T_DEPOSIT) * discount, abs=1e-6)


# ---- Bonds: coupons and accrued interest accrue linearly, whatever the yield convention --

BOND_RATE = 0.0425
# ActualActual (ISDA) year fractions, split at the year ends they cross.
ACCRUED_FRACTION = 47 / 366 + 1 / 365  # 2024-11-15 to 2025-01-02
COUPON_FRACTIONS = {"2025-11-15": 184 / 365, "2028-05-15": 47 / 365 + 135 / 366}


def bond(compounding, frequency, structure="Bullet", rate=BOND_RATE):
    return corvane.FixedRateBond("UST", "2024-11-15", "2030-11-15", 100.0, rate, "USD", "SOFR",
                                 day_counter="ActualActual", compounding=compounding, rate_frequency=frequency,
                                 payment_frequency="Semiannual", payment_structure=structure)


def at_clean_price(product, clean=98.75):
    return Trade(product, REFERENCE, pricing_anchor=corvane.BondPricingAnchor.clean_price(clean))


@pytest.mark.parametrize("compounding, frequency", [
    ("Simple", "Semiannual"), ("Compounded", "Semiannual"), ("Compounded", "Annual"), ("Continuous", "Annual"),
    ("SimpleThenCompounded", "Quarterly"), ("CompoundedThenSimple", "Annual"),
])
def test_bond_coupons_and_accrued_interest_accrue_linearly(ctx, compounding, frequency):
    results = ctx.evaluate(at_clean_price(bond(compounding, frequency)), ["Value", "Cashflows"])
    assert results.price - 98.75 == pytest.approx(100 * BOND_RATE * ACCRUED_FRACTION, abs=1e-12)
    coupons = results.cashflows[results.cashflows["type"] == "FixedRateCoupon"]
    for date, fraction in COUPON_FRACTIONS.items():
        (amount,) = coupons[coupons["payment_date"].astype(str) == date]["amount"]
        assert amount == pytest.approx(100 * BOND_RATE * fraction, rel=1e-12)


@pytest.mark.parametrize("compounding, frequency", [("Compounded", "Annual"), ("Simple", "Annual"),
                                                    ("Continuous", "Annual")])
def test_a_zero_bond_yields_under_the_rate_definition_it_was_given(ctx, compounding, frequency):
    requests = ["Value", "YieldToMaturity", "ModifiedDuration"]
    zero = ctx.evaluate(at_clean_price(bond(compounding, frequency, "Zero"), 81.0), requests)
    bullet = ctx.evaluate(at_clean_price(bond(compounding, frequency, "Bullet", 0.0), 81.0), requests)
    assert zero.yield_to_maturity == pytest.approx(bullet.yield_to_maturity, rel=1e-12)
    assert zero.modified_duration == pytest.approx(bullet.modified_duration, rel=1e-12)


COMPOUNDINGS = [("Simple", "Annual"), ("Compounded", "Annual"), ("Compounded", "Monthly"), ("Continuous", "Annual"),
                ("SimpleThenCompounded", "Semiannual"), ("CompoundedThenSimple", "Annual")]


@pytest.mark.parametrize("compounding, frequency", COMPOUNDINGS)
@pytest.mark.parametrize("maturity, anchor", [
    ("2060-01-06", corvane.BondPricingAnchor.z_spread(0.0)),
    ("2080-01-06", corvane.BondPricingAnchor.z_spread(0.0)),
    ("2100-01-06", corvane.BondPricingAnchor.z_spread(0.0)),
    ("2035-01-06", corvane.BondPricingAnchor.clean_price(500.0)),
    ("2035-01-06", corvane.BondPricingAnchor.clean_price(2.5)),
    ("2100-01-06", corvane.BondPricingAnchor.clean_price(1000.0)),
])
def test_long_bonds_and_bonds_far_from_par_have_a_yield_and_a_duration(ctx, compounding, frequency, maturity, anchor):
    # Their yields lie near the edge of those at which every factor is positive
    # (above -1/75 for a simple yield over 75 years) or far above par's. The bond
    # starts after the reference date: its price is clean. A price 1e-6 higher
    # moves the yield by -1e-6 over the duration.
    product = corvane.FixedRateBond("B", "2025-01-06", maturity, 100.0, 0.05, "USD", "SOFR",
                                    compounding=compounding, rate_frequency=frequency)
    requests = ["Value", "YieldToMaturity", "ModifiedDuration"]
    results = ctx.evaluate(Trade(product, REFERENCE, pricing_anchor=anchor), requests)
    higher = ctx.evaluate(at_clean_price(product, results.price * (1 + 1e-6)), requests)
    assert results.modified_duration > 0.0
    assert (higher.yield_to_maturity - results.yield_to_maturity) * results.modified_duration == \
        pytest.approx(-1e-6, rel=1e-3)


# ---- FX forwards ----------------------------------------------------------------------

@pytest.mark.parametrize("points", [0.0148, 0.0, 0.05])
@pytest.mark.parametrize("side, sign", [("LongReceive", 1.0), ("PayShort", -1.0)])
def test_a_forward_given_by_points_is_valued_against_spot_plus_points(ctx, points, side, sign):
    by_points = corvane.FxForward("F", "2026-01-05", "EUR", "USD", forward_points=points)
    results = ctx.evaluate(Trade(by_points, REFERENCE, side, notional=1e6), ["Value", "FairRate"])
    outright = corvane.FxForward("F", "2026-01-05", "EUR", "USD", forward_price=SPOT + points)
    assert results.price == pytest.approx(
        ctx.evaluate(Trade(outright, REFERENCE, side, notional=1e6)).price, rel=1e-12, abs=1e-8)
    discount = ctx.curve("SOFR").discount_factor("2026-01-05")
    assert results.price == pytest.approx(sign * 1e6 * (results.fair_rate - (SPOT + points)) * discount, rel=1e-12)


def test_an_outright_price_wins_over_points_given_beside_it(ctx):
    both = corvane.FxForward("F", "2026-01-05", "EUR", "USD", forward_price=1.12, forward_points=0.05)
    price_only = corvane.FxForward("F", "2026-01-05", "EUR", "USD", forward_price=1.12)
    assert ctx.evaluate(Trade(both, REFERENCE, notional=1e6)).price == \
        ctx.evaluate(Trade(price_only, REFERENCE, notional=1e6)).price


@pytest.mark.parametrize("points, contract", [(-5.0, "-3.9"), (-SPOT, "0"), (-1.35, "-0.25")])
@pytest.mark.parametrize("requests", [["Value"], ["Value", "Sensitivities"], ["Cashflows"]])
def test_points_that_make_the_contract_rate_not_positive_are_refused_naming_the_trade(ctx, points, contract,
                                                                                     requests):
    # Spot plus the points is known only once the spot is: the valuation refuses it.
    by_points = corvane.FxForward("F", "2026-01-05", "EUR", "USD", forward_points=points)
    with pytest.raises(corvane.CorvaneError, match=f"FxForward 'F' has a contract rate of {contract} "
                                                   r"\(spot 1.1 plus forward_points "):
        ctx.evaluate(Trade(by_points, REFERENCE, notional=1e6), requests)


# ---- FX options -----------------------------------------------------------------------

def test_an_option_on_the_inverse_pair_reads_the_surface_of_the_pair(ctx):
    eur_call = Trade(corvane.FxOption("O", "2026-01-05", 1.15, "Call", "EUR", "USD"), REFERENCE, notional=1e6)
    usd_put = Trade(corvane.FxOption("O", "2026-01-05", 1 / 1.15, "Put", "USD", "EUR"), REFERENCE,
                    notional=1.15e6)
    # The same contract seen from either side, both valued in the context's USD.
    assert ctx.evaluate(usd_put).price == pytest.approx(ctx.evaluate(eur_call).price, rel=1e-10)


@pytest.mark.parametrize("trade_date", ["2024-07-01", "2024-12-02", REFERENCE])
def test_option_values_do_not_change_with_the_trade_date(ctx, trade_date):
    def value(option, when):
        return ctx.evaluate(Trade(option, when, notional=1e6)).price

    fx_option = corvane.FxOption("O", "2026-01-05", 1.15, "Call", "EUR", "USD")
    equity_option = corvane.EquityOption("E", MarketIndex.equity("ACME"), "2026-01-05", 105.0, "Put")
    assert value(fx_option, trade_date) == value(fx_option, REFERENCE)
    assert value(equity_option, trade_date) == value(equity_option, REFERENCE)


# ---- Equity options -------------------------------------------------------------------

@pytest.mark.parametrize("strike, option_type", [(90.0, "Call"), (100.0, "Call"), (115.0, "Put")])
def test_an_equity_option_is_worth_its_black_scholes_value(ctx, strike, option_type):
    expiry = "2026-01-05"
    option = corvane.EquityOption("E", MarketIndex.equity("ACME"), expiry, strike, option_type)
    long = ctx.evaluate(Trade(option, REFERENCE, notional=10.0), ["Value", "Sensitivities"])
    short = ctx.evaluate(Trade(option, REFERENCE, "PayShort", notional=10.0))
    # No dividend curve: the forward is the spot grown at the discount rate.
    discount = ctx.curve("SOFR").discount_factor(expiry)
    time = 368 / 360  # Actual360 from the evaluation date
    expected = 10.0 * discount * black(EQUITY_SPOT / discount, strike, EQUITY_VOLATILITY, time,
                                       option_type == "Call")
    assert long.price == pytest.approx(expected, rel=1e-10)
    assert short.price == -long.price


def test_equity_option_sensitivities_match_bumped_rebuilds(ctx):
    option = Trade(corvane.EquityOption("E", MarketIndex.equity("ACME"), "2026-01-05", 95.0, "Put"), REFERENCE,
                   "PayShort", notional=10.0)
    sensitivities = dict(ctx.evaluate(option, ["Sensitivities"]).raw_sensitivities)
    assert set(sensitivities) >= {"EQ:ACME", "OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y", *EQUITY_OPTIONS}
    bump = 1e-5
    for label, value in sensitivities.items():
        if label == "EQ:ACME":
            up, down = market(equity_spot=EQUITY_SPOT + bump), market(equity_spot=EQUITY_SPOT - bump)
        else:
            up, down = market(bumps={label: bump}), market(bumps={label: -bump})
        with up, down:
            difference = (up.evaluate(option).price - down.evaluate(option).price) / (2 * bump)
        assert value == pytest.approx(difference, rel=1e-6, abs=1e-6), label


# ---- Cross-currency swaps -------------------------------------------------------------

def xccy(rate):
    """EUR fixed against USD SOFR, with the notionals exchanged at both ends."""
    return corvane.FixFloatCrossCurrencySwap("X", "2025-01-06", "2030-01-06", 1e6 / SPOT, 1e6, rate, "EUR", "USD",
                                             "SOFR")


def test_a_cross_currency_swap_at_its_fair_rate_is_worth_nothing(ctx):
    fair = ctx.evaluate(Trade(xccy(0.03), REFERENCE), ["FairRate"]).fair_rate
    assert ctx.evaluate(Trade(xccy(fair), REFERENCE)).price == pytest.approx(0.0, abs=1e-6)
    # The fair rate does not depend on the rate the swap was struck at.
    assert ctx.evaluate(Trade(xccy(0.05), REFERENCE, "PayShort"), ["FairRate"]).fair_rate == \
        pytest.approx(fair, abs=1e-13)


def test_a_float_float_swap_has_no_fixed_coupons_to_solve_for(ctx):
    swap = corvane.CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 1e6, 1e6, "USD", "USD", "SOFR", "SOFR")
    with pytest.raises(corvane.CorvaneError,
                       match=r"^valuing trade X, request FairRate: Invalid value error: Cannot compute par rate: "
                             r"annuity is zero \(no fixed coupons found\)$"):
        ctx.evaluate(Trade(swap, REFERENCE), ["FairRate"])


# ---- Caps, floors, caplets ------------------------------------------------------------

CAPLET_VOLATILITY = {"Black": 0.20, "Normal": 0.01}


def caplet_quotes(volatility_type):
    return [f"CapletFloorlet_USD_SOFR_3M_{e}_Absolute_{k}_Straddle_{volatility_type}"
            for e in ("3M", "1Y", "3Y") for k in ("0.01", "0.06")]


def cap_market(volatility_type, bumps=None, fixings=None):
    """SOFR, a flat caplet surface of the given type and SOFR fixings {date: rate}."""
    quotes = [{"identifier": f"OIS_USD_SOFR_{t}", "mid": r} for t, r in OIS]
    quotes += [{"identifier": q, "mid": CAPLET_VOLATILITY[volatility_type]} for q in caplet_quotes(volatility_type)]
    for quote in quotes:
        quote["mid"] += (bumps or {}).get(quote["identifier"], 0.0)
    surface = VolatilitySurfaceConfiguration.from_dict({"market_index": "SOFR", "volatility_type": volatility_type,
                                                       "quotes": caplet_quotes(volatility_type),
                                                       "extrapolation_policy": "Flat"})
    curves = CurveConfiguration.from_dict_list([{"market_index": "SOFR",
                                                 "quotes": [f"OIS_USD_SOFR_{t}" for t, _ in OIS]}])
    store = FixingStore()
    for date, rate in (fixings or {}).items():
        store.add("SOFR", date, rate)
    return corvane.PricingContext(QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": quotes}), curves,
                                  volatility_surfaces=[surface], fixings=store)


@pytest.fixture(scope="module", params=["Black", "Normal"])
def cap_ctx(request):
    with cap_market(request.param) as built:
        yield request.param, built


def bachelier(forward, strike, volatility, time, call=True):
    s = volatility * math.sqrt(time)
    d = (forward - strike) / s
    w = 1.0 if call else -1.0
    return w * (forward - strike) * normal_cdf(w * d) + s * math.exp(-0.5 * d * d) / math.sqrt(2.0 * math.pi)


def day_count(start, end):
    return (datetime.date.fromisoformat(end) - datetime.date.fromisoformat(start)).days


def caplet_by_formula(ctx, volatility_type, start, end, strike, call=True, fixing=None):
    """The caplet on 1 of notional from the curve's discount factors: the simple
    forward over the accrual in Actual360, the time from the reference date to the
    fixing (the period's start unless given), discounted from the payment date."""
    curve = ctx.curve("SOFR")
    accrual = day_count(start, end) / 360
    forward = (curve.discount_factor(start) / curve.discount_factor(end) - 1) / accrual
    time = day_count(REFERENCE, fixing or start) / 360
    formula = black if volatility_type == "Black" else bachelier
    return accrual * curve.discount_factor(end) * formula(forward, strike, CAPLET_VOLATILITY[volatility_type], time,
                                                           call)


@pytest.mark.parametrize("strike", [0.02, 0.037, 0.05])
@pytest.mark.parametrize("payoff", ["Caplet", "Floorlet"])
def test_a_caplet_is_worth_the_formula_of_its_surface_type(cap_ctx, strike, payoff):
    volatility_type, ctx = cap_ctx
    caplet = corvane.CapletFloorlet("C", "2026-01-07", "2026-01-07", "2026-04-07", "2026-04-07", strike, "USD",
                                    "SOFR", payoff)
    long = ctx.evaluate(Trade(caplet, REFERENCE, notional=1e6)).price
    expected = 1e6 * caplet_by_formula(ctx, volatility_type, "2026-01-07", "2026-04-07", strike, payoff == "Caplet")
    assert long == pytest.approx(expected, rel=1e-10)
    assert ctx.evaluate(Trade(caplet, REFERENCE, "PayShort", notional=1e6)).price == -long


CAP_DATES = ["2025-04-07", "2025-07-07", "2025-10-07", "2026-01-07", "2026-04-07", "2026-07-07", "2026-10-07",
             "2027-01-07", "2027-04-07"]


@pytest.mark.parametrize("cap_type", ["Cap", "Floor"])
def test_a_cap_is_worth_the_sum_of_its_caplets_whenever_it_was_traded(cap_ctx, cap_type):
    volatility_type, ctx = cap_ctx
    cap = corvane.CapFloor("CAP", CAP_DATES[0], CAP_DATES[-1], 0.04, 1e6, "USD", "SOFR", cap_type)
    expected = 1e6 * sum(caplet_by_formula(ctx, volatility_type, start, end, 0.04, cap_type == "Cap")
                         for start, end in zip(CAP_DATES, CAP_DATES[1:]))
    for trade_date in ["2024-07-01", REFERENCE]:
        assert ctx.evaluate(Trade(cap, trade_date)).price == pytest.approx(expected, rel=1e-10)
        assert ctx.evaluate(Trade(cap, trade_date, "PayShort")).price == pytest.approx(-expected, rel=1e-10)


@pytest.mark.parametrize("volatility_type", ["Black", "Normal"])
def test_a_seasoned_cap_pays_its_fixed_caplet_and_options_on_the_rest(volatility_type):
    dates = ["2024-07-07", "2024-10-07", "2025-01-07", *CAP_DATES[:5]]
    cap = Trade(corvane.CapFloor("CAP", dates[0], dates[-1], 0.04, 1e6, "USD", "SOFR", "Cap"), "2024-07-01")
    with cap_market(volatility_type, fixings={"2024-10-07": 0.047}) as ctx:
        options = sum(caplet_by_formula(ctx, volatility_type, start, end, 0.04)
                      for start, end in zip(dates[2:], dates[3:]))
        fixed = day_count("2024-10-07", "2025-01-07") / 360 * (0.047 - 0.04) * ctx.curve("SOFR").discount_factor(
            "2025-01-07")
        assert ctx.evaluate(cap).price == pytest.approx(1e6 * (fixed + options), rel=1e-10)


@pytest.mark.parametrize("volatility_type", ["Black", "Normal"])
def test_cap_sensitivities_match_bumped_rebuilds(volatility_type):
    cap = Trade(corvane.CapFloor("CAP", CAP_DATES[0], CAP_DATES[-1], 0.035, 1e6, "USD", "SOFR", "Floor"),
                REFERENCE, "PayShort")
    with cap_market(volatility_type) as built:
        sensitivities = dict(built.evaluate(cap, ["Sensitivities"]).raw_sensitivities)
    assert set(sensitivities) >= {"OIS_USD_SOFR_1Y", *caplet_quotes(volatility_type)}
    bump = 1e-6
    for label, value in sensitivities.items():
        with cap_market(volatility_type, {label: bump}) as up, cap_market(volatility_type, {label: -bump}) as down:
            difference = (up.evaluate(cap).price - down.evaluate(cap).price) / (2 * bump)
        assert value == pytest.approx(difference, rel=1e-5, abs=1e-3), label
