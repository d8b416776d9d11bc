#!/usr/bin/env bash
# What the audio device played equals the offline render of the same module byte for byte.
# The module plays through the real device layer (xmPlay, the output thread, the SDL device)
# on SDL's disk driver, with one pause. The disk driver writes silence while the device is
# paused (and between opening and starting it), always in whole device buffers (one ring block:
# 256 frames, 1024 bytes, at 44100 Hz and the default latency), so the file must be the offline
# render's blocks of that size in order with whole zero buffers in between.
set -euo pipefail
build=$1
module=$build/assets/built_in_module.xm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw" \
    "$build/xmplay" "$module" --rules intro --quiet --seconds 2.5 --pause-at 1 --pause-for 0.3
"$build/xmrender" "$module" -o "$work/offline.wav" --seconds 5 --rules intro >/dev/null
sox "$work/offline.wav" -t raw "$work/offline.raw"

mkdir "$work/p" "$work/o"
bytes=1024
split -b $bytes -a 5 -d "$work/played.raw" "$work/p/"
split -b $bytes -a 5 -d "$work/offline.raw" "$work/o/"
head -c $bytes /dev/zero >"$work/zero"

played=("$work"/p/*)
next=0      # the offline block the device must play next
silent=0    # zero buffers of pauses
cut=0       # the block where --seconds ends the song has been seen
songBytes=$((110250 * 4))
for chunk in "${played[@]}"; do
    [ "$(stat -c %s "$chunk")" -eq $bytes ] || continue # a partial last buffer
    expected=$(printf '%s/o/%05d' "$work" "$next")
    if cmp -s "$chunk" "$expected"; then
        next=$((next + 1))
    elif cmp -s "$chunk" "$work/zero"; then
        silent=$((silent + 1))
    elif [ "$cut" = 0 ] && cmp -s -n $((songBytes - next * bytes)) "$chunk" "$expected" &&
        cmp -s -i $((songBytes - next * bytes)):0 -n $((bytes - (songBytes - next * bytes))) "$chunk" "$work/zero"; then
        cut=1 # --seconds 2.5 ends the song exactly at frame 110250, inside this block
        next=$((next + 1))
    else
        echo "FAIL: device buffer $(basename "$chunk") is neither offline block $next nor silence" >&2
        exit 1
    fi
done
echo "device played offline blocks 0..$((next - 1)) in order, with $silent silent buffers"
# 2.5 s of playing are 430 blocks and a part of one; the pause adds about 52 silent buffers.
if [ "$next" != 431 ] || [ "$cut" != 1 ] || [ "$silent" -lt 20 ]; then
    echo "FAIL: expected 431 blocks (the last cut at 2.5 s) and at least 20 silent buffers" >&2
    exit 1
fi
