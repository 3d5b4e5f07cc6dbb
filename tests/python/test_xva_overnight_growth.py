"""A running overnight coupon grows on each path with that path's rates. Held against
the exact LGM value: at a grid date t inside a coupon period [K, E], the coupon's
realised growth exp(I(t) - I(K)), I the integral of the short rate, is jointly
Gaussian with the state x(t), and the expected positive exposure discounted to today,
E[max(V(t), 0) / N(t)], is a two-dimensional Gaussian integral."""
import datetime as dt
import math

import numpy as np
import pytest

import corvane
import market_data

REFERENCE = "2025-01-02"
SIGMA = 0.01
LAMBDA = 0.03
NOTIONAL = 10e6


def years(date):
    return (dt.date.fromisoformat(str(date)) - dt.date.fromisoformat(REFERENCE)).days / 365.0


def big_h(t):
    return (1.0 - np.exp(-LAMBDA * t)) / LAMBDA


def zeta(t):
    return SIGMA ** 2 * (np.exp(2.0 * LAMBDA * t) - 1.0) / (2.0 * LAMBDA)


def integral(f, a, b, nodes=64):
    x, w = np.polynomial.legendre.leggauss(nodes)
    u = 0.5 * (b - a) * (x + 1.0) + a
    return 0.5 * (b - a) * float(np.sum(w * f(u)))


def growth_law(start, t):
    """Mean of I(t) - I(K) less its curve part, its variance and its covariance with x(t)."""
    alpha2 = lambda u: SIGMA ** 2 * np.exp(2.0 * LAMBDA * u)
    before = lambda u: big_h(t) - big_h(start)  # a shock before K moves x on all of [K, t]
    after = lambda u: big_h(t) - big_h(u)
    variance = (integral(lambda u: alpha2(u) * before(u) ** 2, 0.0, start)
                + integral(lambda u: alpha2(u) * after(u) ** 2, start, t))
    covariance = (integral(lambda u: alpha2(u) * before(u), 0.0, start)
                  + integral(lambda u: alpha2(u) * after(u), start, t))
    convexity = integral(lambda u: np.exp(-LAMBDA * u) * big_h(u) * zeta(u), start, t)
    return convexity, variance, covariance


def exact_discounted_epe(curve, date, fixed, periods):
    """E[max(V(t), 0) / N(t)] of a receiver: fixed amounts (payment, amount) and floating
    periods (start, end), each floating coupon paid at its end."""
    t = years(date)
    p0 = lambda d: curve.discount_factor(str(d))
    h_t, zeta_t = big_h(t), zeta(t)

    def bond(d, x):
        u = years(d)
        return p0(d) / p0(date) * np.exp(-(big_h(u) - h_t) * x - 0.5 * (big_h(u) ** 2 - h_t ** 2) * zeta_t)

    running = [(s, e) for s, e in periods if years(s) < t < years(e)]
    assert len(running) == 1
    start, end = running[0]
    convexity, variance, covariance = growth_law(years(start), t)
    log_mean = math.log(p0(start) / p0(date)) + convexity
    x = np.linspace(-9.0, 9.0, 2401) * math.sqrt(zeta_t)
    z = np.linspace(-9.0, 9.0, 361)
    X, Z = np.meshgrid(x, z, indexing="ij")
    residual = math.sqrt(max(variance - covariance ** 2 / zeta_t, 0.0))
    realised = np.exp(log_mean + covariance / zeta_t * X + residual * Z)
    value = sum(amount * bond(paid, X) for paid, amount in fixed if years(paid) > t)
    # The running coupon pays N (growth - 1), its growth realised to t then forecast to
    # its end; later coupons are forecast whole.
    value = value - NOTIONAL * (realised / bond(end, X) - 1.0) * bond(end, X)
    value = value - sum(NOTIONAL * (bond(s, X) - bond(e, X)) for s, e in periods if years(s) > t)
    deflator = p0(date) * np.exp(-h_t * X - 0.5 * h_t ** 2 * zeta_t)
    density = np.exp(-0.5 * X ** 2 / zeta_t) / math.sqrt(2.0 * math.pi * zeta_t) * np.exp(-0.5 * Z ** 2) / math.sqrt(
        2.0 * math.pi)
    integrand = np.maximum(value, 0.0) * deflator * density
    return float(np.trapezoid(np.trapezoid(integrand, z, axis=1), x))


@pytest.fixture(scope="module")
def ctx():
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": [
        {"identifier": name, "mid": mid} for name, mid in market_data.quote_rows()]})
    with corvane.PricingContext(store, market_data.curve_configurations()) as built:
        yield built


# Quarterly: a period's start four days after the grid date before it; monthly: more
# grid dates inside each period. 40,000 paths hold both within a few tenths of a per
# cent (the growth rolled over the grid, its rate frozen over each step, was 2 to 16 %
# low).
@pytest.mark.parametrize("frequency, tolerance", [("Quarterly", 0.004), ("Monthly", 0.012)])
def test_epe_inside_coupon_periods_is_the_exact_lgm_value(ctx, frequency, tolerance):
    # A 1Y SOFR receiver at its fair rate, starting four days after the reference date:
    # semiannual coupons, every quarterly grid date inside a coupon period, two of them
    # with the period's start between the grid date before and the reference date.
    dates = [("2025-01-06", "2025-07-06"), ("2025-07-06", "2026-01-06")]
    probe = corvane.Swap("OIS", "2025-01-06", "2026-01-06", NOTIONAL, 0.04, "USD", "SOFR")
    fair = ctx.evaluate(corvane.Trade(probe, REFERENCE), ["FairRate"]).fair_rate
    swap = corvane.Swap("OIS", "2025-01-06", "2026-01-06", NOTIONAL, fair, "USD", "SOFR")
    trade = corvane.Trade(swap, REFERENCE, "LongReceive")
    table = ctx.evaluate(trade, ["Cashflows"]).cashflows
    fixed = [(row.payment_date, row.amount) for row in table.itertuples() if row.type == "FixedRateCoupon"]
    config = corvane.XvaConfig.from_dict({
        "model_configs": [{"market_index": "SOFR", "lambda": LAMBDA, "parameter_source": {"Fixed": {"sigma": SIGMA}}}],
        "n_paths": 40000, "seed": 11, "frequency": frequency})
    result = ctx.run_xva(config, [corvane.NettingSet("client", [trade], corvane.CsaTerms("SOFR", "USD", 0.01, 0.4))])
    frame = result.exposures[0].to_dataframe()
    curve = ctx.curve("SOFR")
    for date, epe in zip(frame["date"], frame["epe"]):
        if not any(years(start) < years(date) < years(end) for start, end in dates):
            continue
        exact = exact_discounted_epe(curve, date, fixed, dates)
        assert epe * curve.discount_factor(date) == pytest.approx(exact, rel=tolerance), date
