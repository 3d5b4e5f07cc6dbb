#!/usr/bin/env bash
# Builds corvane and runs the demo on the bundled example data: a swap schedule,
# SOFR and TermSOFR3m curves bootstrapped from examples/data/usd_quotes.csv with
# their quote sensitivities (native), then the Python module's conventions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/release/curve_demo examples/data/usd_quotes.csv
echo
python3 examples/demo.py
