#!/usr/bin/env bash
# Without any display the program ends at once with exit code -1 and says why on stderr.
# Usage: display_none.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d /tmp/torvan-e2e.XXXXXX)
trap 'rm -rf "$out"' EXIT
rc=0
start=$(date +%s%N)
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/audio.raw" \
    timeout 5 "$build/torvan-oldschool" >"$out/stdout" 2>"$out/stderr" </dev/null || rc=$?
elapsedMs=$((($(date +%s%N) - start) / 1000000))
[ "$rc" = 255 ] || { echo "FAIL: exit code $rc, expected 255 (-1)"; exit 1; }
[ "$elapsedMs" -lt 1000 ] || { echo "FAIL: took $elapsedMs ms"; exit 1; }
grep -q '^torvan-oldschool: no display' "$out/stderr" || { echo "FAIL: stderr: $(cat "$out/stderr")"; exit 1; }
[ ! -s "$out/stdout" ] || { echo "FAIL: frames ran without a display"; exit 1; }
[ ! -e "$out/audio.raw" ] || { echo "FAIL: sound started without a display"; exit 1; }
echo "ok"
