#!/usr/bin/env bash
# Builds and installs corvane once, in build/release, with the native tests and benchmarks.
# The same build tree serves pip (the installed module) and ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -f build/release/build.ninja ]; then
    echo "Building corvane in build/release (only what changed since the last build)"
else
    echo "Building corvane in build/release: the first build runs about 460 compile and link steps," \
         "about 10 minutes on 2 cores, 3 on 8; later runs reuse the build"
fi
mkdir -p build
# pip's verbose output carries the compiler's progress; show one line per step ("[12/420] ...").
if ! python3 -m pip install -v --no-build-isolation \
        -Cbuild-dir=build/release \
        -Ccmake.define.CORVANE_BUILD_TESTS=ON \
        -Ccmake.define.CORVANE_BUILD_BENCH=ON \
        -Ccmake.define.CORVANE_BUILD_EXAMPLES=ON \
        . 2>&1 | tee build/pip-install.log | { grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] ' || true; }; then
    echo "The build failed; the end of build/pip-install.log:" >&2
    tail -n 60 build/pip-install.log >&2
    exit 1
fi
echo "corvane is installed (full build log: build/pip-install.log)"
