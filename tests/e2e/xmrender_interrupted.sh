#!/usr/bin/env bash
# xmrender files that say what they hold, however the render ends: killed by SIGINT or SIGTERM
# mid-render it finishes the block, writes the sizes, gives back the blocks it had reserved and
# exits 130 or 143; on a write error (a full disk, a file-size limit) it cuts the file to the
# frames that reached it with a header to match and says so. Each file is read back with
# Python's wave module and with sox, which must agree with its length. FLAC to a full disk says
# "No space left on device". The full-disk cases need a small tmpfs (root); they are skipped
# where it cannot be mounted.
# Usage: xmrender_interrupted.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/torvan-e2e.XXXXXX)
disk=""
cleanup() {
    [ -n "$disk" ] && umount "$disk" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
module=$build/assets/built_in_module.xm
[ -s "$module" ] || { echo "skipped: no $module"; exit 77; }
command -v sox >/dev/null && command -v python3 >/dev/null || { echo "skipped: needs sox and python3"; exit 77; }

# headerMatches FILE WHAT: the RIFF and data sizes agree with the file's length, and both readers
# see the same whole number of frames.
headerMatches() {
    local size frames soxFrames
    size=$(stat -c %s "$1")
    frames=$(python3 -c '
import sys, wave, struct
data = open(sys.argv[1], "rb").read(44)
riff, dataSize = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 40)[0]
size = int(sys.argv[2])
assert riff == size - 8 and dataSize == size - 44, (riff, dataSize, size)
with wave.open(sys.argv[1]) as w:
    print(w.getnframes())' "$1" "$size") || fail "$2: the header does not match the file's $size bytes"
    [ "$frames" -gt 0 ] || fail "$2: no frames"
    [ $((44 + frames * 4)) = "$size" ] || fail "$2: $frames frames in $size bytes"
    soxFrames=$(sox --i -s "$1") || fail "$2: sox cannot read it"
    [ "$soxFrames" = "$frames" ] || fail "$2: sox reads $soxFrames frames, wave $frames"
}

# Killed mid-render: the process is signalled once its file has passed 8 MiB.
for signal in INT TERM; do
    out=$work/killed-$signal.wav
    # (A job started with & ignores SIGINT unless told otherwise, as xmrender then does too.)
    env --default-signal=INT "$build/xmrender" --seconds 36000 "$module" -o "$out" >/dev/null 2>"$work/err" &
    pid=$!
    for _ in $(seq 1000); do
        [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -gt $((8 << 20)) ] && break
        sleep 0.01
    done
    kill -0 "$pid" 2>/dev/null || fail "SIG$signal: the render ended before it was signalled"
    kill -s "$signal" "$pid"
    rc=0
    wait "$pid" || rc=$?
    expected=$((128 + $(kill -l "$signal")))
    [ "$rc" = "$expected" ] || fail "SIG$signal: exit code $rc, expected $expected: $(cat "$work/err")"
    grep -q "^xmrender: $out: interrupted; the file holds the first [0-9.]* s\$" "$work/err" ||
        fail "SIG$signal said: $(cat "$work/err")"
    headerMatches "$out" "SIG$signal"
    # The blocks reserved ahead of the writes are given back: no more than the file's length.
    allocated=$(($(stat -c '%b * %B' "$out")))
    [ "$allocated" -le $(($(stat -c %s "$out") + 65536)) ] || fail "SIG$signal: $allocated bytes allocated"
done

# A write error: a file-size limit, then a full disk. The file keeps the frames written.
rc=0
(trap '' XFSZ; ulimit -f 2048; exec "$build/xmrender" --seconds 60 "$module" -o "$work/limited.wav") \
    >/dev/null 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "past the file-size limit: exit code $rc: $(cat "$work/err")"
grep -q "^xmrender: $work/limited.wav: File too large; the file holds the first [0-9.]* s\$" "$work/err" ||
    fail "past the file-size limit said: $(cat "$work/err")"
headerMatches "$work/limited.wav" "past the file-size limit"

mkdir "$work/disk"
if mount -t tmpfs -o size=2m tmpfs "$work/disk" 2>/dev/null; then
    disk=$work/disk
    rc=0
    "$build/xmrender" --seconds 60 "$module" -o "$disk/full.wav" >/dev/null 2>"$work/err" || rc=$?
    [ "$rc" = 1 ] || fail "a full disk: exit code $rc"
    grep -q "^xmrender: $disk/full.wav: No space left on device; the file holds the first [0-9.]* s\$" \
        "$work/err" || fail "a full disk said: $(cat "$work/err")"
    headerMatches "$disk/full.wav" "a full disk"
    rm -f "$disk/full.wav"
    rc=0
    "$build/xmrender" --seconds 60 "$module" -o "$disk/full.flac" >/dev/null 2>"$work/err" || rc=$?
    [ "$rc" = 1 ] || fail "FLAC to a full disk: exit code $rc"
    grep -q "^xmrender: $disk/full.flac: No space left on device" "$work/err" ||
        fail "FLAC to a full disk said: $(cat "$work/err")"
else
    echo "(no tmpfs could be mounted: the full-disk cases are skipped)"
fi
echo "ok"
