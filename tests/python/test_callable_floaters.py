"""Callable bonds with floating coupons under Hull-White, on the tree and the Fourier grid:
each coupon's rate is set from the model's state at its start, the basis of its index to
the discount curve held at today's. A par floater callable at par is worth its twin without
call; other callable floaters, on one curve (SOFR) and two (TermSOFR3m projected, SOFR
discounting), at positive and negative rates, equal an independent price of the same model
within 0.5 bp of notional."""
import datetime
import functools
import math

import numpy as np
import pytest

import corvane
from corvane import Coupon, SteppedCouponBond, Trade

import market_data

ALPHA = 0.03
NOTIONAL = 100.0
REFERENCE = datetime.date.fromisoformat(market_data.REFERENCE_DATE)
# All quotes moved down by 4.5 %: SOFR between -0.6 % and -1.3 %.
SHIFTS = {"positive rates": 0.0, "negative rates": -0.045}


def context(sigma, pricer, shift, steps_per_year):
    model = {"HullWhite": {"alpha": ALPHA, "parameter_source": {"Fixed": {"sigma": sigma}}}}
    # 365 steps a year of Actual365 put every date on a step.
    time_grid = {"steps_per_year": steps_per_year, "max_steps": 2000}
    implementation = ({"TreeBased": {"time_grid": time_grid}} if pricer == "tree" else
                      {"BackwardFourierEvolution": {"time_grid": time_grid, "fourier_grid": {"points": 512}}})
    configuration = corvane.PricerConfiguration.from_dict({
        "instrument_type": "SteppedCouponBond", "models": [{"market_index": "SOFR", "model": model}],
        "pricer": implementation})
    return corvane.PricingContext(market_data.quote_store(shift), market_data.curve_configurations(),
                                  pricer_configurations=[configuration])


CALL_DATES = [f"{year}-{month:02d}-02" for year in (2026, 2027) for month in (1, 4, 7, 10)]


def bond(coupons, callable_=True):
    calls = [{"date": day, "strike": NOTIONAL} for day in CALL_DATES] if callable_ else []
    return SteppedCouponBond("CF", market_data.REFERENCE_DATE, "2028-01-02", NOTIONAL, "USD", coupons, [1.0], calls,
                             payment_frequency="Quarterly")


def is_callable(instrument):
    return bool(instrument.to_dict()["call_schedule"])


def trade(instrument):
    anchor = {"OAS": 0.0} if is_callable(instrument) else {"ZSpread": 0.0}
    return Trade(instrument, market_data.REFERENCE_DATE, pricing_anchor=anchor)


def value(ctx, instrument):
    return ctx.evaluate(trade(instrument)).price


def years(day):
    return (datetime.date.fromisoformat(str(day)[:10]) - REFERENCE).days / 365.0


def independent_value(ctx, instrument, sigma):
    """Hull-White on the SOFR curve by backward induction between the coupon dates on a fine
    grid of the state x, with closed-form bonds P(t, T | x) and Gaussian transitions under
    each period's forward measure. A floating coupon over [s, e] pays N (1 / P(s, e | x_s) - 1)
    plus today's amount less N (P(s) / P(e) - 1); the issuer calls at par on a coupon date
    whenever the rest of the bond is worth more."""
    table = ctx.evaluate(trade(instrument), ["Cashflows"]).cashflows
    curve = ctx.curve("SOFR")
    discount = functools.lru_cache(maxsize=None)(lambda day: curve.discount_factor(day))
    a, s = ALPHA, sigma

    def variance_integral(t, u):
        d = u - t
        return s * s / (a * a) * (d + 2.0 / a * math.exp(-a * d) - math.exp(-2.0 * a * d) / (2.0 * a) - 1.5 / a)

    def bond_price(t_day, u_day, x):
        t, u = years(t_day), years(u_day)
        b = (1.0 - math.exp(-a * (u - t))) / a
        drift = 0.5 * (variance_integral(t, u) - variance_integral(0.0, u) + variance_integral(0.0, t))
        return discount(u_day) / discount(t_day) * np.exp(drift - b * x)

    width = 10.0 * s * math.sqrt((1.0 - math.exp(-2.0 * a * years("2028-01-02"))) / (2.0 * a))
    x = np.linspace(-width, width, 801)

    @functools.lru_cache(maxsize=None)
    def transition(days):
        """The weights of x after so many days from each x, under the forward measure to their end."""
        d = days / 365.0
        mean = x * math.exp(-a * d) - (s * s / (a * a) * (1.0 - math.exp(-a * d))
                                       - s * s / (2.0 * a * a) * (1.0 - math.exp(-2.0 * a * d)))
        deviation = s * math.sqrt((1.0 - math.exp(-2.0 * a * d)) / (2.0 * a))
        weights = np.exp(-0.5 * ((x[None, :] - mean[:, None]) / deviation) ** 2)
        return weights / weights.sum(axis=1, keepdims=True)

    periods = []
    start = market_data.REFERENCE_DATE
    for row in table.itertuples():
        if row.type not in ("FixedRateCoupon", "FloatingRateCoupon"):
            continue
        end = str(row.payment_date)[:10]
        floating = row.type == "FloatingRateCoupon"
        basis = row.amount - NOTIONAL * (discount(start) / discount(end) - 1.0) if floating else row.amount
        periods.append((start, end, floating, basis))
        start = end
    rest = None  # the bond after the coupon date, its coupon paid there left out
    for start, end, floating, basis in reversed(periods):
        bond_over = bond_price(start, end, x)
        coupon = NOTIONAL * (1.0 - bond_over) * floating + basis * bond_over
        if rest is None:
            later = NOTIONAL * bond_over
        else:
            later = bond_over * (transition(round((years(end) - years(start)) * 365.0)) @ rest)
        rest = coupon + later
        if is_callable(instrument) and start in CALL_DATES:
            rest = np.minimum(rest, NOTIONAL)
    return float(np.interp(0.0, x, rest))


PRICERS = ["tree", "fourier"]
SIGMAS = [0.006, 0.012]


@pytest.mark.parametrize("market", SHIFTS)
@pytest.mark.parametrize("sigma", SIGMAS)
@pytest.mark.parametrize("pricer", PRICERS)
def test_a_par_floater_callable_at_par_is_worth_its_twin(market, sigma, pricer):
    # SOFR flat, discounted on SOFR: worth par on every coupon date, so the call is worth nothing.
    with context(sigma, pricer, SHIFTS[market], 24) as ctx:
        floater = [Coupon.floating("SOFR")]
        twin = value(ctx, bond(floater, callable_=False))
        assert twin == pytest.approx(NOTIONAL, abs=1e-9)
        assert value(ctx, bond(floater)) == pytest.approx(twin, abs=1e-9)


# The coupons in a market moved by a shift: fixed coupons through the call dates, then
# floating ones, on one curve and two; floaters whose spread puts them near par.
BONDS = {
    "SOFR fix-then-float": lambda shift: [Coupon.fixed(0.036 + shift)] * 8 + [Coupon.floating("SOFR", 0.001)],
    "TermSOFR3m fix-then-float": lambda shift: [Coupon.fixed(0.037 + shift)] * 6
    + [Coupon.floating("TermSOFR3m", -0.003)],
    "TermSOFR3m floater": lambda shift: [Coupon.floating("TermSOFR3m", -0.0032)],
    "SOFR floater": lambda shift: [Coupon.floating("SOFR", 0.002)],
}


@functools.lru_cache(maxsize=None)
def independent(name, market, sigma):
    """(callable value, value without call, twin's discounted cashflows) by the independent price."""
    coupons = BONDS[name](SHIFTS[market])
    with context(sigma, "tree", SHIFTS[market], 24) as ctx:  # its cashflows, its curve and the twin
        return (independent_value(ctx, bond(coupons), sigma), independent_value(ctx, bond(coupons, False), sigma),
                value(ctx, bond(coupons, False)))


@pytest.mark.parametrize("market", SHIFTS)
@pytest.mark.parametrize("sigma", SIGMAS)
@pytest.mark.parametrize("name", BONDS)
@pytest.mark.parametrize("pricer", PRICERS)
def test_callable_floaters_equal_an_independent_price(name, market, sigma, pricer):
    callable_value, without_call, twin = independent(name, market, sigma)
    # The independent price reproduces the discounted cashflows without call.
    assert without_call == pytest.approx(twin, abs=1e-6)
    with context(sigma, pricer, SHIFTS[market], 365) as ctx:
        found = value(ctx, bond(BONDS[name](SHIFTS[market])))
    assert found == pytest.approx(callable_value, abs=0.5e-4 * NOTIONAL)


WINDOW = [{"start_date": "2026-01-02", "end_date": "2027-06-30", "strike": NOTIONAL}]


@pytest.mark.parametrize("calls", [CALL_DATES, WINDOW], ids=["on coupon dates", "in a window"])
@pytest.mark.parametrize("index, spread", [("SOFR", 0.001), ("SOFR", -0.001), ("TermSOFR3m", -0.005)])
@pytest.mark.parametrize("pricer", PRICERS)
def test_without_volatility_a_callable_floater_is_the_bond_paying_its_forwards(pricer, index, spread, calls):
    # A call inside a coupon period gives up the running coupon as it gives up a fixed one.
    def callable_bond(coupons, **terms):
        entries = [{"date": day, "strike": NOTIONAL} if isinstance(day, str) else day for day in calls]
        return SteppedCouponBond("CF", market_data.REFERENCE_DATE, "2028-01-02", NOTIONAL, "USD", coupons, [1.0],
                                 entries, payment_frequency="Quarterly", **terms)

    with context(1e-9, pricer, 0.0, 365) as ctx:
        floater = callable_bond([Coupon.floating(index, spread)])
        table = ctx.evaluate(trade(floater), ["Cashflows"]).cashflows
        forwards = [Coupon.fixed(row.fixing + spread) for row in table.itertuples()
                    if row.type == "FloatingRateCoupon"]
        fixed = callable_bond(forwards, coupon_day_counter="Actual360")
        assert value(ctx, floater) == pytest.approx(value(ctx, fixed), abs=1e-9)
