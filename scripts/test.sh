#!/usr/bin/env bash
# Runs every test: checks that the native modules include each other one way only, builds
# once, then the native suites (ctest) and the Python suite (pytest), then the native suites
# again built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check_includes.py
bash scripts/build.sh
ctest --test-dir build/release --output-on-failure -j "$(nproc)"
(cd tests/python && python3 -m pytest -q .)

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
# queue, ordered merge and waits) and the run monitor its workers count on.
echo "Building the XVA and run-monitor suites with ThreadSanitizer in build/thread"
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
