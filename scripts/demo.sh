#!/usr/bin/env bash
# Builds corvane and runs the demo on the bundled example data
# (examples/data/usd_quotes.csv): natively, a swap schedule and the SOFR and
# TermSOFR3m curves with their quote sensitivities; then, from Python, a 5-year
# swap priced in a PricingContext: value, fair rate, quote sensitivities, cashflows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/release/curve_demo examples/data/usd_quotes.csv
echo
python3 examples/demo.py
