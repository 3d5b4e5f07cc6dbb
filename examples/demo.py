"""corvane demo, Python side: a 5-year SOFR swap priced on curves bootstrapped from the
bundled quotes, with its fair rate, quote sensitivities and cashflow table."""
import sys

import corvane as cv
from _market import DATA, curve_configurations, quote_store, read_quotes

rows = read_quotes(sys.argv[1] if len(sys.argv) > 1 else DATA / "usd_quotes.csv")
quotes = quote_store(rows)
curves = curve_configurations(rows, ["SOFR", "TermSOFR3m"])
csa = cv.SingleCurveCSADiscountPolicy("USD", "SOFR")

print("Conventions: dates as", cv.Date(2025, 1, 2), "| periods as", cv.Period.parse("5Y"),
      "| Actual360 year fraction 2025-01-06 to 2030-01-06:",
      round(cv.DayCounter.Actual360.year_fraction("2025-01-06", "2030-01-06"), 6))

swap = cv.Swap("IRS-5Y", "2025-01-06", "2030-01-06", 10_000_000, 0.0355, "USD", "SOFR")
trade = cv.Trade(swap, "2025-01-02", cv.Side.PayShort)

with cv.PricingContext(quotes=quotes, curves=curves, csa_policy=csa) as context:
    print("\nBootstrapped:", ", ".join(str(curve) for curve in context.curves()))
    results = context.evaluate(trade, [cv.Request.Value, cv.Request.FairRate, cv.Request.Sensitivities,
                                       cv.Request.Cashflows])

print(f"\n{results}")
print(f"Value of paying 3.55% fixed on 10m: {results.price:,.2f} USD; fair rate {results.fair_rate:.6%}")

sensitivities = results.sensitivities
sensitivities = sensitivities[sensitivities["value"].abs() > 1e-9]
print("\nSensitivity of the value to each quote (per unit of quote):")
print(sensitivities.to_string(index=False, float_format=lambda value: f"{value:,.2f}"))

print("\nCashflows:")
flows = results.cashflows[["payment_date", "type", "amount", "fixing", "accrual_period", "leg_index"]]
print(flows.to_string(index=False, na_rep="", formatters={
    "amount": "{:,.2f}".format, "fixing": lambda v: "" if v != v else f"{v:.6f}", "accrual_period": "{:.6f}".format}))
