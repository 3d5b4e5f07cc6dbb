"""Curve configurations and trades loaded from the bundled JSON files, priced, written
back to JSON and loaded again from what was written.

    python3 examples/json_round_trip.py [output directory]

The written files go to the output directory (a temporary one by default).
"""
import json
import pathlib
import sys
import tempfile

import corvane as cv
from _market import DATA, quote_store, read_quotes

quotes = quote_store(read_quotes(DATA / "usd_quotes.csv"))

# A file holding a list of configurations gives a list.
curves = cv.CurveConfiguration.from_json(str(DATA / "usd_curves.json"))
# One instrument per file, in the keywords of its class's constructor.
swap = cv.Swap.from_json(str(DATA / "trades" / "swap_5y.json"))
bond = cv.FixedRateBond.from_json(str(DATA / "trades" / "bond_2030.json"))


def value(curve_configurations, swap, bond):
    trades = [cv.Trade(swap, "2025-01-02", cv.Side.PayShort),
              cv.Trade(bond, "2025-01-02", pricing_anchor=cv.BondPricingAnchor.clean_price(98.75))]
    with cv.PricingContext(quotes, curve_configurations) as context:
        return {trade.instrument.identifier: context.evaluate(trade).price for trade in trades}


before = value(curves, swap, bond)
for identifier, price in before.items():
    print(f"{identifier:15} {price:,.6f}")

output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp())
output.mkdir(parents=True, exist_ok=True)
# to_dict gives the record with every default filled in (every trade class writes
# itself so); repr gives compact JSON.
(output / "curves.json").write_text(json.dumps([curve.to_dict() for curve in curves], indent=2))
(output / "bond.json").write_text(json.dumps(bond.to_dict(), indent=2))
(output / "swap.json").write_text(json.dumps(swap.to_dict(), indent=2))
print(f"\nWritten to {output}:")
print(repr(curves[1]))
print(json.dumps(bond.to_dict()))
print(json.dumps(swap.to_dict()))

after = value(cv.CurveConfiguration.from_json(str(output / "curves.json")),
              cv.Swap.from_json(str(output / "swap.json")), cv.FixedRateBond.from_json(str(output / "bond.json")))
print("\nSame values after the round trip:", after == before)
