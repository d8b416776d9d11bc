#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with its unit, end-to-end and soak
# tests, then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Ends with one summary line: the tests run, failed and skipped in each stage (skips with their
# reason), also when a stage fails.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

summary=()  # "stage: what happened", one per stage done
current=""  # the stage running, for the summary of a failed run
started=$SECONDS
printSummary() {
    local rc=$? line
    [ -n "$current" ] && summary+=("$current: FAILED (exit code $rc)")
    line=$(printf '%s; ' "${summary[@]}")
    echo "== summary ($((SECONDS - started)) s): ${line%; }"
}
trap printSummary EXIT
begin() {
    current=$1
    echo "== $1 =="
}
done_() {
    summary+=("$current: $1")
    current=""
}

# The skip reasons of a ctest run, from ctest's log of each test's output: the line after a
# GoogleTest "Skipped", or the script's own line that says "skip".
skipReasons() {
    awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3; next_ = 0 }
        next_ && NF { if (!(name in reason)) reason[name] = $0; next_ = 0; next }
        /: Skipped$/ { next_ = 1; next }
        tolower($0) ~ /^skip/ && !(name in reason) { reason[name] = $0 }
        END { for (n in reason) print n "\t" reason[n] }' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}
# runCtest STAGE BUILD_DIR CTEST_ARGUMENTS...: ctest with its output, then its counts.
runCtest() {
    local build=$2 log rc=0 total failed skippedNames reasons
    begin "$1"
    shift 2
    log=$(mktemp)
    ctest --test-dir "$build" "$@" 2>&1 | tee "$log" || rc=$?
    total=$(sed -nE 's/.* tests failed out of ([0-9]+)$/\1/p' "$log" | tail -n 1)
    failed=$(sed -nE 's/.* ([0-9]+) tests failed out of [0-9]+$/\1/p' "$log" | tail -n 1)
    mapfile -t skippedNames < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log")
    reasons=$(skipReasons "$build")
    local skips=() name reason
    for name in "${skippedNames[@]}"; do
        reason=$(awk -F '\t' -v n="$name" '$1 == n { print $2 }' <<<"$reasons" | head -n 1)
        skips+=("$name${reason:+ (${reason:0:60})}")
    done
    rm -f "$log"
    local skipped=${#skippedNames[@]}
    local text="$((${total:-0} - skipped)) run, ${failed:-?} failed, $skipped skipped"
    [ "$skipped" -gt 0 ] && text+=": $(printf '%s, ' "${skips[@]}" | sed 's/, $//')"
    [ "$rc" = 0 ] || return "$rc"
    done_ "$text"
}
# runGtest PROGRAM...: a GoogleTest program in brief mode; adds its counts to gtestRun/gtestFailed.
gtestRun=0
gtestSkipped=0
runGtest() {
    local log rc=0
    log=$(mktemp)
    "$@" --gtest_brief=1 2>&1 | tee "$log" || rc=$?
    gtestRun=$((gtestRun + $(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$log" | tail -n 1)))
    gtestSkipped=$((gtestSkipped + $(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?.*/\1/p' "$log" | tail -n 1 | grep . || echo 0)))
    rm -f "$log"
    return "$rc"
}

begin "build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
done_ "built"
begin "web build (emscripten)"
if command -v emcc >/dev/null 2>&1; then
    scripts/build-web.sh build
    export TORVAN_WEB_BUILT=1 # the web tests now fail, rather than skip, without the page
    done_ "built"
else
    echo "web build skipped: emscripten is not installed; the web tests skip"
    done_ "skipped (emscripten is not installed)"
fi
# The soak keeps every core busy: it runs here, not in a plain ctest.
TORVAN_SOAK=1 runCtest "tests" build --output-on-failure -j "$jobs"

# The byte tests again with the mixer's widest loops switched off, then with no vector loops at
# all, so that every set of loops runs on this machine (the mixer's own tests compare them all).
begin "byte tests on the narrower mixer loops"
for loops in avx2 sse4 plain; do
    echo "TORVANXM_MIXER=$loops"
    TORVANXM_MIXER=$loops runGtest build/tests/test-player
    TORVANXM_MIXER=$loops runGtest build/tests/test-library
done
done_ "$gtestRun run, 0 failed, $gtestSkipped skipped"

begin "the player's byte tests cross-built for aarch64, under qemu-aarch64"
rc=0
scripts/cross-test-aarch64.sh build || rc=$?
if [ "$rc" = 77 ]; then
    done_ "skipped (no cross compiler or qemu-aarch64)"
elif [ "$rc" != 0 ]; then
    exit "$rc"
else
    done_ "passed"
fi

begin "build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
done_ "built"
# Any sanitizer report ends the test program with a failure. SDL keeps a little memory for
# every thread that calls it (its error text) and never frees it for threads it did not start.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
runCtest "sanitized tests" build-sanitize --output-on-failure -j "$jobs" -E '^e2e-'
# The command-line tools, sanitized, on every kind of bad input file.
begin "sanitized tools on bad input"
bash tests/e2e/bad_input.sh build-sanitize
done_ "passed"

# libFuzzer ends with the dictionary it would recommend: long, and of no use in a test's output.
withoutDictionary() {
    awk '/^###### Recommended dictionary/ { skip = 1 } !skip { print } /^###### End of recommended dictionary/ { skip = 0 }'
}
begin "fuzz the library (40 s) and the loader's invariants (20 s) (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz-module fuzz-loader
# New inputs go to a scratch corpus; fuzz/corpus holds the seeds and the regression inputs.
mkdir -p build-fuzz/ci-corpus build-fuzz/ci-artifacts
build-fuzz/fuzz-module -max_total_time=40 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ci-artifacts/ build-fuzz/ci-corpus fuzz/corpus 2>&1 | withoutDictionary
build-fuzz/fuzz-loader -max_total_time=20 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ci-artifacts/ build-fuzz/ci-corpus fuzz/corpus 2>&1 | withoutDictionary
done_ "2 targets, no crash"
