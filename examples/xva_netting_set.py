"""CVA and FVA of a netting set of two SOFR swaps under an LGM model, with the
netting set's exposure profile (EPE, ENE, EE by date), printed and, when matplotlib
is installed, drawn to xva_exposure.png in the current directory.

    python3 examples/xva_netting_set.py [quotes.csv]
"""
import sys

import corvane as cv
from _market import DATA, curve_configurations, quote_store, read_quotes

rows = read_quotes(sys.argv[1] if len(sys.argv) > 1 else DATA / "usd_quotes.csv")
quotes = quote_store(rows)
curves = curve_configurations(rows, ["SOFR"])

# We pay fixed on 10m for 5 years and receive fixed on 5m for 10 years with one client.
trades = [
    cv.Trade(cv.Swap("IRS-5Y", "2025-01-06", "2030-01-06", 10_000_000, 0.0355, "USD", "SOFR"),
             "2025-01-02", cv.Side.PayShort),
    cv.Trade(cv.Swap("IRS-10Y", "2025-01-06", "2035-01-06", 5_000_000, 0.0360, "USD", "SOFR"),
             "2025-01-02", cv.Side.LongReceive),
]
# Uncollateralised: the client's credit spread and recovery drive the CVA, the
# funding spread the FVA.
csa = cv.CsaTerms("SOFR", "USD", credit_spread=0.012, recovery=0.4, funding_spread=0.005)
netting_set = cv.NettingSet("ACME", trades, csa)
config = cv.XvaConfig.from_dict({
    "model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
    "n_paths": 500, "seed": 7, "frequency": "Quarterly"})

with cv.PricingContext(quotes, curves) as context:
    result = context.run_xva(config, [netting_set])

print(result.xva_values.to_string(index=False, float_format=lambda v: f"{v:,.2f}"))

sensitivities = result.sensitivities
largest = sensitivities.reindex(sensitivities["value"].abs().sort_values(ascending=False).index).head(6)
print("\nLargest sensitivities (per unit of each parameter or quote):")
print(largest.to_string(index=False, float_format=lambda v: f"{v:,.2f}"))

(profile,) = result.exposures
frame = profile.to_dataframe()
print(f"\nExposure profile of {profile.netting_set} ({len(frame)} dates), every fourth date:")
print(frame.iloc[::4].to_string(index=False, float_format=lambda v: f"{v:,.0f}"))

try:
    import matplotlib
except ImportError:
    print("\n(matplotlib is not installed: no chart drawn)")
else:
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    dates = [str(date) for date in frame["date"]]
    figure, axes = plt.subplots(figsize=(9, 4))
    for column in ("epe", "ene", "ee"):
        axes.plot(range(len(dates)), frame[column], label=column.upper())
    axes.set_xticks(range(0, len(dates), 8), dates[::8])
    axes.set_ylabel("USD")
    axes.set_title(f"Exposure of netting set {profile.netting_set}")
    axes.legend()
    figure.tight_layout()
    figure.savefig("xva_exposure.png")
    print("\nChart written to xva_exposure.png")
