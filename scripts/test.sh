#!/usr/bin/env bash
# Runs every test: checks that the native modules include each other one way only, builds
# the library, the module and the native suites once (reusing what the demo built), then
# runs the native suites (ctest) and the Python suite (pytest), then the native suites again
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and those that run threads
# with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check_includes.py
bash scripts/build.sh --tests
ctest --test-dir build/release --output-on-failure -j "$(nproc)"
# The Python suite spread over every core by pytest-xdist.
(cd tests/python && python3 -m pytest -q -n "$(nproc)" .)

# The DataFrame tests again under the lowest numpy and pandas the package declares,
# installed once into build/lowest-pandas and put ahead of this environment's own, with the
# module from the build.
lowest=(numpy 1.26.4 pandas 2.2.1)
if ! PYTHONPATH=build/lowest-pandas python3 -c "import sys, numpy, pandas
sys.exit([numpy.__version__, pandas.__version__] != sys.argv[1:])" "${lowest[1]}" "${lowest[3]}" 2>/dev/null; then
    echo "Installing ${lowest[0]} ${lowest[1]} and ${lowest[2]} ${lowest[3]} into build/lowest-pandas"
    rm -rf build/lowest-pandas
    # pandas 2 needs pytz besides what pandas 3 needs (python-dateutil, tzdata).
    python3 -m pip install -q --no-deps --target build/lowest-pandas \
        "${lowest[0]}==${lowest[1]}" "${lowest[2]}==${lowest[3]}" pytz
fi
(cd tests/python && PYTHONPATH=../../build/lowest-pandas:../../build/release/python \
    python3 -m pytest -q -p no:cacheprovider test_dataframes.py)

echo "Building the native suites with AddressSanitizer and UBSan in build/sanitize"
cmake -S . -B build/sanitize -G Ninja -DCORVANE_SANITIZE=ON \
    -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_EXAMPLES=OFF > /dev/null
if ! cmake --build build/sanitize 2>&1 | tee build/sanitize-build.log \
        | { grep --line-buffered -E '^\[[0-9]+/[0-9]+\] ' || true; }; then
    echo "The sanitizer build failed; the end of build/sanitize-build.log:" >&2
    tail -n 60 build/sanitize-build.log >&2
    exit 1
fi
ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

# ThreadSanitizer over the native suites that run threads: the XVA worker team (its job
# queue, ordered merge and waits), the run monitor its workers count on, and the
# handles that refuse a borrow on another thread.
echo "Building the XVA, run-monitor and handle suites with ThreadSanitizer in build/thread"
cmake -S . -B build/thread -G Ninja -DCORVANE_THREAD_SANITIZE=ON \
    -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_EXAMPLES=OFF > /dev/null
if ! cmake --build build/thread --target corvane_thread_tests 2>&1 \
        | tee build/thread-build.log | { grep --line-buffered -E '^\[[0-9]+/[0-9]+\] ' || true; }; then
    echo "The ThreadSanitizer build failed; the end of build/thread-build.log:" >&2
    tail -n 60 build/thread-build.log >&2
    exit 1
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build/thread/tests/native/corvane_thread_tests
