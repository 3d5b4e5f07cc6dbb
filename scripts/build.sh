#!/usr/bin/env bash
# Builds and installs corvane in build/release: the library, the example programs and the
# module; `bash scripts/build.sh --tests` builds the native test suites and the benchmarks
# as well (compiled only: a benchmark that no longer compiles fails the build, none is run).
# Both build the library with the same flags in the same tree, so the test command reuses
# what the demo built (and ctest runs there).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
if [ "${1:-}" = "--tests" ]; then
    tests=ON
fi
bash scripts/setup.sh
if [ -f build/release/build.ninja ]; then
    echo "Building corvane in build/release (only what changed since the last build)"
elif [ "$tests" = ON ]; then
    echo "Building corvane and its native tests in build/release: the first build runs about" \
         "335 compile and link steps; later runs reuse the build"
else
    echo "Building corvane in build/release: the first build runs about 115 compile and" \
         "link steps; later runs reuse the build"
fi
mkdir -p build
# pip's verbose output carries the compiler's progress; show one line per step ("[12/420] ...").
if ! python3 -m pip install -v --no-build-isolation \
        -Cbuild-dir=build/release \
        -Ccmake.define.CORVANE_BUILD_TESTS=$tests \
        -Ccmake.define.CORVANE_BUILD_BENCH=$tests \
        -Ccmake.define.CORVANE_BUILD_EXAMPLES=ON \
        . 2>&1 | tee build/pip-install.log | { grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] ' || true; }; then
    echo "The build failed; the end of build/pip-install.log:" >&2
    tail -n 60 build/pip-install.log >&2
    exit 1
fi
echo "corvane is installed (full build log: build/pip-install.log)"
