#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with its unit, end-to-end and soak
# tests, then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

echo "== build (RelWithDebInfo) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== web build (emscripten) =="
if command -v emcc >/dev/null 2>&1; then
    scripts/build-web.sh build
    export TORVAN_WEB_BUILT=1 # the web tests now fail, rather than skip, without the page
else
    echo "web build skipped: emscripten is not installed; the web tests skip"
fi
# The soak keeps every core busy: it runs here, not in a plain ctest.
TORVAN_SOAK=1 ctest --test-dir build --output-on-failure -j "$jobs"

# The byte tests again with the mixer's widest loops switched off, then with no vector loops at
# all, so that every set of loops runs on this machine (the mixer's own tests compare them all).
echo "== byte tests on the narrower mixer loops =="
for loops in avx2 sse4 plain; do
    echo "TORVANXM_MIXER=$loops"
    TORVANXM_MIXER=$loops build/tests/test-player --gtest_brief=1
    TORVANXM_MIXER=$loops build/tests/test-library --gtest_brief=1
done

echo "== the player's byte tests cross-built for aarch64, under qemu-aarch64 =="
rc=0
scripts/cross-test-aarch64.sh build || rc=$?
if [ "$rc" != 0 ] && [ "$rc" != 77 ]; then
    exit "$rc"
fi

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# Any sanitizer report ends the test program with a failure.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^e2e-'
# The command-line tools, sanitized, on every kind of bad input file.
bash tests/e2e/bad_input.sh build-sanitize

echo "== fuzz the library (40 s) and the loader's invariants (20 s) (clang, libFuzzer) =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz-module fuzz-loader
# New inputs go to a scratch corpus; fuzz/corpus holds the seeds and the regression inputs.
mkdir -p build-fuzz/ci-corpus build-fuzz/ci-artifacts
build-fuzz/fuzz-module -max_total_time=40 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ci-artifacts/ build-fuzz/ci-corpus fuzz/corpus
build-fuzz/fuzz-loader -max_total_time=20 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ci-artifacts/ build-fuzz/ci-corpus fuzz/corpus
