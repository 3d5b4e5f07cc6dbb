"""Where an exposure profile starts and how it runs on: for every trade class a netting
set accepts, fresh and seasoned, on both sides, in the CSA currency and in others, the
expected exposure at the reference date is the trade's value, and its expectation at a
later date, discounted to today, is today's value of the flows still to come."""
import math

import numpy as np
import pytest

import corvane
import market_data
from corvane import (BasisSwap, BondPricingAnchor, CrossCurrencySwap, CsaTerms, CurveConfiguration,
                     FixedIncomeDiscountPolicy,
                     FixedRateBond, FixedRateDeposit, FixFloatCrossCurrencySwap, FloatingRateNote, FxStore,
                     MarketIndex, NettingSet, PricingContext, QuoteStore, Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
SPOTS = {"EUR": 1.10, "GBP": 1.27}
CURVE_QUOTES = {
    "SOFR": [f"OIS_USD_SOFR_{t}" for t in ("1Y", "2Y", "3Y", "5Y", "10Y")],
    "TermSOFR3m": [f"Swap_USD_TermSOFR3m_{t}" for t in ("1Y", "2Y", "3Y", "5Y", "10Y")],
    "ESTR": [f"OIS_EUR_ESTR_{t}" for t in ("1Y", "2Y", "3Y", "5Y", "10Y")],
    "SONIA": [f"OIS_GBP_SONIA_{t}" for t in ("1Y", "2Y", "3Y", "5Y", "10Y")],
    "EUR": [f"FxForward_EURUSD_{t}_AnchorOutrightPrice" for t in ("1Y", "2Y", "3Y", "5Y", "10Y")],
    "GBP": [f"FxForward_GBPUSD_{t}_AnchorOutrightPrice" for t in ("1Y", "2Y", "3Y", "5Y", "10Y")],
}
MIDS = {
    "SOFR": [0.0395, 0.037, 0.036, 0.0355, 0.036],
    "TermSOFR3m": [0.040, 0.0396, 0.0392, 0.0388, 0.038],
    "ESTR": [0.025, 0.023, 0.022, 0.0225, 0.024],
    "SONIA": [0.045, 0.042, 0.040, 0.039, 0.039],
    "EUR": [1.115, 1.13, 1.145, 1.17, 1.22],
    "GBP": [1.265, 1.26, 1.256, 1.25, 1.24],
}
# The collateral curves interpolate otherwise than the others: the simulation must
# read every curve as the pricers do.
INTERPOLATORS = {"EUR": "Linear", "GBP": "CubicSpline"}


def curve_index(name):
    return {"Collateral": [name, "USD"]} if name in SPOTS else name


def market(fixed_income=None, moved=None, shift=0.0):
    """The context, with a fixed-income policy when given and the quote `moved` shifted."""
    quotes = [{"identifier": q, "mid": m + (shift if q == moved else 0.0)}
              for name in CURVE_QUOTES for q, m in zip(CURVE_QUOTES[name], MIDS[name])]
    curves = CurveConfiguration.from_dict_list([
        {"market_index": curve_index(name), "quotes": CURVE_QUOTES[name],
         "interpolator": INTERPOLATORS.get(name, "LogLinear")} for name in CURVE_QUOTES])
    fx = FxStore.from_dict([{"base": c, "quote": "USD", "rate": r} for c, r in SPOTS.items()])
    policy = {} if fixed_income is None else {"fixed_income_policy": FixedIncomeDiscountPolicy(fixed_income)}
    return PricingContext(QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": quotes}), curves, fx=fx,
                          **policy)


def fixed_model(index, sigma):
    return {"market_index": index, "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}


def config(n_paths, seed=7):
    return XvaConfig.from_dict({
        "model_configs": [fixed_model("SOFR", 0.01), {"market_index": "TermSOFR3m", "driver": "SOFR"},
                          fixed_model("ESTR", 0.008), fixed_model("SONIA", 0.009),
                          {"market_index": curve_index("EUR"), "driver": "ESTR"},
                          {"market_index": curve_index("GBP"), "driver": "SONIA"}],
        "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}, {"foreign_currency": "GBP", "fx_vol": 0.09}],
        "n_paths": n_paths, "seed": seed, "frequency": "Quarterly"})


CSA = CsaTerms("SOFR", "USD", 0.01, 0.4)

# (name, instrument, notional): every class a netting set accepts, fresh (starting in
# two days), in the CSA currency and in others.
INSTRUMENTS = [
    ("sofr swap", lambda: Swap("S", "2025-01-06", "2030-01-06", 10e6, 0.036, "USD", "SOFR"), 10e6),
    ("term swap", lambda: Swap("T", "2025-01-06", "2030-01-06", 10e6, 0.039, "USD", "TermSOFR3m"), 10e6),
    ("estr swap", lambda: Swap("E", "2025-01-06", "2029-01-06", 10e6, 0.02, "EUR", "ESTR"), 11e6),
    ("basis swap", lambda: BasisSwap("B", "2025-01-06", "2030-01-06", 10e6, "USD", "SOFR", "TermSOFR3m"), 10e6),
    ("usd deposit", lambda: FixedRateDeposit("D", "2025-01-06", "2025-04-06", 25e6, 0.045, "USD"), 25e6),
    ("note", lambda: FloatingRateNote("N", "2025-01-06", "2028-01-06", 20e6, 0.001, "USD", "TermSOFR3m"), 20e6),
    ("bond", lambda: FixedRateBond("FB", "2025-01-06", "2028-01-06", 10e6, 0.04, "USD"), 10e6),
    ("bond at a spread", lambda: FixedRateBond("FZ", "2025-01-06", "2028-01-06", 10e6, 0.04, "USD"), 10e6),
    ("bond at a clean price", lambda: FixedRateBond("FC", "2025-01-06", "2030-01-06", 10e6, 0.035, "USD"), 10e6),
    ("seasoned bond at a dirty price", lambda: FixedRateBond("FD", "2023-07-06", "2029-07-06", 10e6, 0.05, "USD"),
     10e6),
    ("eur/usd xccy", lambda: CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 115.5e6, 100e6, "USD", "EUR", "SOFR",
                                               "ESTR"), 115.5e6),
    ("gbp/usd xccy", lambda: CrossCurrencySwap("G", "2025-01-06", "2028-01-06", 127e6, 100e6, "USD", "GBP", "SOFR",
                                               "SONIA"), 127e6),
    ("eur fix/float xccy", lambda: FixFloatCrossCurrencySwap("F", "2025-01-06", "2028-01-06", 100e6, 110e6, 0.025,
                                                             "EUR", "USD", "SOFR"), 110e6),
    ("gbp fix/float xccy", lambda: FixFloatCrossCurrencySwap("FG", "2025-01-06", "2028-01-06", 100e6, 127e6, 0.04,
                                                             "GBP", "USD", "SOFR"), 127e6),
]


# What each bond is held at: its valuation discounts at the curve plus the spread
# the anchor gives, and so must its claims.
ANCHORS = {"FB": BondPricingAnchor.z_spread(0.0), "FZ": BondPricingAnchor.z_spread(0.015),
           "FC": BondPricingAnchor.clean_price(96.0), "FD": BondPricingAnchor.dirty_price(103.4)}


def trade(instrument, side):
    made = Trade(instrument, REFERENCE, side)
    return made.with_pricing_anchor(ANCHORS[instrument.identifier]) if isinstance(instrument, FixedRateBond) else made


@pytest.fixture(scope="module")
def ctx():
    with market() as built:
        yield built


@pytest.mark.parametrize("side", ["LongReceive", "PayShort"])
@pytest.mark.parametrize("name, instrument, notional", INSTRUMENTS, ids=[row[0] for row in INSTRUMENTS])
def test_exposure_at_the_reference_date_is_the_value(ctx, name, instrument, notional, side):
    held = trade(instrument(), side)
    value = ctx.evaluate(held).price
    result = ctx.run_xva(config(2), [NettingSet("client", [held], CSA)])
    frame = result.exposures[0].to_dataframe()
    assert frame["date"][0] == REFERENCE
    assert frame["ee"][0] == pytest.approx(value, abs=1e-8 * notional)


def test_a_netting_set_starts_at_the_sum_of_its_values(ctx):
    held = [trade(instrument(), side) for (_, instrument, _), side in
            zip(INSTRUMENTS, ["LongReceive", "PayShort"] * len(INSTRUMENTS))]
    total = sum(ctx.evaluate(t).price for t in held)
    result = ctx.run_xva(config(2), [NettingSet("book", held, CSA)])
    assert result.exposures[0].to_dataframe()["ee"][0] == pytest.approx(total, abs=1e-8 * 115.5e6)


# ---- later dates: the expected exposure discounted to today -----------------------------

def spread_discount(ctx, held):
    """A bond's discount at its spread from one date to another (its valuation's
    z-spread over the year fractions of the discount curve's day counter); 1 for the
    other trades."""
    if not isinstance(held.instrument, FixedRateBond):
        return lambda start, end: 1.0
    z = ctx.evaluate(held, ["ZSpread"]).z_spread
    day_counter = next(c for c in ctx.curves() if str(c.market_index) == "SOFR").day_counter
    return lambda start, end: math.exp(-z * day_counter.year_fraction(start, end))


def present_values(ctx, held):
    """(payment date, today's value in USD at a zero spread) of each flow of a trade,
    from its cashflow table, the curves and the spots, and the trade's spread
    discount; the side of each leg is the one that gives the trade its value."""
    curves = {str(c.market_index): c for c in ctx.curves()}
    table = ctx.evaluate(held, ["Cashflows"]).cashflows
    spread = spread_discount(ctx, held)
    if isinstance(held.instrument, FixedRateBond):
        table = table[table["type"] != "Disbursement"]
    rows = []
    for row in table.itertuples():
        currency = str(row.currency)
        curve = curves["SOFR"] if currency == "USD" else curves[f"COLL:{currency}/USD"]
        sign = -1.0 if row.type == "Disbursement" else 1.0
        date = str(row.payment_date)[:10]
        if date <= REFERENCE:
            continue  # paid: no part of today's value
        rows.append((date, row.leg_index, sign * row.amount * curve.discount_factor(date) * SPOTS.get(currency, 1.0)))
    value = ctx.evaluate(held).price
    legs = sorted({leg for _, leg, _ in rows})
    for signs in ([1.0, -1.0], [-1.0, 1.0], [1.0], [-1.0]):
        if len(signs) != len(legs):
            continue
        by_leg = dict(zip(legs, signs))
        flows = [(date, by_leg[leg] * pv) for date, leg, pv in rows]
        if math.isclose(sum(pv * spread(REFERENCE, date) for date, pv in flows), value, rel_tol=1e-9, abs_tol=1e-4):
            return flows, spread
    raise AssertionError(f"no side of the legs gives the value {value}")


def discounted_exposures(ctx, held, configure, runs_of=8):
    """Per trade, the flows' present values and EE(t) P(0, t) over `runs_of` runs of
    different seeds, each netting set holding one trade."""
    sets = [NettingSet(name, [t], CSA) for name, t in held.items()]
    sofr = next(c for c in ctx.curves() if str(c.market_index) == "SOFR")
    runs = []
    for seed in range(runs_of):
        result = ctx.run_xva(configure(seed), sets)
        runs.append({p.netting_set: p.to_dataframe() for p in result.exposures})
    discounted = {}
    for name in held:
        frames = [run[name] for run in runs]
        dates = list(frames[0]["date"])
        factors = np.array([sofr.discount_factor(d) for d in dates])
        discounted[name] = (dates, np.array([f["ee"].to_numpy() * factors for f in frames]))
    return {name: (*present_values(ctx, t), *discounted[name]) for name, t in held.items()}


@pytest.fixture(scope="module")
def later_dates(ctx):
    held = {name: trade(instrument(), "LongReceive") for name, instrument, _ in INSTRUMENTS}
    # Sixteen runs: the standard error of their mean is itself estimated well enough
    # for a four-error bound over every date of every class.
    return discounted_exposures(ctx, held, lambda seed: config(1024, seed), runs_of=16)


def check_flows_to_come(flows, spread, dates, samples, notional):
    mean = samples.mean(axis=0)
    error = samples.std(axis=0, ddof=1) / math.sqrt(len(samples))
    for j, date in enumerate(dates):
        # A bond's flows to come are discounted at its spread from the date on.
        to_come = sum(pv * spread(date, paid) for paid, pv in flows if paid > date)
        # Four standard errors of the runs' mean, and room for the round-off of
        # exposures that end at zero.
        assert abs(mean[j] - to_come) <= 4.0 * error[j] + 1e-8 * notional, (date, mean[j], to_come)


@pytest.mark.parametrize("name, notional", [(row[0], row[2]) for row in INSTRUMENTS])
def test_discounted_expected_exposure_is_the_value_of_the_flows_to_come(later_dates, name, notional):
    check_flows_to_come(*later_dates[name], notional)


# ---- foreign fixed income valued on its own curve ---------------------------------------------

# GBP trades valued on SONIA in a USD-CSA set, which discounts GBP flows on
# Collateral(GBP, USD): a deposit starting in a year and a bond at a z-spread.
SONIA_VALUED = {"USD": "SOFR", "GBP": "SONIA", "EUR": "ESTR"}
ON_SONIA = [
    ("forward-starting gbp deposit",
     lambda: Trade(FixedRateDeposit("GD", "2026-01-02", "2027-01-02", 10e6, 0.042, "GBP"), REFERENCE, "LongReceive")),
    ("gbp bond at a z-spread",
     lambda: Trade(FixedRateBond("GB", "2025-01-06", "2028-01-06", 10e6, 0.04, "GBP"), REFERENCE,
                   "LongReceive").with_pricing_anchor(BondPricingAnchor.z_spread(0.004))),
]


@pytest.fixture(scope="module")
def on_sonia():
    """Per trade: (today's value of each flow, its spread discount, the dates, the
    samples of P(0, t) EE(t) R(t) over sixteen seeds), R(t) = P_SONIA(0, t) /
    P_C(0, t) the trade's basis ratio."""
    held = {name: make() for name, make in ON_SONIA}
    with market(SONIA_VALUED) as built:
        flows = {name: present_values_on(built, t) for name, t in held.items()}
        sonia, netted = built.curve("SONIA"), built.curve({"Collateral": ["GBP", "USD"]})
        sofr = built.curve("SOFR")
        runs = [{p.netting_set: p.to_dataframe()["ee"].to_numpy() for p in
                 built.run_xva(config(4096, seed), [NettingSet(name, [t], CSA) for name, t in held.items()]).exposures}
                for seed in range(16)]
        dates = {p.netting_set: list(p.to_dataframe()["date"]) for p in
                 built.run_xva(config(2), [NettingSet(name, [t], CSA) for name, t in held.items()]).exposures}
        checked = {}
        for name in held:
            factors = np.array([sofr.discount_factor(d) * sonia.discount_factor(d) / netted.discount_factor(d)
                                for d in dates[name]])
            checked[name] = (*flows[name], dates[name], np.array([run[name] * factors for run in runs]))
    return checked


def present_values_on(ctx, held):
    """(payment date, today's value in USD) of each flow to come of a GBP trade on
    SONIA at a zero spread, and its spread discount."""
    sonia = ctx.curve("SONIA")
    table = ctx.evaluate(held, ["Cashflows"]).cashflows
    if isinstance(held.instrument, FixedRateBond):
        table = table[table["type"] != "Disbursement"]
    flows = [(str(row.payment_date)[:10],
              (-1.0 if row.type == "Disbursement" else 1.0) * row.amount * sonia.discount_factor(
                  str(row.payment_date)[:10]) * SPOTS["GBP"])
             for row in table.itertuples() if str(row.payment_date)[:10] > REFERENCE]
    spread = spread_discount(ctx, held)
    assert sum(pv * spread(REFERENCE, date) for date, pv in flows) == pytest.approx(ctx.evaluate(held).price,
                                                                                     rel=1e-9)
    return flows, spread


# P(0, t) EE(t) R(t) is today's value of the flows still to come, for any shape of
# the basis from SONIA to the collateral curve, within three standard errors.
@pytest.mark.parametrize("name", [row[0] for row in ON_SONIA])
def test_a_foreign_claim_carries_the_forward_basis(on_sonia, name):
    flows, spread, dates, samples = on_sonia[name]
    mean = samples.mean(axis=0)
    error = samples.std(axis=0, ddof=1) / math.sqrt(len(samples))
    for j, date in enumerate(dates):
        to_come = sum(pv * spread(date, paid) for paid, pv in flows if paid > date)
        assert abs(mean[j] - to_come) <= 3.0 * error[j] + 1e-8 * 12.7e6, (date, mean[j], to_come, error[j])


# The CVA + FVA of such a set moves with SONIA and with the GBP forwards as a
# same-seed rerun on a context rebuilt with the quote moved.
@pytest.mark.parametrize("quote", ["OIS_GBP_SONIA_2Y", "FxForward_GBPUSD_2Y_AnchorOutrightPrice"])
@pytest.mark.parametrize("name", [row[0] for row in ON_SONIA])
def test_a_foreign_claims_basis_sensitivity_is_a_same_seed_bump(name, quote):
    held = dict(ON_SONIA)[name]()
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.004)

    def run(shift):
        with market(SONIA_VALUED, quote, shift) as built:
            return built.run_xva(config(256), [NettingSet("client", [held], csa)])

    h = 1e-6
    up, down = (sum(run(sign * h).xva_values["value"]) for sign in (1.0, -1.0))
    result = run(0.0)
    rows = dict(zip(result.sensitivities["parameter"], result.sensitivities["value"]))
    assert rows[quote] == pytest.approx((up - down) / (2.0 * h), rel=1e-3, abs=1e-2)


# ---- seasoned trades: past flows never count, past fixings come from the store -------------

def seasoned_fixings():
    """SOFR and TermSOFR3m fixings on every SOFR business day before the reference date,
    varying from day to day so that a fixing read on the wrong day shows."""
    calendar = corvane.Calendar("UnitedStates(Sofr)")
    store = corvane.FixingStore()
    day = np.datetime64("2023-09-01")
    while day < np.datetime64(REFERENCE):
        text = str(day)
        if calendar.is_business_day(text):
            k = int((day - np.datetime64("2023-09-01")) / np.timedelta64(1, "D"))
            store.add("SOFR", text, 0.045 + 0.002 * math.sin(k / 40.0))
            store.add("TermSOFR3m", text, 0.044 + 0.002 * math.cos(k / 50.0))
        day += np.timedelta64(1, "D")
    return store


SEASONED = [
    ("running overnight coupon", lambda: Swap("SO", "2024-10-07", "2029-10-07", 1e7, 0.036, "USD", "SOFR")),
    ("running term coupon", lambda: Swap("ST", "2024-11-06", "2029-11-06", 1e7, 0.039, "USD", "TermSOFR3m")),
    ("term coupon starting on a Saturday", lambda: Swap("SS", "2024-11-02", "2029-11-02", 1e7, 0.039, "USD",
                                                        "TermSOFR3m")),
    ("note", lambda: FloatingRateNote("SN", "2024-11-06", "2027-11-06", 1e7, 0.001, "USD", "TermSOFR3m")),
    ("basis swap", lambda: BasisSwap("SB", "2024-11-06", "2029-11-06", 1e7, "USD", "SOFR", "TermSOFR3m")),
    ("deposit started last month", lambda: FixedRateDeposit("SD", "2024-12-02", "2025-06-02", 1e7, 0.045, "USD")),
    ("flow paid on the reference date", lambda: Swap("SR", "2024-01-02", "2026-01-02", 1e7, 0.036, "USD", "SOFR")),
    ("matured", lambda: Swap("SM", "2023-10-02", "2024-10-02", 1e7, 0.036, "USD", "SOFR")),
]


@pytest.fixture(scope="module")
def seasoned_ctx():
    with market_data.context(fixings=seasoned_fixings()) as built:
        yield built


def usd_config(n_paths, seed=7):
    return XvaConfig.from_dict({"model_configs": [fixed_model("SOFR", 0.01),
                                                  {"market_index": "TermSOFR3m", "driver": "SOFR"}],
                                "n_paths": n_paths, "seed": seed, "frequency": "Quarterly"})


@pytest.mark.parametrize("side", ["LongReceive", "PayShort"])
@pytest.mark.parametrize("name, instrument", SEASONED, ids=[row[0] for row in SEASONED])
def test_a_seasoned_trade_starts_its_exposure_at_its_value(seasoned_ctx, name, instrument, side):
    held = Trade(instrument(), "2023-09-01", side)
    value = seasoned_ctx.evaluate(held).price
    result = seasoned_ctx.run_xva(usd_config(2), [NettingSet("client", [held], CSA)])
    assert result.exposures[0].to_dataframe()["ee"][0] == pytest.approx(value, abs=1e-8 * 1e7)


def test_seasoned_coupons_keep_the_value_of_the_flows_to_come(seasoned_ctx):
    # The running coupons compound what their paths fixed; in expectation that is
    # today's forecast.
    held = {name: Trade(instrument(), "2023-09-01") for name, instrument in SEASONED[:5]}
    for checked in discounted_exposures(seasoned_ctx, held, lambda seed: usd_config(512, seed)).values():
        check_flows_to_come(*checked, 1e7)
