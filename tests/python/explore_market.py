"""A small USD market shared by the explorer, script and XVA tests: a SOFR curve
from OIS quotes, a caplet volatility surface, a swaption cube and two SOFR
simulations (a fixed and a cube-calibrated Hull-White model)."""
import corvane
from corvane import (CurveConfiguration, PricingContext, QuoteStore, SimulationConfiguration,
                     VolatilityCubeConfiguration, VolatilitySurfaceConfiguration)

REFERENCE = "2025-01-02"
OIS = [("1Y", 0.04), ("2Y", 0.038), ("5Y", 0.036), ("10Y", 0.035)]
CAPLETS = [f"CapletFloorlet_USD_SOFR_3M_{e}_Absolute_{k}_Straddle_Black" for e in ("6M", "1Y", "2Y")
           for k in ("0.03", "0.04")]
SWAPTIONS = [f"Swaption_USD_SOFR_{e}_{t}_ATM_Normal" for e in ("1Y", "2Y") for t in ("1Y", "5Y")]
HULL_WHITE = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
CALIBRATED = {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
    "source": {"Cube": {"market_index": "SOFR"}},
    "calibration_basket": {"expiries": ["1Y", "2Y"], "tenors": ["1Y"], "strike": "Atm"}}}}}


def quote_store(shifted=None, shift=0.0):
    """The market's quotes, the one named `shifted` moved by `shift`."""
    quotes = [{"identifier": f"OIS_USD_SOFR_{tenor}", "mid": rate} for tenor, rate in OIS]
    quotes += [{"identifier": q, "mid": 0.2 + 0.01 * i} for i, q in enumerate(CAPLETS)]
    quotes += [{"identifier": q, "mid": 0.01 + 0.001 * i} for i, q in enumerate(SWAPTIONS)]
    for quote in quotes:
        if quote["identifier"] == shifted:
            quote["mid"] += shift
    return QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": quotes})


def curve_configuration(index="SOFR"):
    return CurveConfiguration.from_dict({"market_index": index, "day_counter": "Actual365",
                                         "quotes": [f"OIS_USD_SOFR_{tenor}" for tenor, _ in OIS]})


def simulation_configuration(index, model, n_paths=5):
    return SimulationConfiguration.from_dict({"market_index": index, "model": model, "n_paths": n_paths, "seed": 1,
                                              "horizon": "1Y", "frequency": "Quarterly",
                                              "day_counter": "Actual365"})


def context(simulations=None, quotes=None, **kwargs):
    """A context over the market (`quotes` defaults to quote_store()); `simulations`
    defaults to a calibrated SOFR simulation."""
    surface = VolatilitySurfaceConfiguration.from_dict({"market_index": "SOFR", "quotes": CAPLETS,
                                                       "extrapolation_policy": "Reject"})
    cube = VolatilityCubeConfiguration.from_dict({"market_index": "SOFR", "volatility_type": "Normal",
                                                  "quotes": SWAPTIONS, "extrapolation_policy": "Flat"})
    if simulations is None:
        simulations = [simulation_configuration("SOFR", CALIBRATED)]
    return PricingContext(quotes or quote_store(), [curve_configuration()], volatility_surfaces=[surface],
                          volatility_cubes=[cube], simulations=simulations, **kwargs)

