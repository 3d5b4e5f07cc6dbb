"""The Hull-White swaption over the whole accepted range: mean reversion from 0.0001
to 5, sigma from 0 to 0.5, strikes from -100 %, expiries from 1 day to 30 years and
tenors to 50 years, on one curve and on two. At every point the values are finite,
payer - receiver is the swap to 0.01 bp of notional, a payer is at least
max(swap, 0) and a receiver at least 0, at zero volatility (and at 1e-8) each is
its intrinsic value, and otherwise each equals an independent price of the same
model.

The independent price integrates the swap's value at expiry over the standardised
state z ~ N(0, 1) in the expiry's forward measure: with the model on the discount
curve D, an amount c paid at t contributes c D(t) / D(T) phi(z + B(T, t) sd) to the
integrand, so the payer is D(T) times the integral of the positive part of their
sum. Its zeros are found on a fine grid and the integral is taken by Gauss-Legendre
on panels split at them, whatever their number."""
import contextlib
import datetime
import math

import numpy as np
import pytest

import corvane
from test_two_curve_swaption import MARKETS, NOTIONAL, REFERENCE, model_time, payer_bonds, quotes, swap, swaption

BP = 1e-4 * NOTIONAL

EDGE_MARKETS = {
    "USD one curve": MARKETS["USD one curve"],
    "EUR two curves, negative rates": MARKETS["EUR two curves, negative rates"],
    "TermSOFR3m on SOFR": {
        "index": "TermSOFR3m", "currency": "USD", "floating": "Quarterly", "csa": ("USD", "SOFR"),
        "rates": {**MARKETS["USD one curve"]["rates"],
                  **quotes("Swap_USD", "TermSOFR3m",
                           (0.0400, 0.0396, 0.039, 0.0388, 0.0385, 0.038, 0.0375, 0.037, 0.0368))}},
}
ALPHAS = (0.0001, 0.03, 5.0)
SIGMAS = (0.0, 1e-8, 0.01, 0.5)
# (expiry, tenor): a day into 10 years, 2Y into 50Y, 30Y into 10Y, 1Y into 1Y.
SHAPES = (("1D", 10), ("2Y", 50), ("30Y", 10), ("1Y", 1))
STRIKES = (-1.0, -0.97, -0.5, -0.09, -0.01, 0.03, 0.15)


def context(market, alpha, sigma):
    rates = market["rates"]
    store = corvane.QuoteStore.from_dict(
        {"reference_date": REFERENCE, "quotes": [{"identifier": k, "mid": v} for k, v in rates.items()]})
    indices = sorted({name.split("_")[2] for name in rates})
    curves = corvane.CurveConfiguration.from_dict_list(
        [{"market_index": i, "quotes": [q for q in rates if q.split("_")[2] == i]} for i in indices])
    pricer = corvane.PricerConfiguration.from_dict({
        "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
        "models": [{"market_index": market["index"],
                    "model": {"HullWhite": {"alpha": alpha, "parameter_source": {"Fixed": {"sigma": sigma}}}}}]})
    extra = {"csa_policy": corvane.SingleCurveCSADiscountPolicy(*market["csa"])} if market["csa"] else {}
    return corvane.PricingContext(store, curves, pricer_configurations=[pricer], **extra)


def dates(shape):
    expiry, tenor = shape
    start = datetime.date.fromisoformat(REFERENCE)
    if expiry.endswith("D"):
        start += datetime.timedelta(days=int(expiry[:-1]))
    else:
        start = start.replace(year=start.year + int(expiry[:-1]))
    return start.isoformat(), start.replace(year=start.year + tenor).isoformat()


NODES, NODE_WEIGHTS = np.polynomial.legendre.leggauss(24)


def state_quadrature(ctx, market, strike, start, end, alpha, sigma):
    """Payer and receiver per NOTIONAL: the positive and negative parts of
    G(z) = sum_k w_k phi(z + s_k) integrated over z."""
    discount, bonds = payer_bonds(ctx, market, strike, start, end)
    expiry = model_time(start)
    deviation = sigma * math.sqrt(-math.expm1(-2.0 * alpha * expiry) / (2.0 * alpha))
    d_expiry = discount.discount_factor(start)
    weights = np.array([amount * discount.discount_factor(date) / d_expiry for date, amount in bonds])
    shifts = np.array([-math.expm1(-alpha * (model_time(date) - expiry)) / alpha * deviation for date, _ in bonds])

    def integrand(z):
        z = np.asarray(z, dtype=float)[..., None]
        return (weights * np.exp(-0.5 * (z + shifts) ** 2)).sum(axis=-1) / math.sqrt(2.0 * math.pi)

    lo, hi = -shifts.max() - 14.0, 14.0
    grid = np.linspace(lo, hi, int((hi - lo) / 0.02) + 2)
    signs = integrand(grid) > 0.0
    zeros = []
    for i in np.flatnonzero(signs[1:] != signs[:-1]):
        a, b = grid[i], grid[i + 1]
        for _ in range(80):
            mid = 0.5 * (a + b)
            a, b = (mid, b) if (integrand(mid) > 0.0) == signs[i] else (a, mid)
        zeros.append(0.5 * (a + b))
    edges = np.unique(np.concatenate([np.linspace(lo, hi, int((hi - lo) / 0.25) + 2), zeros]))
    left, right = edges[:-1, None], edges[1:, None]
    points = 0.5 * (right - left) * NODES + 0.5 * (right + left)
    values = integrand(points)
    scale = 0.5 * (right - left)[:, 0]
    payer = np.sum(scale * (np.maximum(values, 0.0) @ NODE_WEIGHTS))
    receiver = np.sum(scale * (np.maximum(-values, 0.0) @ NODE_WEIGHTS))
    return NOTIONAL * d_expiry * payer, NOTIONAL * d_expiry * receiver


def cached_contexts(markets):
    """Yields a getter of a context per market of `markets` and model, each made when first asked for."""
    with contextlib.ExitStack() as stack:
        made = {}

        def get(name, alpha, sigma):
            if (name, alpha, sigma) not in made:
                made[name, alpha, sigma] = stack.enter_context(context(markets[name], alpha, sigma))
            return made[name, alpha, sigma]

        yield get


@pytest.fixture(scope="module")
def contexts():
    """A context per market and model, made when first asked for."""
    yield from cached_contexts(EDGE_MARKETS)


def values(ctx, market, strike, start, end):
    payer_swap = -ctx.evaluate(swap(market, strike, start, end)).price
    payer = ctx.evaluate(swaption(market, strike, start, end, "Payer")).price
    receiver = ctx.evaluate(swaption(market, strike, start, end, "Receiver")).price
    return payer_swap, payer, receiver


@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: f"{s[0]}x{s[1]}Y")
@pytest.mark.parametrize("sigma", SIGMAS)
@pytest.mark.parametrize("alpha", ALPHAS)
@pytest.mark.parametrize("name", EDGE_MARKETS)
def test_parity_bounds_and_an_independent_price(contexts, name, alpha, sigma, shape):
    market = EDGE_MARKETS[name]
    start, end = dates(shape)
    ctx = contexts(name, alpha, sigma)
    for strike in STRIKES:
        payer_swap, payer, receiver = values(ctx, market, strike, start, end)
        where = f"strike {strike}: swap {payer_swap}, payer {payer}, receiver {receiver}"
        assert math.isfinite(payer) and math.isfinite(receiver), where
        assert payer - receiver == pytest.approx(payer_swap, abs=0.01 * BP), where
        assert payer >= max(payer_swap, 0.0) - 1e-8 * BP and receiver >= 0.0, where
        if sigma <= 1e-8:
            # The zero-volatility limit: at 1e-8 the time value is below 1e-3 bp.
            assert payer == pytest.approx(max(payer_swap, 0.0), abs=0.01 * BP), where
            assert receiver == pytest.approx(max(-payer_swap, 0.0), abs=0.01 * BP), where
            continue
        independent = state_quadrature(ctx, market, strike, start, end, alpha, sigma)
        assert payer == pytest.approx(independent[0], abs=1e-6 * BP), where
        assert receiver == pytest.approx(independent[1], abs=1e-6 * BP), where
