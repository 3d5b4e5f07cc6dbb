#!/usr/bin/env bash
# Runs every test: builds once, then the native suites (ctest) and the Python suite (pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build/release --output-on-failure -j "$(nproc)"
cd tests/python && python3 -m pytest -q .
