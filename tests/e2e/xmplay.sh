#!/usr/bin/env bash
# xmplay through the real device layer on SDL's disk driver, keys typed on a pseudo-terminal
# (script): it plays, space pauses with the song time standing still and resumes, q quits with
# exit 0, the song's end stops it; bad files and bad arguments give their line and exit code.
# Usage: xmplay.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tool=$build/xmplay
work=$(mktemp -d /tmp/torvan-e2e.XXXXXX)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/played.raw

"$build/tests/write-test-module" short "$work/short.xm"
"$build/tests/write-test-module" broken "$work/broken.xm"

# The status lines seen so far, one per redraw.
statusLines() { tr '\r' '\n' <"$work/screen" | sed 's/\x1b\[K//g' | grep ' / ' || true; }
lastStatus() { statusLines | tail -n 1; }
# Waits (up to 20 s) until the newest status line matches the pattern.
waitFor() {
    local pattern=$1 i
    for ((i = 0; i < 400; i++)); do
        lastStatus | grep -qE -- "$pattern" && return 0
        sleep 0.05
    done
    fail "no status line matching '$pattern'; last: $(lastStatus)"
}
timeOf() { sed -E 's/^.*  ([0-9]+:[0-9]+\.[0-9]) \/ .*$/\1/' <<<"$1"; }

# Keys go through a FIFO into script, which types them on the pseudo-terminal of xmplay.
mkfifo "$work/keys"
COLUMNS=200 script -qfec "stty cols 200; '$tool' --loop '$build/assets/built_in_module.xm'" /dev/null \
    <"$work/keys" >"$work/screen" 2>&1 &
player=$!
exec 3>"$work/keys"

waitFor '^Copper Horizon  00:0[1-9]\.[0-9] / [0-9]+:[0-9]+\.[0-9]          order +[0-9]+ row +[0-9]+  '
printf ' ' >&3
waitFor 'PAUSED'
sleep 0.3 # the last block before the pause may still count
paused=$(timeOf "$(lastStatus)")
sleep 1
[ "$(timeOf "$(lastStatus)")" = "$paused" ] || fail "song time moved while paused: $paused, then $(lastStatus)"
statusLines | tail -n 5 | grep -vq PAUSED && fail "a status line without PAUSED while paused"
printf ' ' >&3
waitFor '^Copper Horizon  [0-9:.]+ / [0-9:.]+          order'
sleep 0.5
resumed=$(timeOf "$(lastStatus)")
[ "$resumed" != "$paused" ] || fail "song time stands still after resuming: $resumed"
printf 'q' >&3
rc=0
wait "$player" || rc=$?
[ "$rc" = 0 ] || fail "q: exit code $rc, expected 0"
[ -s "$work/played.raw" ] || fail "nothing reached the audio device"
[ "$(tr -d '\0' <"$work/played.raw" | head -c 1000 | wc -c)" -gt 0 ] || fail "the device played only silence"

# The song's end stops it (1.92 s of song): exit 0, the last line at the song's length.
rc=0
timeout 30 "$tool" "$work/short.xm" </dev/null >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 0 ] || fail "short song: exit code $rc, expected 0: $(cat "$work/err")"
grep -qE '^e2e short song  00:0[12]\.[0-9] / 00:01\.[89] ' "$work/out" || fail "short song: unexpected status: $(tail -n 1 "$work/out")"

# Bad files: one line on standard error, exit 1.
expectFailure() {
    local expected=$1 rc=0
    shift
    "$tool" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" = 1 ] || fail "'$*': exit code $rc, expected 1"
    grep -qxF -- "$expected" "$work/err" || fail "'$*': expected '$expected', got: $(cat "$work/err")"
}
printf 'not a module\n' >"$work/text.xm"
expectFailure "xmplay: $work/missing.xm: No such file or directory" "$work/missing.xm"
expectFailure "xmplay: $work/text.xm: not an XM module (no \"Extended Module: \" signature)" "$work/text.xm"
expectFailure "xmplay: $work/broken.xm: not a valid XM module (it does not load)" "$work/broken.xm"
expectFailure "xmplay: $work: is a directory" "$work"
SDL_AUDIODRIVER=none expectFailure "xmplay: $work/short.xm: cannot play: no audio device" "$work/short.xm"

# Bad arguments: usage, exit 2.
for arguments in "" "--volume" "--volume 65 $work/short.xm" "--seconds x $work/short.xm" "--bogus $work/short.xm" \
    "$work/short.xm $work/short.xm"; do
    rc=0
    # shellcheck disable=SC2086
    "$tool" $arguments </dev/null >/dev/null 2>"$work/err" || rc=$?
    [ "$rc" = 2 ] || fail "'$arguments': exit code $rc, expected 2"
    grep -q 'usage: xmplay' "$work/err" || fail "'$arguments': no usage on standard error"
done
"$tool" --help | grep -q '^    xmplay - play an XM module' || fail "--help shows no manual"
echo ok
