#!/usr/bin/env bash
# Builds and installs corvane once, in build/release, with the native tests and benchmarks.
# The same build tree serves pip (the installed module) and ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 -m pip install -q --no-build-isolation \
    -Cbuild-dir=build/release \
    -Ccmake.define.CORVANE_BUILD_TESTS=ON \
    -Ccmake.define.CORVANE_BUILD_BENCH=ON \
    -Ccmake.define.CORVANE_BUILD_EXAMPLES=ON \
    .
