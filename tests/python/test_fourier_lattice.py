"""The Fourier lattice (`BackwardFourierEvolution`) against the Hull-White tree on every
grid shape it accepts: a seeded sweep over points (8 to 2,048), standard deviations (6
to 12), steps a year and callable bonds, each within the lattice's accuracy, which
falls with the grid's spacing in deviations of the state; a grid is refused only
where it cannot hold the state, naming the field and a value that holds it. Then
grids far coarser than a step's spread, which keep each step's variance, and the
6-deviation grid on an ordinary bond."""
import math
import random
import re

import pytest

import corvane
from corvane import SteppedCouponBond, Trade

import market_data

REFERENCE = market_data.REFERENCE_DATE
STORE = market_data.quote_store()
CURVES = market_data.curve_configurations()


def value(pricer, alpha, sigma, bond):
    configuration = corvane.PricerConfiguration.from_dict({
        "instrument_type": "SteppedCouponBond", "pricer": pricer,
        "models": [{"market_index": "SOFR", "model": {
            "HullWhite": {"alpha": alpha, "parameter_source": {"Fixed": {"sigma": sigma}}}}}]})
    with corvane.PricingContext(STORE, CURVES, pricer_configurations=[configuration]) as ctx:
        return ctx.evaluate(Trade(bond, REFERENCE, pricing_anchor={"OAS": 0.0})).price


def tree(steps_per_year):
    return {"TreeBased": {"time_grid": {"steps_per_year": steps_per_year, "max_steps": 20000}}}


def fourier(steps_per_year, points, standard_deviations=10.0):
    return {"BackwardFourierEvolution": {
        "time_grid": {"steps_per_year": steps_per_year, "max_steps": 20000},
        "fourier_grid": {"points": points, "standard_deviations": standard_deviations}}}


def callable_bond(years, rate, first_call=1, strike=100.0):
    """Annual coupons, callable on each anniversary from `first_call` on."""
    start = int(REFERENCE[:4])
    calls = [{"date": f"{start + year}{REFERENCE[4:]}", "strike": strike} for year in range(first_call, years)]
    return SteppedCouponBond("CB", REFERENCE, f"{start + years}{REFERENCE[4:]}", 100.0, "USD",
                             [{"Fixed": {"rate": rate}}], [1.0], calls)


def lattice_accuracy(points, standard_deviations, years=5, alpha=0.03, sigma=0.01):
    """How far the lattice may stand from the tree, per 100 of face: the two time
    grids' own difference, then a share of the spacing h in the state's deviations
    (2 x standard_deviations / points; 1.5 at 8 points), the larger the more the
    bond's value curves over one deviation of the state (its duration in the state,
    (1 - e^(-alpha T)) / alpha, times the state's deviation at T)."""
    spacing = 2.0 * standard_deviations / points
    duration = years if alpha == 0.0 else -math.expm1(-alpha * years) / alpha
    deviation = sigma * math.sqrt(years if alpha == 0.0 else -math.expm1(-2.0 * alpha * years) / (2.0 * alpha))
    return 0.006 + spacing * (0.6 + 1.5 * duration * deviation) + 0.5 * spacing ** 2


def sweep_cases(count, seed=115):
    rng = random.Random(seed)
    for _ in range(count):
        years = rng.choice([2, 5, 10, 20, 30])
        yield dict(years=years, rate=rng.choice([0.02, 0.035, 0.05, 0.07]), first_call=rng.randint(1, years - 1),
                   strike=rng.choice([100.0, 101.0]), alpha=rng.choice([0.001, 0.01, 0.03, 0.1]),
                   sigma=rng.choice([0.005, 0.01, 0.015]),
                   steps_per_year=rng.choice([12, 24, 48] + ([365] if years <= 5 else [])),
                   points=rng.choice([8, 16, 32, 64, 128, 256, 512, 1024, 2048]),
                   standard_deviations=rng.choice([6.0, 7.0, 8.0, 10.0, 12.0]))


REFUSAL = re.compile(r"the state grid of [0-9.]+ standard deviations does not hold the Hull-White state.*"
                     r"set fourier_grid\.standard_deviations to at least ([0-9.]+)")


@pytest.mark.parametrize("case", list(sweep_cases(90)), ids=lambda case: "-".join(str(v) for v in case.values()))
def test_the_fourier_lattice_matches_the_tree_on_every_grid_it_accepts(case):
    bond = callable_bond(case["years"], case["rate"], case["first_call"], case["strike"])
    model = case["alpha"], case["sigma"]
    expected = value(tree(case["steps_per_year"]), *model, bond)
    deviations = case["standard_deviations"]
    try:
        got = value(fourier(case["steps_per_year"], case["points"], deviations), *model, bond)
    except corvane.CorvaneError as error:
        # Refused only where the discounting draws the state past the grid: the
        # message names the field and a value that then holds it.
        found = REFUSAL.search(str(error))
        assert found, str(error)
        deviations = float(found.group(1))
        assert deviations > case["standard_deviations"]
        got = value(fourier(case["steps_per_year"], case["points"], deviations), *model, bond)
    accuracy = lattice_accuracy(case["points"], deviations, case["years"], case["alpha"], case["sigma"])
    assert got == pytest.approx(expected, abs=accuracy)


# A 30-year 5 % bond callable yearly at par, alpha 3 %, sigma 1 %, daily steps: a
# step's deviation is a tenth of the spacing at 128 points and a twentieth at 64,
# where a kernel of the step's own width would reach no neighbour and leave the
# bond without its option (about 2.7 per 100 here).
@pytest.mark.parametrize("points", [64, 128, 256])
def test_grids_coarser_than_a_steps_spread_keep_its_variance(points):
    bond = callable_bond(30, 0.05)
    fine = value(fourier(365, 1024), 0.03, 0.01, bond)
    without_volatility = value(fourier(365, 1024), 0.03, 1e-9, bond)
    assert without_volatility - fine > 2.5
    assert value(tree(96), 0.03, 0.01, bond) == pytest.approx(fine, abs=0.005)
    accuracy = lattice_accuracy(points, 10.0, 30, 0.03, 0.01)
    assert value(fourier(365, points), 0.03, 0.01, bond) == pytest.approx(fine, abs=accuracy)


# A 5-year 4 % bond callable yearly, alpha 3 %, sigma 1 %, 256 points: 6 standard
# deviations hold it, to the lattice's accuracy of the wider grids and of the tree.
def test_six_standard_deviations_hold_an_ordinary_bond():
    bond = callable_bond(5, 0.04)
    at_six = value(fourier(48, 256, 6.0), 0.03, 0.01, bond)
    for deviations in (8.0, 10.0, 12.0):
        assert at_six == pytest.approx(value(fourier(48, 256, deviations), 0.03, 0.01, bond), abs=0.002)
    assert at_six == pytest.approx(value(tree(48), 0.03, 0.01, bond), abs=0.002)


# Where the discounting draws the state 2.5 of its deviations from the centre (30
# years without mean reversion at sigma 3 %), a grid of 6 deviations would cut off
# its tail (with the calls only near the end, 2e-3 per 100 at 3 deviations past
# where it is drawn): it is refused naming the field and a value that holds it,
# and that value prices the bond as a wider grid does.
def test_a_grid_that_cannot_hold_the_state_is_refused_naming_the_field():
    bond = callable_bond(30, 0.05, first_call=28)
    with pytest.raises(corvane.CorvaneError) as refused:
        value(fourier(24, 512, 6.0), 0.0, 0.03, bond)
    needed = float(REFUSAL.search(str(refused.value)).group(1))
    assert needed == 7.0
    held = value(fourier(24, 512, needed), 0.0, 0.03, bond)
    wide = value(fourier(24, 1024, 12.0), 0.0, 0.03, bond)
    assert held == pytest.approx(wide, abs=lattice_accuracy(512, needed, 30, 0.0, 0.03))
