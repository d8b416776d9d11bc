#!/usr/bin/env bash
# Soak under load: the real intro runs under its own Xvfb with SDL's disk audio driver while a
# load generator keeps every core busy. Then: the process is still alive, Escape ends it with
# exit code 0, its resident memory did not grow after the first seconds (less than 1 MiB), and
# the bytes the device played are the offline render of the built-in module from its start,
# block for block (4096-byte blocks), so no block was repeated or skipped by a late re-render.
#
# Usage: soak.sh BUILD_DIR [SECONDS | long]
#   30 s by default (the CI run); "long" or SOAK_SECONDS=600 for the ten-minute local soak.
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
seconds=${2:-${SOAK_SECONDS:-30}}
[ "$seconds" = long ] && seconds=600
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 10 ] || fail "soak length must be 10 s or more, not $seconds"

readonly kBlockBytes=4096
readonly kWarmUpSeconds=5 # resident memory is measured from here on
readonly kMaxGrowthKiB=1024

# It loads every core, so it runs only where asked for: ./test.sh (and so CI) asks for it.
[ "${TORVAN_SOAK:-}" = 1 ] || { echo "skipped: set TORVAN_SOAK=1 to run the soak (test.sh does)"; exit 77; }

for tool in xdotool stress-ng sox cmp; do
    command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
module=$build/assets/built_in_module.xm
[ -x "$build/xmrender" ] && [ -s "$module" ] ||
    { echo "skipped: needs $build/xmrender and $module for the reference render"; exit 77; }

loadPid=""
stopLoad() {
    [ -n "$loadPid" ] && { kill -- "-$loadPid" 2>/dev/null || true; wait "$loadPid" 2>/dev/null || true; }
    loadPid=""
}
trap 'stopLoad; stopAll' EXIT

residentKiB() {
    awk '/^VmRSS:/ {print $2}' "/proc/$appPid/status" 2>/dev/null
}

startX 640x480
played=$e2eDir/played.raw
# The software GL driver allocates and frees a frame-sized buffer (1200 KiB) in every
# glDrawPixels; with the C library's default trimming the heap top swings by whole frames, so
# single readings of resident memory move by megabytes without any growth. A fixed mmap
# threshold above a frame and no trimming keep that buffer in place, so a reading shows growth.
MALLOC_MMAP_THRESHOLD_=4194304 MALLOC_TRIM_THRESHOLD_=67108864 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$played startApp "$build/torvan-oldschool"
answerNo
window=$(waitWindow 640 480)
started=$SECONDS

# Every core busy for the whole run, in a process group of its own.
cores=$(nproc)
setsid stress-ng --cpu "$cores" --timeout "$((seconds + 30))s" --quiet >"$e2eDir/load.log" 2>&1 &
loadPid=$!

sleep "$kWarmUpSeconds"
kill -0 "$appPid" 2>/dev/null || fail "the intro ended during the first $kWarmUpSeconds s"
baseKiB=$(residentKiB)
maxKiB=$baseKiB
while [ $((SECONDS - started)) -lt "$seconds" ]; do
    sleep 1
    kill -0 "$appPid" 2>/dev/null || fail "the intro ended after $((SECONDS - started)) s"
    kill -0 "$loadPid" 2>/dev/null || fail "the load generator ended early: $(head -3 "$e2eDir/load.log")"
    now=$(residentKiB)
    [ -n "$now" ] && [ "$now" -gt "$maxKiB" ] && maxKiB=$now
done
ranSeconds=$((SECONDS - started))
stopLoad
pressKey "$window" Escape
waitExit 5
[ "$appRc" = 0 ] || fail "Escape gave exit code $appRc, expected 0"
growthKiB=$((maxKiB - baseKiB))
echo "soak: ${ranSeconds} s with $cores cores loaded; resident memory ${baseKiB} KiB after" \
     "${kWarmUpSeconds} s, at most ${maxKiB} KiB later: growth ${growthKiB} KiB"
[ "$growthKiB" -lt "$kMaxGrowthKiB" ] || fail "resident memory grew by $growthKiB KiB (limit $kMaxGrowthKiB)"

# The reference: the same module rendered offline from its start, a little longer than played.
playedBlocks=$(($(stat -c %s "$played") / kBlockBytes))
"$build/xmrender" "$module" -o "$e2eDir/offline.wav" --seconds $((ranSeconds + 20)) --rules intro >/dev/null ||
    fail "xmrender could not render the reference"
sox "$e2eDir/offline.wav" -t raw "$e2eDir/offline.raw"
offline=$e2eDir/offline.raw
offlineBlocks=$(($(stat -c %s "$offline") / kBlockBytes))

# The disk driver writes silence in whole device buffers from the device's opening until it is
# started; the song itself may begin with silent blocks too. The leading silence beyond the
# song's own is the device's.
leadingSilence() {
    local n=0
    while cmp -s -n "$kBlockBytes" -i "$((n * kBlockBytes)):0" "$1" /dev/zero; do
        n=$((n + 1))
    done
    echo "$n"
}
silentPlayed=$(leadingSilence "$played")
silentSong=$(leadingSilence "$offline")
[ "$silentPlayed" -ge "$silentSong" ] ||
    fail "the device played $silentPlayed silent blocks first, but the song begins with $silentSong"
skip=$((silentPlayed - silentSong))
compared=$((playedBlocks - skip))
[ "$compared" -le "$offlineBlocks" ] || fail "played $compared blocks, more than the reference's $offlineBlocks"
# Real time at 44100 frames per second is 43 blocks a second; the device must have kept up.
expectedBlocks=$((ranSeconds * 44100 / 1024))
[ "$compared" -ge $((expectedBlocks * 9 / 10)) ] ||
    fail "the device played only $compared blocks in $ranSeconds s (about $expectedBlocks expected)"

tail -c +$((skip * kBlockBytes + 1)) "$played" | head -c $((compared * kBlockBytes)) >"$e2eDir/heard.raw"
head -c $((compared * kBlockBytes)) "$offline" >"$e2eDir/reference.raw"
differing=$( (cmp -l "$e2eDir/heard.raw" "$e2eDir/reference.raw" || true) |
    awk -v b="$kBlockBytes" '{ block = int(($1 - 1) / b); if (block != last) { n++; last = block } }
                              BEGIN { last = -1 } END { print n + 0 }')
echo "soak: compared $compared blocks of $kBlockBytes bytes with the offline render" \
     "(after $skip silent blocks before the start): $differing differ"
[ "$differing" = 0 ] || fail "$differing of $compared played blocks differ from the offline render"
echo "ok"
