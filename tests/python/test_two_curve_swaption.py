"""The Hull-White swaption is the option on its own swap, on one curve and where its
index is projected on one curve and discounted on another (EURIBOR6m under the ESTR
CSA), at positive and negative rates: payer - receiver is the swap as the context
values it, a payer at zero volatility is max(swap, 0), and every value equals an
independent price of the same model within 0.1 bp of notional. The independent price
integrates the swap's value at expiry over the model's state: the model on the
discount curve D, each zero-coupon bond at expiry under the expiry's forward measure
D(t) / D(T) exp(-B y - B^2 v / 2) with y ~ N(0, v), and each floating coupon its
discount-curve part D(T, start) - D(T, end) plus the rest of its value today (its
forward on the projection curve) as a fixed amount at its payment."""
import contextlib
import datetime
import math

import numpy as np
import pytest

import corvane
from corvane import EuropeanSwaption, Swap, Trade

REFERENCE = "2025-01-02"
NOTIONAL = 1e6
ALPHA = 0.03
SIGMA = 0.01
BP = 1e-4 * NOTIONAL
TENORS = ("1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "25Y")


def quotes(name, index, rates):
    return {f"{name}_{index}_{t}": r for t, r in zip(TENORS, rates)}


MARKETS = {
    "USD one curve": {
        "index": "SOFR", "currency": "USD", "floating": "Annual", "csa": None,
        "rates": quotes("OIS_USD", "SOFR", (0.0395, 0.037, 0.036, 0.0355, 0.0356, 0.036, 0.0362, 0.0362, 0.036))},
    "EUR one curve, negative rates": {
        "index": "ESTR", "currency": "EUR", "floating": "Annual", "csa": ("EUR", "ESTR"),
        "rates": quotes("OIS_EUR", "ESTR", (-0.0055, -0.005, -0.0045, -0.0035, -0.0025, -0.0012, 0.0, 0.0005, 0.0008))},
    "EUR two curves": {
        "index": "EURIBOR6m", "currency": "EUR", "floating": "Semiannual", "csa": ("EUR", "ESTR"),
        "rates": {**quotes("OIS_EUR", "ESTR", (0.025, 0.023, 0.022, 0.0225, 0.023, 0.024, 0.0245, 0.025, 0.025)),
                  **quotes("Swap_EUR", "EURIBOR6m",
                           (0.0285, 0.0265, 0.0255, 0.0258, 0.0262, 0.027, 0.0276, 0.028, 0.028))}},
    "EUR two curves, negative rates": {
        "index": "EURIBOR6m", "currency": "EUR", "floating": "Semiannual", "csa": ("EUR", "ESTR"),
        "rates": {**quotes("OIS_EUR", "ESTR", (-0.0055, -0.005, -0.0045, -0.0035, -0.0025, -0.0012, 0.0, 0.0005,
                                                0.0008)),
                  **quotes("Swap_EUR", "EURIBOR6m", (-0.0025, -0.002, -0.0015, -0.0005, 0.0006, 0.0018, 0.003, 0.0035,
                                                     0.0038))}},
}


def context(market, sigma):
    rates = market["rates"]
    store = corvane.QuoteStore.from_dict(
        {"reference_date": REFERENCE, "quotes": [{"identifier": k, "mid": v} for k, v in rates.items()]})
    indices = sorted({name.split("_")[2] for name in rates})
    curves = corvane.CurveConfiguration.from_dict_list(
        [{"market_index": i, "quotes": [q for q in rates if q.split("_")[2] == i]} for i in indices])
    pricer = corvane.PricerConfiguration.from_dict({
        "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
        "models": [{"market_index": market["index"],
                    "model": {"HullWhite": {"alpha": ALPHA, "parameter_source": {"Fixed": {"sigma": sigma}}}}}]})
    extra = {"csa_policy": corvane.SingleCurveCSADiscountPolicy(*market["csa"])} if market["csa"] else {}
    return corvane.PricingContext(store, curves, pricer_configurations=[pricer], **extra)


def dates(expiry, tenor):
    start = datetime.date.fromisoformat(REFERENCE)
    start = start.replace(year=start.year + expiry)
    return start.isoformat(), start.replace(year=start.year + tenor).isoformat()


def swap(market, strike, start, end):
    """The receiver swap at `strike` the swaption's underlying is."""
    return Trade(Swap("U", start, end, NOTIONAL, strike, market["currency"], market["index"],
                      fixed_leg_frequency="Annual", floating_leg_frequency=market["floating"]), REFERENCE)


def swaption(market, strike, start, end, kind):
    return Trade(EuropeanSwaption("W", start, end, strike, NOTIONAL, market["currency"], market["index"], kind,
                                  fixed_leg_frequency="Annual", floating_leg_frequency=market["floating"]),
                 REFERENCE)


def model_time(date):
    return (datetime.date.fromisoformat(str(date)[:10]) - datetime.date.fromisoformat(REFERENCE)).days / 365.0


def payer_bonds(ctx, market, strike, start, end):
    """The payer swap per unit notional as (payment date, amount) bonds at expiry on D:
    each floating coupon D(T, start) - D(T, end) plus its basis at its payment, each
    fixed coupon -strike x accrual. The floating coupons follow one another from the
    swap's start and are paid when they end."""
    discount = ctx.curve(market["csa"][1] if market["csa"] else market["index"])
    flows = ctx.evaluate(swap(market, strike, start, end), ["Cashflows"]).cashflows
    bonds = []
    previous = start
    for row in flows[flows["type"] == "FloatingRateCoupon"].itertuples():
        paid = str(row.payment_date)[:10]
        amount = row.fixing * row.accrual_period
        d_start, d_end = discount.discount_factor(previous), discount.discount_factor(paid)
        basis = (amount * d_end - (d_start - d_end)) / d_end
        bonds += [(previous, 1.0), (paid, basis - 1.0)]
        previous = paid
    for row in flows[flows["type"] == "FixedRateCoupon"].itertuples():
        bonds.append((str(row.payment_date)[:10], -row.amount / NOTIONAL))
    return discount, bonds


NODES, NODE_WEIGHTS = np.polynomial.legendre.leggauss(200)


def quadrature_price(ctx, market, strike, start, end, sigma):
    """Payer and receiver per NOTIONAL by Gauss-Legendre over the state at expiry,
    split where the swap is worth 0."""
    discount, bonds = payer_bonds(ctx, market, strike, start, end)
    expiry = model_time(start)
    variance = sigma * sigma * -math.expm1(-2.0 * ALPHA * expiry) / (2.0 * ALPHA)
    sd = math.sqrt(variance)
    d_expiry = discount.discount_factor(start)
    weights = np.array([amount * discount.discount_factor(date) / d_expiry for date, amount in bonds])
    b = np.array([-math.expm1(-ALPHA * (model_time(date) - expiry)) / ALPHA for date, _ in bonds])

    def value(y):
        y = np.asarray(y, dtype=float)[..., None]
        return (weights * np.exp(-b * y - 0.5 * b * b * variance)).sum(axis=-1)

    lo, hi = -12.0 * sd, 12.0 * sd
    # The payer swap rises with the state; its zero by bisection, clamped to the range.
    a, c = lo, hi
    for _ in range(200):
        mid = 0.5 * (a + c)
        a, c = (mid, c) if value(mid) < 0.0 else (a, mid)
    root = 0.5 * (a + c)

    def integral(x0, x1, sign):
        y = 0.5 * (x1 - x0) * NODES + 0.5 * (x1 + x0)
        density = np.exp(-0.5 * y * y / variance) / math.sqrt(2.0 * math.pi * variance)
        return 0.5 * (x1 - x0) * np.sum(NODE_WEIGHTS * np.maximum(sign * value(y), 0.0) * density)

    return (NOTIONAL * d_expiry * integral(root, hi, 1.0), NOTIONAL * d_expiry * integral(lo, root, -1.0))


EXPIRIES = (1, 2, 5, 10)
SWAP_TENORS = (2, 5, 10)


@pytest.fixture(scope="module")
def contexts():
    with contextlib.ExitStack() as stack:
        yield {(name, sigma): stack.enter_context(context(market, sigma))
               for name, market in MARKETS.items() for sigma in (SIGMA, 0.0)}


@pytest.mark.parametrize("tenor", SWAP_TENORS)
@pytest.mark.parametrize("expiry", EXPIRIES)
@pytest.mark.parametrize("name", MARKETS)
def test_the_swaption_is_the_option_on_its_swap(contexts, name, expiry, tenor):
    market = MARKETS[name]
    start, end = dates(expiry, tenor)
    ctx, flat = contexts[name, SIGMA], contexts[name, 0.0]
    fair = ctx.evaluate(swap(market, 0.03, start, end), ["FairRate"]).fair_rate
    for strike in (fair - 0.01, fair, fair + 0.01):
        payer_swap = -ctx.evaluate(swap(market, strike, start, end)).price
        payer = ctx.evaluate(swaption(market, strike, start, end, "Payer")).price
        receiver = ctx.evaluate(swaption(market, strike, start, end, "Receiver")).price
        assert payer - receiver == pytest.approx(payer_swap, abs=1e-8 * NOTIONAL)
        assert flat.evaluate(swaption(market, strike, start, end, "Payer")).price == pytest.approx(
            max(payer_swap, 0.0), abs=1e-8 * NOTIONAL)
        assert flat.evaluate(swaption(market, strike, start, end, "Receiver")).price == pytest.approx(
            max(-payer_swap, 0.0), abs=1e-8 * NOTIONAL)
        independent = quadrature_price(ctx, market, strike, start, end, SIGMA)
        assert payer == pytest.approx(independent[0], abs=0.1 * BP)
        assert receiver == pytest.approx(independent[1], abs=0.1 * BP)


# No short rate makes a swap struck at -100 % worth 0: the payer is always exercised.
@pytest.mark.parametrize("name", MARKETS)
def test_a_strike_of_minus_100_percent_is_valued_by_its_bound(contexts, name):
    market = MARKETS[name]
    start, end = dates(2, 10)
    ctx = contexts[name, SIGMA]
    payer_swap = -ctx.evaluate(swap(market, -1.0, start, end)).price
    assert ctx.evaluate(swaption(market, -1.0, start, end, "Payer")).price == pytest.approx(payer_swap, rel=1e-12)
    assert ctx.evaluate(swaption(market, -1.0, start, end, "Receiver")).price == 0.0
