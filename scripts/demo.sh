#!/usr/bin/env bash
# Builds corvane and runs the demo on the bundled example data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
python3 examples/demo.py
