"""A fixed-rate bond priced from its clean price: dirty price, yield to maturity,
z-spread over the SOFR curve, modified duration, cashflows and quote sensitivities.

    python3 examples/bond.py [quotes.csv]
"""
import sys

import corvane as cv
from _market import DATA, curve_configurations, quote_store, read_quotes

rows = read_quotes(sys.argv[1] if len(sys.argv) > 1 else DATA / "usd_quotes.csv")
quotes = quote_store(rows)
curves = curve_configurations(rows, ["SOFR"])

# A 4.25% semiannual bullet bond of 100 units, discounted on SOFR. The yield is a
# semiannually compounded ActualActual rate here; left out, compounding is Simple
# over the whole horizon (see the README's conventions).
bond = cv.FixedRateBond("UST-4.25-2030", "2024-11-15", "2030-11-15", 100.0, 0.0425, "USD", "SOFR",
                        day_counter="ActualActual", compounding="Compounded", rate_frequency="Semiannual",
                        payment_frequency="Semiannual")
# The clean price anchors the valuation: the z-spread is the one that reprices it.
trade = cv.Trade(bond, "2025-01-02", pricing_anchor=cv.BondPricingAnchor.clean_price(98.75))

with cv.PricingContext(quotes, curves) as context:
    results = context.evaluate(trade, ["Value", "YieldToMaturity", "ZSpread", "ModifiedDuration",
                                       "Sensitivities", "Cashflows"])

print(f"{bond}")
print(f"Clean price 98.75 -> dirty price {results.price:.6f} per 100 units "
      f"(accrued {results.price - 98.75:.6f})")
print(f"Yield to maturity {results.yield_to_maturity:.4%}, z-spread {results.z_spread * 1e4:.2f} bp, "
      f"modified duration {results.modified_duration:.4f}")

print("\nCashflows:")
flows = results.cashflows.sort_values("payment_date")[["payment_date", "type", "amount", "accrual_period"]]
print(flows.to_string(index=False, formatters={"amount": "{:.6f}".format, "accrual_period": "{:.6f}".format}))

print("\nSensitivity of the dirty price to each quote and to the z-spread (per unit):")
sensitivities = results.sensitivities
sensitivities = sensitivities[sensitivities["value"].abs() > 1e-9]
print(sensitivities.to_string(index=False, float_format=lambda value: f"{value:,.4f}"))
