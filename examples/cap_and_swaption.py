"""A 5-year cap on 3-month TermSOFR and a 2Y x 5Y payer swaption on SOFR, priced from
the bundled volatility quotes: a Black caplet surface and a Normal swaption cube to
which a Hull-White model is calibrated.

    python3 examples/cap_and_swaption.py [quotes.csv] [volatilities.csv]
"""
import sys

import corvane as cv
from _market import DATA, curve_configurations, quote_store, read_quotes

rates = read_quotes(sys.argv[1] if len(sys.argv) > 1 else DATA / "usd_quotes.csv")
volatilities = read_quotes(sys.argv[2] if len(sys.argv) > 2 else DATA / "usd_volatilities.csv")

# Rate and volatility quotes live in one store; each configuration picks its own.
quotes = quote_store(rates + volatilities)
curves = curve_configurations(rates, ["SOFR", "TermSOFR3m"])
# Caplet quotes (expiry x strike) make a surface; swaption quotes (expiry x tenor) a cube.
surface = cv.VolatilitySurfaceConfiguration.from_dict({
    "market_index": "TermSOFR3m", "volatility_type": "Black", "extrapolation_policy": "Flat",
    "quotes": [name for name, _ in volatilities if name.startswith("CapletFloorlet_")]})
cube = cv.VolatilityCubeConfiguration.from_dict({
    "market_index": "SOFR", "volatility_type": "Normal", "extrapolation_policy": "Flat",
    "quotes": [name for name, _ in volatilities if name.startswith("Swaption_")]})
# Swaptions have no default pricer: a Hull-White closed form whose volatility is
# calibrated to the cube's 2Y x 5Y quote.
swaption_pricer = cv.PricerConfiguration.from_dict({
    "instrument_type": "EuropeanSwaption", "pricer": "HullWhiteClosedForm",
    "models": [{"market_index": "SOFR", "model": {"HullWhite": {"alpha": 0.03, "parameter_source": {"Calibrated": {
        "source": {"Cube": {"market_index": "SOFR"}},
        "calibration_basket": {"expiries": ["2Y"], "tenors": ["5Y"], "strike": "Atm"}}}}}}]})

cap = cv.CapFloor("CAP-5Y-4%", "2025-01-06", "2030-01-06", 0.04, 10_000_000, "USD", "TermSOFR3m", "Cap")
# Fixed leg annual unless fixed_leg_frequency says otherwise.
swaption = cv.EuropeanSwaption("PAYER-2Y5Y", "2027-01-04", "2032-01-04", 0.036, 10_000_000, "USD", "SOFR")

with cv.PricingContext(quotes, curves, volatility_surfaces=[surface], volatility_cubes=[cube],
                       pricer_configurations=[swaption_pricer]) as context:
    for instrument in (cap, swaption):
        results = context.evaluate(cv.Trade(instrument, "2025-01-02", cv.Side.LongReceive),
                                   ["Value", "Sensitivities"])
        print(f"{instrument.identifier}: value {results.price:,.2f} USD")
        sensitivities = results.sensitivities
        volatility = sensitivities[sensitivities["pillar"].str.startswith(("CapletFloorlet_", "Swaption_"))]
        volatility = volatility[volatility["value"].abs() > 1e-6]
        print("  vega per unit of each volatility quote:")
        print(volatility.to_string(index=False, header=False, float_format=lambda v: f"{v:,.2f}"))
        rate = sensitivities[~sensitivities.index.isin(volatility.index)]
        print(f"  sum of the sensitivities to the rate quotes: {rate['value'].sum():,.2f} per unit\n")
