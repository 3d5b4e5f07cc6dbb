"""The Hull-White swaption against the exact state integral across all it accepts: a
seeded sweep over mean reversion 0.0001 to 5, sigma to 0.5, expiries from a day to 30
years, tenors to 50 years and strikes from -99 % to +50 %, on one curve and on two with
bases that are wide or change sign along the tenor, payer and receiver; and the cases
where a value once went silently to 0, jumped between a strike and its next float, or
came without its sensitivities.

The exact price: with the model on the discount curve D, the payer swap at expiry T per
unit of D(T) is S(z) = sum_k w_k exp(-s_k z - s_k^2 / 2) over the standardised state
z ~ N(0, 1), w_k = amount_k D(t_k) / D(T) and s_k = B(T, t_k) sqrt(v). Its sign changes
are found on a fine grid of z, S summed relative to its largest term at each point (its
terms span far more than double precision where s_k reaches 45), and refined by brentq;
between them each bond's mass is a difference of normal probabilities."""
import csv
import math
import pathlib

import numpy as np
import pytest
from scipy.optimize import brentq
from scipy.special import ndtr

import corvane
from test_swaption_edges import cached_contexts, context, dates
from test_two_curve_swaption import MARKETS, NOTIONAL, model_time, payer_bonds, swap, swaption

BP = 1e-4 * NOTIONAL
REPO = pathlib.Path(__file__).resolve().parents[2]

LONG_TENORS = ("1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "25Y", "30Y", "40Y", "50Y")
ESTR = (0.025, 0.023, 0.022, 0.0225, 0.023, 0.024, 0.0245, 0.025, 0.025, 0.025, 0.0245, 0.024)


def euribor_market(basis):
    """EURIBOR6m projected at ESTR plus `basis` (one spread per tenor), discounted on ESTR."""
    rates = {f"OIS_EUR_ESTR_{t}": r for t, r in zip(LONG_TENORS, ESTR)}
    rates.update({f"Swap_EUR_EURIBOR6m_{t}": r + b for t, r, b in zip(LONG_TENORS, ESTR, basis)})
    return {"index": "EURIBOR6m", "currency": "EUR", "floating": "Semiannual", "csa": ("EUR", "ESTR"),
            "rates": rates}


def usd_sofr_market():
    with open(REPO / "examples" / "data" / "usd_quotes.csv") as handle:
        rates = {row["identifier"]: float(row["mid"]) for row in csv.DictReader(handle)
                 if row["identifier"].split("_")[2] == "SOFR"}
    return {"index": "SOFR", "currency": "USD", "floating": "Annual", "csa": None, "rates": rates}


SWEEP_MARKETS = {
    "USD SOFR one curve": usd_sofr_market(),
    "EUR two curves, negative rates": MARKETS["EUR two curves, negative rates"],
    # 300 bp over ESTR to 30Y, 50 bp under at 50Y.
    "EUR wide basis": euribor_market((0.03,) * 10 + (0.0125, -0.005)),
    # -50 bp and +300 bp in turn along the tenors.
    "EUR alternating basis": euribor_market(tuple(-0.005 if i % 2 == 0 else 0.03 for i in range(12))),
}


def state_swap(ctx, market, strike, start, end, alpha, sigma):
    """D(T), the w_k and the s_k of the payer swap at expiry."""
    discount, bonds = payer_bonds(ctx, market, strike, start, end)
    expiry = model_time(start)
    deviation = sigma * math.sqrt(-math.expm1(-2.0 * alpha * expiry) / (2.0 * alpha))
    d_expiry = discount.discount_factor(start)
    weights = np.array([amount * discount.discount_factor(day) / d_expiry for day, amount in bonds])
    spreads = np.array([-math.expm1(-alpha * (model_time(day) - expiry)) / alpha * deviation for day, _ in bonds])
    return d_expiry, weights, spreads


def scaled_swap(weights, spreads, z):
    """S(z) divided by its largest term at z: S's sign, with no term overflowing."""
    z = np.asarray(z, dtype=float)[..., None]
    logs = np.log(np.abs(weights)) - 0.5 * spreads * spreads - spreads * z
    return (np.sign(weights) * np.exp(logs - logs.max(axis=-1, keepdims=True))).sum(axis=-1)


def sign_changes(weights, spreads):
    """The zeros of S where any bond has mass (beyond 10 deviations from its centre
    -s_k a bond keeps less than 1e-23 of its mass)."""
    live = weights != 0.0
    weights, spreads = weights[live], spreads[live]
    lo, hi = -spreads.max() - 10.0, 10.0
    grid = np.linspace(lo, hi, int((hi - lo) / 0.004) + 2)
    signs = scaled_swap(weights, spreads, grid) > 0.0
    return [brentq(lambda x: scaled_swap(weights, spreads, x), grid[i], grid[i + 1], xtol=1e-15, rtol=1e-15)
            for i in np.flatnonzero(signs[1:] != signs[:-1])]


def normal_mass(z1, z2, spreads):
    """N(z2 + s) - N(z1 + s) for each s, from the tail that keeps its digits."""
    upper = z1 + spreads > 0.0
    from_above = ndtr(-(z1 + spreads)) - ndtr(-(z2 + spreads))
    from_below = ndtr(z2 + spreads) - ndtr(z1 + spreads)
    return np.where(upper, from_above, from_below)


def exact_option(ctx, market, strike, start, end, alpha, sigma):
    """Payer and receiver per unit notional: S's positive and negative parts integrated
    piece by piece between its zeros."""
    d_expiry, weights, spreads = state_swap(ctx, market, strike, start, end, alpha, sigma)
    edges = [-math.inf] + sign_changes(weights, spreads) + [math.inf]
    payer = receiver = 0.0
    for z1, z2 in zip(edges[:-1], edges[1:]):
        inside = 0.5 * (z1 + z2) if math.isfinite(z1 + z2) else (z2 - 1.0 if math.isfinite(z2) else
                                                                 (z1 + 1.0 if math.isfinite(z1) else 0.0))
        part = float(np.dot(weights, normal_mass(z1, z2, spreads)))
        if scaled_swap(weights, spreads, inside) > 0.0:
            payer += part
        else:
            receiver -= part
    return d_expiry * payer, d_expiry * receiver


@pytest.fixture(scope="module")
def contexts():
    """A context per market and model, made when first asked for."""
    yield from cached_contexts(SWEEP_MARKETS)


def option_values(ctx, market, strike, start, end):
    payer = ctx.evaluate(swaption(market, strike, start, end, "Payer")).price / NOTIONAL
    receiver = ctx.evaluate(swaption(market, strike, start, end, "Receiver")).price / NOTIONAL
    return payer, receiver


def assert_exact(ctx, name, strike, shape, alpha, sigma):
    market = SWEEP_MARKETS[name]
    start, end = dates(shape)
    payer, receiver = option_values(ctx, market, strike, start, end)
    exact = exact_option(ctx, market, strike, start, end, alpha, sigma)
    where = f"{name}, alpha {alpha}, sigma {sigma}, {shape}, strike {strike!r}: {payer, receiver} vs {exact}"
    assert payer == pytest.approx(exact[0], abs=1e-6) and receiver == pytest.approx(exact[1], abs=1e-6), where
    return payer, receiver


EXPIRIES = ("1D", "1Y", "2Y", "5Y", "10Y", "20Y", "30Y")


def sweep_cases(seed=115, models_per_market=4, cases_per_model=6):
    """(market, alpha, sigma, (expiry, tenor), strike) drawn over the accepted range:
    alpha and sigma log-uniform, the first model of each market from the widest
    states (alpha to 0.001, sigma from 0.1), strikes half over -99 %..+50 % and half
    near the money."""
    rng = np.random.default_rng(seed)
    cases = []
    for name in SWEEP_MARKETS:
        for model in range(models_per_market):
            wide = model == 0
            alpha = float(10.0 ** rng.uniform(-4.0, -3.0 if wide else math.log10(5.0)))
            sigma = float(10.0 ** rng.uniform(-1.0 if wide else -3.0, math.log10(0.5)))
            for k in range(cases_per_model):
                shape = (str(rng.choice(EXPIRIES)), int(rng.integers(1, 51)))
                strike = float(rng.uniform(-0.99, 0.5)) if k % 2 else float(rng.uniform(0.0, 0.08))
                cases.append((name, alpha, sigma, shape, strike))
    return cases


# Each value equals the exact integral, and comes with finite sensitivities and the
# same value beside them.
@pytest.mark.parametrize("name", SWEEP_MARKETS)
def test_the_sweep_equals_the_exact_state_integral(contexts, name):
    for _, alpha, sigma, shape, strike in (case for case in sweep_cases() if case[0] == name):
        ctx = contexts(name, alpha, sigma)
        assert_exact(ctx, name, strike, shape, alpha, sigma)
        start, end = dates(shape)
        for kind in ("Payer", "Receiver"):
            trade = swaption(SWEEP_MARKETS[name], strike, start, end, kind)
            result = ctx.evaluate(trade, ["Value", "Sensitivities"])
            where = (kind, alpha, sigma, shape, strike)
            assert result.price == ctx.evaluate(trade).price, where
            assert all(math.isfinite(value) for _, value in result.raw_sensitivities), where


# Long two-curve payers at a wide state, whose swap's terms span e^3000 over it: a
# 20Y x 50Y payer 300 bp of basis over its discount curve, worth about 0.6 of its
# notional at the money and either side, and a 10Y x 50Y payer at sigma 0.5 whose one
# change lies 75 deviations out, among basis amounts of both signs: never 0.
@pytest.mark.parametrize("name, sigma, shape, strike", [
    *(("EUR wide basis", 0.2, ("20Y", 50), strike) for strike in (0.015, 0.0152, 0.0155, 0.03, 0.08)),
    ("EUR two curves, negative rates", 0.5, ("10Y", 50), 0.0025)])
def test_a_long_two_curve_payer_is_its_exact_value(contexts, name, sigma, shape, strike):
    alpha = 0.0001
    payer, _ = assert_exact(contexts(name, alpha, sigma), name, strike, shape, alpha, sigma)
    assert payer > 0.5


# Where the swap changes sign five times, a strike and its next float value within
# 1e-9 of notional, and each is its exact value.
@pytest.mark.parametrize("strike", (0.02, 0.04, 0.06, 0.06609891362965208, 0.07, 0.09))
def test_an_alternating_basis_payer_is_continuous_in_its_strike(contexts, strike):
    name, alpha, sigma = "EUR alternating basis", 0.0001, 0.5
    ctx = contexts(name, alpha, sigma)
    market = SWEEP_MARKETS[name]
    start, end = dates(("5Y", 50))
    here = option_values(ctx, market, strike, start, end)
    above = option_values(ctx, market, math.nextafter(strike, 1.0), start, end)
    assert here == pytest.approx(above, abs=1e-9), strike
    assert_exact(ctx, name, strike, ("5Y", 50), alpha, sigma)


def bumped_value(name, alpha, sigma, trade, quote, h):
    market = dict(SWEEP_MARKETS[name])
    market["rates"] = {**market["rates"], quote: market["rates"][quote] + h}
    with context(market, alpha, sigma) as ctx:
        return ctx.evaluate(trade).price


# At alpha 0.0001 and sigma 0.2 a 10Y x 50Y payer's bonds span e^1000 over the state:
# its sensitivities come with its value and equal a central bumped rebuild.
def test_a_long_payer_has_every_sensitivity_of_a_bumped_rebuild(contexts):
    name, alpha, sigma, strike = "USD SOFR one curve", 0.0001, 0.2, 0.035
    ctx = contexts(name, alpha, sigma)
    market = SWEEP_MARKETS[name]
    start, end = dates(("10Y", 50))
    trade = swaption(market, strike, start, end, "Payer")
    result = ctx.evaluate(trade, ["Value", "Sensitivities"])
    assert result.price == ctx.evaluate(trade).price
    assert_exact(ctx, name, strike, ("10Y", 50), alpha, sigma)
    reported = dict(result.raw_sensitivities)
    assert all(math.isfinite(value) for value in reported.values())
    h = 1e-5
    for quote in ("FixedRateDeposit_USD_SOFR_1W", "OIS_USD_SOFR_10Y", "OIS_USD_SOFR_20Y", "OIS_USD_SOFR_30Y"):
        central = (bumped_value(name, alpha, sigma, trade, quote, h) -
                   bumped_value(name, alpha, sigma, trade, quote, -h)) / (2.0 * h)
        assert reported[quote] == pytest.approx(central, rel=1e-5, abs=1e-3 * NOTIONAL * h), quote
