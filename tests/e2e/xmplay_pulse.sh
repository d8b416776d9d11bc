#!/usr/bin/env bash
# xmplay heard through a real sound server: a private PulseAudio with a null sink, recorded from
# the sink's monitor while a stream of zeros keeps the sink running throughout (an idle sink
# delivers nothing, and gaps read from the recording would not be true).
# - Two songs in a row play without a gap: the silence between them is no longer than the
#   songs hold themselves, within 20 ms.
# - --seconds 3 is heard for 3 s, within 50 ms.
# - Under load (stress-ng on all cores but one, two cores here) the device plays no block late.
# - A channel mute (the only channel sounding) is heard within the latency and 20 ms. The key's
#   time is read off the timeline through a second sound played at a known time: latency =
#   (click - key) by the clock - (click - silence) in the recording.
# Skipped (77) where PulseAudio is not installed.
# Usage: xmplay_pulse.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
source "$(dirname "$0")/../support/pulse_server.bash"
build=$(cd "$1" && pwd)
tool=$build/xmplay
command -v parec >/dev/null && command -v pacat >/dev/null || { echo "skipped: needs parec and pacat"; exit 77; }

"$build/tests/write-test-module" short "$e2eDir/a.xm"
cp "$e2eDir/a.xm" "$e2eDir/b.xm"
latencyMs=50

startPulse
format=(--format=s16le --rate=44100 --channels=2)
pacat --playback "${format[@]}" </dev/zero &
zeros=$!
parec -d null.monitor "${format[@]}" --latency-msec=10 >"$e2eDir/rec.raw" &
recorder=$!
trap 'kill $zeros $recorder 2>/dev/null || true; stopPulse; stopAll' EXIT
sleep 1

# 1. Two songs in a row, 2. --seconds 3, each followed by silence.
timeout 20 "$tool" --quiet "$e2eDir/a.xm" "$e2eDir/b.xm" </dev/null || fail "the playlist: exit code $?"
sleep 0.6
timeout 20 "$tool" --quiet --loop --seconds 3 "$e2eDir/a.xm" </dev/null || fail "--seconds 3: exit code $?"
sleep 0.6

# Under load: xmplay, the server and stress-ng on two cores, one of them kept busy. The last
# status line would say "late N" had a block been played before it was rendered.
if command -v stress-ng >/dev/null && command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    taskset -pc 0,1 "$pulsePid" >/dev/null
    taskset -c 0,1 stress-ng --cpu 1 --timeout 6 >/dev/null 2>&1 &
    stress=$!
    taskset -c 0,1 timeout 20 "$tool" --loop --seconds 4 "$e2eDir/a.xm" </dev/null >"$e2eDir/loaded.out" ||
        fail "under load: exit code $?"
    kill "$stress" 2>/dev/null || true
    wait "$stress" 2>/dev/null || true
    grep -q ' late [0-9]' "$e2eDir/loaded.out" && fail "under load: $(tail -n 1 "$e2eDir/loaded.out")"
    echo "under load: no block late"
    sleep 0.6
fi

# 3. Channel 1, the only one sounding, muted by its key on a pseudo-terminal; then the click.
mkfifo "$e2eDir/keys"
script -qfec "'$tool' --loop --solo 1 --latency $latencyMs '$e2eDir/a.xm'" /dev/null <"$e2eDir/keys" \
    >"$e2eDir/screen" 2>&1 &
player=$!
exec 3>"$e2eDir/keys"
sleep 1.5
python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack("<hh", 20000, 20000) * 441)' >"$e2eDir/click.raw"
keyAt=$(date +%s.%N)
printf '1' >&3
sleep 0.4
clickAt=$(date +%s.%N)
pacat --playback "${format[@]}" --latency-msec=10 "$e2eDir/click.raw"
sleep 0.3
printf 'q' >&3
wait "$player" || fail "xmplay ended the key test with exit code $?"
exec 3>&-
sleep 0.3
kill "$recorder"
wait "$recorder" 2>/dev/null || true

"$build/xmrender" --raw -o "$e2eDir/a.raw" "$e2eDir/a.xm" >/dev/null

python3 - "$e2eDir/rec.raw" "$e2eDir/a.raw" "$keyAt" "$clickAt" "$latencyMs" <<'EOF' || fail "see above"
import struct, sys
rate = 44100
def frames(path):
    data = open(path, "rb").read()
    values = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 4 * 4])
    return [max(abs(values[i]), abs(values[i + 1])) for i in range(0, len(values), 2)]
rec = frames(sys.argv[1])
song = frames(sys.argv[2])
keyAt, clickAt, latency = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]) / 1000

# Sounding runs of the recording, split at silences longer than 0.25 s; and the silences
# inside each run.
runs, start, quiet = [], None, 0
for i, v in enumerate(rec + [0] * int(0.3 * rate)):
    if v != 0:
        if start is None:
            start = i
        last, quiet = i, 0
    elif start is not None:
        quiet += 1
        if quiet > 0.25 * rate:
            runs.append((start, last + 1))
            start = None
# The playlist, --seconds 3, the run under load (where it ran), the key test and the click.
if len(runs) not in (4, 5):
    print("FAIL: expected 4 or 5 sounds in the recording, found",
          [(round(a / rate, 3), round((b - a) / rate, 3)) for a, b in runs])
    sys.exit(1)

def longestSilence(a, b):
    best = run = 0
    for v in rec[a:b]:
        run = run + 1 if v == 0 else 0
        best = max(best, run)
    return best

# What the song holds itself: silence at its end and then its start, or inside it.
held = len(song) - max(i for i, v in enumerate(song) if v) - 1 + min(i for i, v in enumerate(song) if v)
inner = run = 0
for v in song:
    run = run + 1 if v == 0 else 0
    inner = max(inner, run)
held = max(held, inner)
(a, b), (c, d), (e, f), (g, h) = runs[:2] + runs[-2:]
gap = longestSilence(a, b)
print("playlist: %.3f s heard, longest silence %.1f ms (the song holds %.1f ms)" % ((b - a) / rate, gap * 1000 / rate, held * 1000 / rate))
print("--seconds 3: %.3f s heard" % ((d - c) / rate))
heard = (clickAt - keyAt) - (g - f) / rate
print("key: heard %.1f ms after it was pressed (latency %.0f ms)" % (heard * 1000, latency * 1000))
bad = []
if gap > held + 0.020 * rate:
    bad.append("a gap between the songs")
if abs((b - a) - 2 * len(song)) > 0.020 * rate:
    bad.append("the playlist lasts %.3f s, the two songs %.3f s" % ((b - a) / rate, 2 * len(song) / rate))
if abs((d - c) / rate - 3.0) > 0.050:
    bad.append("--seconds 3 heard for %.3f s" % ((d - c) / rate))
if not 0 < heard <= latency + 0.020:
    bad.append("the key heard after %.1f ms" % (heard * 1000))
for b in bad:
    print("FAIL:", b)
sys.exit(1 if bad else 0)
EOF
echo ok
