"""A Hull-White model calibrated to a normal swaption cube: the bootstrapped sigmas
in the diagnostics reprice every basket swaption, under positive and negative
rates; a failed fit names the calibration and the instrument; a callable bond's
sensitivities to every rate and volatility quote equal central differences of a
full rebuild (curve, cube and recalibration), on the tree and by Fourier, on a
cube of at-the-money quotes, on a skewed cube of strikes read at the moving forward
and on a skewed cube of moneyness, read at the money whatever the forward."""

import pytest

import corvane
from corvane import CorvaneError, Trade

REFERENCE = "2025-01-02"
TENORS = ("1Y", "2Y", "5Y", "10Y", "20Y")
EXPIRIES = ("1Y", "2Y", "5Y")
SWAPTIONS = [f"Swaption_USD_SOFR_{e}_5Y_ATM_Normal" for e in EXPIRIES]
SKEWED = {"strikes": [f"Swaption_USD_SOFR_{e}_5Y_Absolute_{k}_Normal" for e in EXPIRIES
                      for k in ("0.01", "0.03", "0.05")],
          "moneyness": [f"Swaption_USD_SOFR_{e}_5Y_{k}_Normal" for e in EXPIRIES
                        for k in ("Relative_-0.02", "ATM_0.0", "Relative_0.02")]}
GRID = {"steps_per_year": 24, "max_steps": 2048, "day_counter": "Actual365"}
PRICERS = {"tree": {"TreeBased": {"time_grid": GRID}},
           "fourier": {"BackwardFourierEvolution": {"time_grid": GRID,
                                                     "fourier_grid": {"points": 256, "standard_deviations": 8.0}}}}


def quotes(rate, volatilities=(0.005, 0.0055, 0.006), skewed=None):
    rows = {f"OIS_USD_SOFR_{t}": rate + 0.001 * i for i, t in enumerate(TENORS)}
    if skewed:
        # Normal volatilities falling by 5 bp per 1 % of strike (or of moneyness), one
        # level per expiry at 3 % (or at the money).
        at = 0.03 if skewed == "strikes" else 0.0
        rows.update({q: volatilities[EXPIRIES.index(q.split("_")[3])] - 0.05 * (float(q.split("_")[-2]) - at)
                     for q in SKEWED[skewed]})
    else:
        rows.update(zip(SWAPTIONS, volatilities))
    return rows


def calibrated(expiries=EXPIRIES):
    return {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "SOFR"}},
        "calibration_basket": {"expiries": list(expiries), "tenors": ["5Y"], "strike": "Atm"}}}}}


def context(rows, pricer="tree", simulation=False):
    swaptions = [q for q in rows if q.startswith("Swaption")]
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE,
                                          "quotes": [{"identifier": k, "mid": v} for k, v in rows.items()]})
    curve = corvane.CurveConfiguration.from_dict({"market_index": "SOFR", "day_counter": "Actual360",
                                                  "quotes": [f"OIS_USD_SOFR_{t}" for t in TENORS]})
    cube = corvane.VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "volatility_type": "Normal",
                                                          "quotes": swaptions, "extrapolation_policy": "Flat"})
    pricers = [corvane.PricerConfiguration.from_dict({
        "instrument_type": "SteppedCouponBond", "pricer": PRICERS[pricer],
        "models": [{"market_index": "SOFR", "model": calibrated()}]})]
    simulations = [corvane.SimulationConfiguration.from_dict({
        "market_index": "SOFR", "model": calibrated(), "n_paths": 2, "seed": 1, "horizon": "1Y",
        "frequency": "Quarterly", "day_counter": "Actual365"})] if simulation else []
    return corvane.PricingContext(store, [curve], volatility_cubes=[cube], pricer_configurations=pricers,
                                  simulations=simulations)


def callable_bond():
    bond = corvane.SteppedCouponBond(
        identifier="CB", start_date=REFERENCE, maturity_date="2035-01-02", notional=100.0, currency="USD",
        coupons=[{"Fixed": {"rate": 0.03}}] * 5 + [{"Fixed": {"rate": 0.04}}] * 5, notional_percentages=[1.0],
        call_schedule=[{"start_date": "2027-01-04", "end_date": "2034-01-03", "strike": 100.0}])
    return Trade(bond, REFERENCE, pricing_anchor={"OAS": 0.0})


@pytest.mark.parametrize("rate", [0.03, -0.005])
def test_the_bootstrapped_sigmas_reprice_every_basket_swaption(rate):
    with context(quotes(rate), simulation=True) as ctx:
        diagnostics = ctx.simulation("SOFR").calibration_diagnostics()
    assert list(diagnostics["identifier"]) == SWAPTIONS
    assert (diagnostics["price_error"].abs() < 1e-10).all()
    assert (diagnostics["calibrated_sigma"] > 0).all()
    # Rising normal volatilities over a flat-ish curve: each later sigma is higher.
    assert list(diagnostics["calibrated_sigma"]) == sorted(diagnostics["calibrated_sigma"])


def test_a_failed_fit_names_the_calibration_and_the_instrument():
    # The 2Y volatility far below what the 1Y sigma alone already gives to 2Y.
    with pytest.raises(CorvaneError, match="Hull-White calibration to Swaption_USD_SOFR_2Y_5Y_ATM_Normal: Solver "
                                           "error: Bisection requires a sign change over the bracket."):
        with context(quotes(0.03, (0.01, 0.001, 0.006)), simulation=True):
            pass


@pytest.mark.parametrize("rate, skewed", [(0.03, None), (-0.005, None), (0.03, "strikes"), (0.03, "moneyness")])
@pytest.mark.parametrize("pricer", ["tree", "fourier"])
def test_callable_bond_sensitivities_equal_a_full_rebuild(pricer, rate, skewed):
    rows = quotes(rate, skewed=skewed)

    def value(moved):
        with context(moved, pricer) as ctx:
            return ctx.evaluate(callable_bond(), ["Value"]).price

    with context(rows, pricer) as ctx:
        reported = dict(ctx.evaluate(callable_bond(), ["Value", "Sensitivities"]).raw_sensitivities)
    assert set(rows) <= set(reported)
    # Small bumps: the value has a kink wherever a node's call decision flips, and
    # larger bumps average over those kinks.
    for label in rows:
        h = 1e-6 if label.startswith("OIS") else 1e-4 * rows[label]
        up, down = dict(rows), dict(rows)
        up[label] += h
        down[label] -= h
        difference = (value(up) - value(down)) / (2 * h)
        assert reported[label] == pytest.approx(difference, rel=1e-5, abs=5e-4), label
