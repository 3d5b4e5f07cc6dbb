"""A Hull-White alpha of 0 (no mean reversion) and a little below it: read from every
source and from a file an earlier version wrote, simulated and valued on the tree and
the Fourier grid with values continuous through 0, fixed or calibrated; the closed-form
swaption pricer alone refuses it, when the context is made."""
import json

import numpy as np
import pytest

import corvane
from corvane import CorvaneError, PricerConfiguration, SimulationConfiguration, SteppedCouponBond, Trade

REFERENCE = "2025-01-02"
OIS = {f"OIS_USD_SOFR_{t}": r for t, r in [("6M", 0.0415), ("1Y", 0.0395), ("2Y", 0.037), ("3Y", 0.036),
                                          ("5Y", 0.0355), ("7Y", 0.0357), ("10Y", 0.036)]}
SWAPTIONS = {f"Swaption_USD_SOFR_{e}_5Y_ATM_Normal": v for e, v in [("1Y", 0.0098), ("2Y", 0.0097)]}
GRID = {"steps_per_year": 24, "max_steps": 2048}
# Close to 0 on either side: every value moves by about alpha times its size.
NEAR_ZERO = [1e-8, -1e-8]


def hull_white(alpha, calibrated=False):
    if not calibrated:
        return {"HullWhite": {"alpha": alpha, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
    return {"HullWhite": {"alpha": alpha, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "SOFR"}},
        "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["5Y"], "strike": "Atm"}}}}}


def bond_pricer(name):
    return {"TreeBased": {"time_grid": GRID}} if name == "TreeBased" else {
        "BackwardFourierEvolution": {"time_grid": GRID, "fourier_grid": {"points": 256}}}


def market(pricers, simulations):
    store = corvane.QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": [
        {"identifier": k, "mid": v} for k, v in {**OIS, **SWAPTIONS}.items()]})
    curve = corvane.CurveConfiguration.from_dict({"market_index": "SOFR", "quotes": list(OIS)})
    cube = corvane.VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "volatility_type": "Normal",
                                                          "quotes": list(SWAPTIONS), "extrapolation_policy": "Flat"})
    return corvane.PricingContext(store, [curve], volatility_cubes=[cube], pricer_configurations=pricers,
                                  simulations=simulations)


def context(model, pricer="TreeBased", swaption_model=None):
    pricers = [PricerConfiguration.from_dict({"instrument_type": "SteppedCouponBond", "pricer": bond_pricer(pricer),
                                              "models": [{"market_index": "SOFR", "model": model}]})]
    if swaption_model is not None:
        pricers.append(PricerConfiguration.from_dict({
            "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
            "models": [{"market_index": "SOFR", "model": swaption_model}]}))
    simulation = SimulationConfiguration.from_dict({"market_index": "SOFR", "model": model, "n_paths": 64,
                                                    "seed": 3, "horizon": "3Y", "frequency": "Quarterly"})
    return market(pricers, [simulation])


def callable_bond():
    bond = SteppedCouponBond(
        identifier="CB", start_date=REFERENCE, maturity_date="2030-01-02", notional=100.0, currency="USD",
        coupons=[{"Fixed": {"rate": 0.04}}], notional_percentages=[1.0],
        call_schedule=[{"start_date": "2026-01-02", "end_date": "2029-01-02", "strike": 100.0}])
    return Trade(bond, REFERENCE, pricing_anchor={"OAS": 0.0})


def figures(model, pricer):
    """The callable bond's value and the simulated short rates under one model."""
    with context(model, pricer) as ctx:
        return ctx.evaluate(callable_bond()).price, ctx.simulation("SOFR").paths().to_numpy()


def from_json_file(cls, record, tmp_path):
    path = tmp_path / "configurations.json"
    path.write_text(json.dumps([record]))
    return cls.from_json(str(path))[0]


READERS = {"dict": lambda cls, record, _: cls.from_dict(record),
           "JSON values": lambda cls, record, _: cls.from_dict_list([record])[0],
           "JSON text": from_json_file}
RECORDS = {SimulationConfiguration: lambda model: {"market_index": "SOFR", "model": model, "horizon": "1Y"},
           PricerConfiguration: lambda model: {"instrument_type": "SteppedCouponBond", "pricer": bond_pricer("TreeBased"),
                                               "models": [{"market_index": "SOFR", "model": model}]}}


@pytest.mark.parametrize("alpha", [0.0, -0.0, -0.05, 1e-300])
@pytest.mark.parametrize("cls", list(RECORDS), ids=lambda cls: cls.__name__)
@pytest.mark.parametrize("reader", list(READERS))
def test_an_alpha_of_zero_or_a_little_below_reads_from_every_source(tmp_path, reader, cls, alpha):
    made = READERS[reader](cls, RECORDS[cls](hull_white(alpha)), tmp_path)
    assert json.dumps(made.to_dict()).count(json.dumps(hull_white(alpha))) == 1


# As an earlier version wrote them, when every reader took a Hull-White alpha of 0.
EARLIER_FILES = {
    SimulationConfiguration:
        '[{"market_index":"SOFR","model":{"HullWhite":{"alpha":0.0,"parameter_source":{"Fixed":{"sigma":0.01}}}},'
        '"n_paths":64,"seed":3,"horizon":"3Y","frequency":"Quarterly","day_counter":"Actual365"}]',
    PricerConfiguration:
        '[{"instrument_type":"SteppedCouponBond","pricer":{"TreeBased":{"time_grid":{"steps_per_year":24,'
        '"max_steps":2048,"day_counter":"Actual365"}}},"models":[{"market_index":"SOFR","model":{"HullWhite":'
        '{"alpha":0.0,"parameter_source":{"Fixed":{"sigma":0.01}}}}}]}]',
}


def test_a_file_an_earlier_version_wrote_with_alpha_zero_reads_and_values_again(tmp_path):
    read = {}
    for cls, text in EARLIER_FILES.items():
        path = tmp_path / f"{cls.__name__}.json"
        path.write_text(text)
        (read[cls],) = cls.from_json(str(path))
        assert repr(read[cls]) == f"{cls.__name__}({text[1:-1]})"
    with market([read[PricerConfiguration]], [read[SimulationConfiguration]]) as made:
        assert np.isfinite(made.evaluate(callable_bond()).price)
        assert np.isfinite(made.simulation("SOFR").paths().to_numpy()).all()


@pytest.mark.parametrize("calibrated", [False, True], ids=["fixed", "calibrated"])
@pytest.mark.parametrize("pricer", ["TreeBased", "BackwardFourierEvolution"])
def test_values_and_paths_are_continuous_in_alpha_through_zero(pricer, calibrated):
    price, paths = figures(hull_white(0.0, calibrated), pricer)
    assert np.isfinite(price) and np.isfinite(paths).all()
    for alpha in NEAR_ZERO:
        near_price, near_paths = figures(hull_white(alpha, calibrated), pricer)
        assert near_price == pytest.approx(price, rel=1e-7)
        np.testing.assert_allclose(near_paths, paths, rtol=0, atol=5e-9)
    # Reversion both ways moves the figures: 0 is no rounding of a positive alpha.
    assert figures(hull_white(0.03, calibrated), pricer)[0] != pytest.approx(price, rel=1e-4)
    below, below_paths = figures(hull_white(-0.05, calibrated), pricer)
    assert np.isfinite(below) and np.isfinite(below_paths).all()
    assert below != pytest.approx(price, rel=1e-4)


@pytest.mark.parametrize("alpha", [0.0, -0.0, -0.01])
def test_the_closed_form_swaption_refuses_an_alpha_not_above_zero_where_a_swaption_is_valued(alpha):
    swaption = Trade(corvane.EuropeanSwaption("W", "2026-01-02", "2031-01-02", 0.03, 1e6, "USD", "SOFR"), REFERENCE)
    with context(hull_white(0.03), swaption_model=hull_white(alpha)) as ctx:
        with pytest.raises(CorvaneError) as info:
            ctx.evaluate(swaption)
    assert str(info.value).endswith(
        "Invalid value error: Hull-White alpha must be finite and positive; in the HullWhite model for SOFR")
    with context(hull_white(alpha), swaption_model=hull_white(1e-4)):
        pass
