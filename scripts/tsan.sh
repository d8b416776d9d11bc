#!/usr/bin/env bash
# ThreadSanitizer check of the player with its output thread running (not part of CI: it needs
# its own build and takes a few minutes). Builds build-tsan, then runs under the sanitizer:
# the player's unit tests (xmPlay, the output thread, stop and queries), the library's (two
# instances in two threads among them, and a device's heard events read by another thread while
# that one plays sounds and queues orders), xmplay on SDL's disk
# driver with a pause, and the intro itself under Xvfb for 20 s, ended with Escape.
# Any report fails. Usage: scripts/tsan.sh [SECONDS_OF_INTRO]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
# (not xmrender: it is linked statically, which the sanitizer's runtime does not allow, and no step
# below runs it)
cmake --build build-tsan -j 4 --target torvan-oldschool xmplay test-player test-library
logs=$(mktemp -d /tmp/torvan-tsan.XXXXXX)
export TSAN_OPTIONS="halt_on_error=0 suppressions=$PWD/scripts/tsan.supp log_path=$logs/report"

echo "== unit tests of the player"
SDL_AUDIODRIVER=dummy build-tsan/tests/test-player --gtest_brief=1
echo "== unit tests of the library"
build-tsan/tests/test-library --gtest_brief=1
echo "== xmplay on the disk driver, with a pause"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$logs/xmplay.raw" \
    build-tsan/xmplay build-tsan/assets/built_in_module.xm --seconds 6 --pause-at 2 --pause-for 0.5

echo "== the intro under Xvfb for $seconds s"
(
    source tests/support/x11_session.bash
    startX 640x480
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$logs/intro.raw" startApp build-tsan/torvan-oldschool
    answerNo
    window=$(waitWindow 640 480)
    sleep "$seconds"
    kill -0 "$appPid" || fail "the intro ended by itself"
    pressKey "$window" Escape
    waitExit 10
    echo "intro ended with $appRc after playing $(($(stat -c %s "$logs/intro.raw") / 4096)) blocks"
)

reports=$(cat "$logs"/report.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
if [ "$reports" != 0 ]; then
    echo "FAIL: $reports ThreadSanitizer reports, in $logs/report.*" >&2
    exit 1
fi
rm -rf "$logs"
echo "ThreadSanitizer: no reports"
