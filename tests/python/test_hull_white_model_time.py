"""Hull-White model time is the model's own: the day counter that places a curve's
pillars changes no swaption, callable-bond or simulation value. A swaption quote's
instrument, written as a EuropeanSwaption at the one at-the-money strike that the
pricer's and the simulation's calibrations share, reprices the quote; and a calibrated
swaption's sensitivities to every quote equal bumps of a full rebuild (curve, cube and
recalibration)."""

import pytest

import corvane
from corvane import CorvaneError, EuropeanSwaption, SteppedCouponBond, Swap, Trade

REFERENCE = "2025-01-02"
OIS = {f"OIS_USD_SOFR_{t}": r for t, r in [("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.037), ("3Y", 0.036),
                                          ("5Y", 0.0355), ("7Y", 0.0357), ("10Y", 0.036), ("15Y", 0.0365)]}
EXPIRIES = {"1Y": "2026-01-02", "2Y": "2027-01-02", "5Y": "2030-01-02"}
SWAPTIONS = {f"Swaption_USD_SOFR_{e}_5Y_ATM_Normal": v for e, v in zip(EXPIRIES, (0.0098, 0.0097, 0.0090))}
QUOTES = {**OIS, **SWAPTIONS}
GRID = {"steps_per_year": 24, "max_steps": 2048}


def hull_white(expiries=tuple(EXPIRIES), sigma=None):
    if sigma is not None:
        return {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": sigma}}}}
    return {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "SOFR"}},
        "calibration_basket": {"expiries": list(expiries), "tenors": ["5Y"], "strike": "Atm"}}}}}


def context(rows, day_counter="Actual360", swaption_model=None, bond_pricer="TreeBased", grid=GRID,
            simulation_model=None, simulation_day_counter="Actual365", bond_model=None, **kwargs):
    swaption_model = swaption_model or hull_white()
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE,
                                          "quotes": [{"identifier": k, "mid": v} for k, v in rows.items()]})
    curve = corvane.CurveConfiguration.from_dict({"market_index": "SOFR", "day_counter": day_counter,
                                                  "quotes": list(OIS)})
    cube = corvane.VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "volatility_type": "Normal",
                                                          "quotes": list(SWAPTIONS), "extrapolation_policy": "Flat"})
    bond = {"time_grid": grid} if bond_pricer == "TreeBased" else {"time_grid": grid, "fourier_grid": {"points": 256}}
    pricers = [corvane.PricerConfiguration.from_dict(p) for p in (
        {"instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
         "models": [{"market_index": "SOFR", "model": swaption_model}]},
        {"instrument_type": "SteppedCouponBond", "pricer": {bond_pricer: bond},
         "models": [{"market_index": "SOFR", "model": bond_model or hull_white()}]})]
    simulation = corvane.SimulationConfiguration.from_dict({
        "market_index": "SOFR", "model": simulation_model or hull_white(), "n_paths": 4, "seed": 3, "horizon": "6Y",
        "frequency": "Quarterly", "day_counter": simulation_day_counter})
    return corvane.PricingContext(store, [curve], volatility_cubes=[cube], pricer_configurations=pricers,
                                  simulations=[simulation], **kwargs)


def payer(expiry="2027-01-04", maturity="2032-01-04", strike=0.036):
    return EuropeanSwaption("P", expiry, maturity, strike, 1e7, "USD", "SOFR")


def callable_bond():
    bond = SteppedCouponBond(
        identifier="CB", start_date=REFERENCE, maturity_date="2032-01-02", notional=100.0, currency="USD",
        coupons=[{"Fixed": {"rate": 0.04}}], notional_percentages=[1.0],
        call_schedule=[{"start_date": "2027-01-04", "end_date": "2031-01-02", "strike": 100.0}])
    return Trade(bond, REFERENCE, pricing_anchor={"OAS": 0.0})


def model_values(day_counter):
    values = {}
    for pricer in ("TreeBased", "BackwardFourierEvolution"):
        with context(QUOTES, day_counter, hull_white(sigma=0.01), pricer) as ctx:
            values[f"fixed-sigma swaption, {pricer} context"] = ctx.evaluate(Trade(payer(), REFERENCE),
                                                                            ["Value"]).price
            values[f"callable bond, {pricer}"] = ctx.evaluate(callable_bond(), ["Value"]).price
    with context(QUOTES, day_counter) as ctx:
        values["calibrated swaption"] = ctx.evaluate(Trade(payer(), REFERENCE), ["Value"]).price
        simulation = ctx.simulation("SOFR")
        diagnostics = simulation.calibration_diagnostics()
        for column in ("calibrated_sigma", "t", "forward_rate", "market_price"):
            values.update({f"{column} {i}": v for i, v in enumerate(diagnostics[column])})
        values.update({f"path {i}": v for i, v in enumerate(simulation.paths().to_numpy().ravel())})
    return values


def test_the_curves_day_counter_changes_no_model_value():
    # Actual360 and Actual365 place the same bootstrapped discount factors at
    # proportional times, so the two curves agree at every date. Short rates of the
    # paths, which can sit near zero, are held to 1e-11 absolute.
    expected = model_values("Actual365")
    values = model_values("Actual360")
    assert values.keys() == expected.keys()
    for name, value in expected.items():
        assert values[name] == pytest.approx(value, rel=1e-10, abs=1e-11), name


@pytest.mark.parametrize("quote", SWAPTIONS)
def test_the_quotes_own_swaption_reprices_it_at_the_one_atm_strike(quote):
    expiry = quote.split("_")[3]
    start = EXPIRIES[expiry]
    end = str(int(start[:4]) + 5) + start[4:]
    with context(QUOTES, swaption_model=hull_white([expiry])) as ctx:
        row = ctx.simulation("SOFR").calibration_diagnostics().set_index("identifier").loc[quote]
        # The at-the-money strike is the underlying swap's par rate.
        underlying = Swap("U", start, end, 1e6, 0.03, "USD", "SOFR", fixed_leg_frequency="Annual")
        par_rate = ctx.evaluate(Trade(underlying, REFERENCE), ["FairRate"]).fair_rate
        assert row["effective_strike"] == pytest.approx(par_rate, rel=1e-12)
        # The swaption priced under the pricer's own calibration to the quote.
        swaption = EuropeanSwaption("Q", start, end, row["effective_strike"], 1e6, "USD", "SOFR")
        value = ctx.evaluate(Trade(swaption, REFERENCE), ["Value"]).price
    assert value == pytest.approx(1e6 * row["market_price"], rel=1e-9)


@pytest.mark.parametrize("expiry", ["2026-07-02", "2028-07-03", "2030-01-02"])
def test_calibrated_swaption_sensitivities_equal_a_full_rebuild(expiry):
    # The value reads the sigmas through the state variance at its expiry. Between
    # two basket expiries the bootstrap ties that variance to both quotes (an earlier
    # quote moves the later sigma the other way); at a basket expiry to its quote alone.
    trade = Trade(payer(expiry, str(int(expiry[:4]) + 5) + expiry[4:]), REFERENCE)

    def value(rows):
        with context(rows) as ctx:
            return ctx.evaluate(trade, ["Value"]).price

    with context(QUOTES) as ctx:
        reported = dict(ctx.evaluate(trade, ["Value", "Sensitivities"]).raw_sensitivities)
    for label in QUOTES:
        # Bumps well above the calibration's solver tolerance (1e-12 of price per unit).
        h = 1e-5 if label.startswith("OIS") else 1e-4
        up, down = dict(QUOTES), dict(QUOTES)
        up[label] += h
        down[label] -= h
        difference = (value(up) - value(down)) / (2 * h)
        assert reported.get(label, 0.0) == pytest.approx(difference, rel=1e-4, abs=1.0), label


# Day counters that a model would take and ignore are refused naming the field; the
# ones a model applies move its figures.
LGM = {"Lgm": {"lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}


@pytest.mark.parametrize("model", [hull_white(), hull_white(sigma=0.01), LGM], ids=["calibrated", "fixed", "lgm"])
def test_a_short_rate_simulation_refuses_a_day_counter_it_would_ignore(model):
    with pytest.raises(CorvaneError, match="^building Monte Carlo simulations: Invalid value error: Simulation for SOFR: "
                                           "day_counter Actual360 does not "
                                           "apply to a short-rate model, which runs on Actual365 model time"):
        with context(QUOTES, simulation_model=model, simulation_day_counter="Actual360"):
            pass


def test_a_lognormal_simulation_applies_its_day_counter():
    fixings = corvane.FixingStore()
    fixings.add("SOFR", REFERENCE, 100.0)
    brownian = {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": None}}
    figures = {}
    for day_counter in ("Actual365", "Actual360"):
        with context(QUOTES, simulation_model=brownian, simulation_day_counter=day_counter, fixings=fixings) as ctx:
            simulation = ctx.simulation("SOFR")
            figures[day_counter] = simulation.dt, list(simulation.paths().to_numpy().ravel())
    assert figures["Actual360"][0] == pytest.approx(figures["Actual365"][0] * 365 / 360)
    assert figures["Actual360"][1] != figures["Actual365"][1]


def test_a_calibrated_bond_model_refuses_a_time_grid_day_counter_it_would_ignore():
    grid = {**GRID, "day_counter": "Thirty360"}
    with context(QUOTES, grid=grid) as ctx:
        with pytest.raises(CorvaneError, match="time_grid.day_counter Thirty360 does not apply to a calibrated model, "
                                               "whose sigmas run on Actual365 model time"):
            ctx.evaluate(callable_bond(), ["Value"])
    # A fixed sigma is a number per year of the grid's own day counter: applied.
    values = []
    for time_grid in (GRID, grid):
        with context(QUOTES, bond_model=hull_white(sigma=0.01), grid=time_grid) as ctx:
            values.append(ctx.evaluate(callable_bond(), ["Value"]).price)
    assert values[0] != values[1]
