#!/usr/bin/env bash
# xmrender's outputs read back by other programs: a WAV stream into a pipe, raw samples, the rate,
# 24-bit and float files, FLAC decoding to the same samples as the WAV, gain, separation and the
# clipped count, stems that sum to the mix,
# --repeat adding the part after the restart position, several files into a directory, --info
# against the file's own header, refused extensions, and the progress bar on a terminal only.
# Usage: xmrender.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"
tool=$build/xmrender
module=$build/assets/built_in_module.xm
for kind in short restart linear-showcase amiga-showcase; do
    "$build/tests/write-test-module" "$kind" "$work/$kind.xm"
done
durationOf() { sed -n 's/^duration: //p' <<<"$1" | tail -n 1; }
# Debian's Python with numpy (python3-numpy) reads the WAV files (16, 24 and 32-bit float) for
# the sums below.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
readWav='
import sys, wave, numpy as np
def samples(path):
    data = open(path, "rb").read()
    fmt = data.index(b"fmt ") + 8
    tag, channels, rate = np.frombuffer(data[fmt:fmt + 8], "<u2")[0], 2, int(np.frombuffer(data[fmt + 4:fmt + 8], "<u4")[0])
    bits = int(np.frombuffer(data[fmt + 14:fmt + 16], "<u2")[0])
    body = data[data.index(b"data") + 8:]
    if tag == 3:
        return np.frombuffer(body, "<f4").astype(np.float64), rate
    if bits == 24:
        raw = np.frombuffer(body, np.uint8).reshape(-1, 3).astype(np.int32)
        values = raw[:, 0] | raw[:, 1] << 8 | raw[:, 2] << 16
        return (np.where(values >= 1 << 23, values - (1 << 24), values) / 256.0), rate
    return np.frombuffer(body, "<i2").astype(np.float64), rate
'

# Into a pipe: a WAV stream with an unknown length that ffprobe reads; raw samples without a header.
# (ffprobe leaves after the header, so xmrender may see its pipe closed.)
{ "$tool" "$module" -o - --seconds 2 2>/dev/null || true; } | ffprobe -v error -show_entries stream=codec_name,sample_rate,channels \
    -of csv=p=0 - >"$work/probe" || fail "ffprobe cannot read the stream"
[ "$(cat "$work/probe")" = "pcm_s16le,44100,2" ] || fail "the stream reads as $(cat "$work/probe")"
[ "$("$tool" "$module" -o - --raw --seconds 1 2>/dev/null | wc -c)" = 176400 ] || fail "1 s of raw samples is not 176400 bytes"

# Formats by name and option, each as ffprobe sees it.
"$tool" "$module" -o "$work/48k.wav" --rate 48000 --quiet >/dev/null
"$tool" "$module" -o "$work/24.wav" --bits 24 --seconds 3 >/dev/null
"$tool" "$module" -o "$work/float.wav" --float --seconds 3 >/dev/null
for check in "48k.wav pcm_s16le,48000" "24.wav pcm_s24le,44100" "float.wav pcm_f32le,44100"; do
    read -r file expected <<<"$check"
    got=$(ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 "$work/$file")
    [ "$got" = "$expected" ] || fail "$file reads as $got, expected $expected"
done
# The mix at 16 bits, 24 bits and in float is one mix: within the 16-bit rounding of each other.
out=$("$tool" "$module" -o "$work/16.wav" --seconds 3)
"$python" -c "$readWav
a, _ = samples('$work/16.wav'); b, _ = samples('$work/24.wav'); c, _ = samples('$work/float.wav')
assert len(a) == len(b) == len(c) == 3 * 44100 * 2, (len(a), len(b), len(c))
assert np.abs(a - b).max() <= 1.0, ('24-bit', np.abs(a - b).max())
assert np.abs(a - c * 32768).max() <= 1.0, ('float', np.abs(a - c * 32768).max())
" || fail "16-bit, 24-bit and float renders differ by more than rounding"
# FLAC decodes to the WAV's samples exactly.
"$tool" "$module" -o "$work/16.flac" --seconds 3 >/dev/null
ffmpeg -v error -i "$work/16.flac" -f s16le - >"$work/flac.raw"
tail -c +45 "$work/16.wav" | cmp -s - "$work/flac.raw" || fail "the FLAC file decodes to other samples than the WAV"
# At 24 bits the FLAC file says 24 bits a sample and decodes to the 24-bit WAV's samples exactly.
"$tool" "$module" -o "$work/24.flac" --bits 24 --seconds 3 >/dev/null
got=$(ffprobe -v error -show_entries stream=bits_per_raw_sample -of csv=p=0 "$work/24.flac")
[ "$got" = 24 ] || fail "the 24-bit FLAC file has $got bits a sample"
ffmpeg -v error -i "$work/24.flac" -f s24le -acodec pcm_s24le - >"$work/flac24.raw"
tail -c +45 "$work/24.wav" | cmp -s - "$work/flac24.raw" || fail "the 24-bit FLAC file decodes to other samples than the WAV"

# --gain 0, --stereo 100 and --interpolation linear are the plain bytes; --stereo 0 is mono;
# --gain 6 scales the float output by 10^(6/20). A render that goes beyond full scale says in one
# line how many samples its file clipped: at 16 and at 24 bits exactly the float samples that
# round beyond the format's range. --quiet keeps the line back.
"$tool" "$module" -o "$work/same.wav" --seconds 3 --gain 0 --stereo 100 --interpolation linear >/dev/null 2>"$work/same.err"
cmp -s "$work/16.wav" "$work/same.wav" || fail "--gain 0 --stereo 100 --interpolation linear changed the bytes"
[ ! -s "$work/same.err" ] || fail "an unclipped render says: $(cat "$work/same.err")"
"$tool" "$module" -o "$work/mono.wav" --seconds 3 --stereo 0 >/dev/null
"$tool" "$module" -o "$work/float6.wav" --float --seconds 3 --gain 6 >/dev/null
"$tool" "$module" -o "$work/float24.wav" --float --seconds 3 --gain 24 >/dev/null 2>"$work/float24.err"
[ ! -s "$work/float24.err" ] || fail "a float render says: $(cat "$work/float24.err")"
clipLine() { sed -n "s|^xmrender: $1: \([0-9]*\) samples clipped at full scale (a lower --gain keeps them)\$|\1|p" "$2"; }
"$tool" "$module" -o "$work/loud.wav" --seconds 3 --gain 24 >/dev/null 2>"$work/loud.err"
"$tool" "$module" -o "$work/loud24.flac" --bits 24 --seconds 3 --gain 24 >/dev/null 2>"$work/loud24.err"
clipped16=$(clipLine "$work/loud.wav" "$work/loud.err")
clipped24=$(clipLine "$work/loud24.flac" "$work/loud24.err")
[ -n "$clipped16" ] && [ "$(wc -l <"$work/loud.err")" = 1 ] || fail "a clipped 16-bit render says '$(cat "$work/loud.err")'"
[ -n "$clipped24" ] || fail "a clipped 24-bit render says '$(cat "$work/loud24.err")'"
"$tool" "$module" -o "$work/quiet.wav" --seconds 3 --gain 24 --quiet >/dev/null 2>"$work/quiet.err"
[ ! -s "$work/quiet.err" ] || fail "--quiet still says: $(cat "$work/quiet.err")"
cmp -s "$work/loud.wav" "$work/quiet.wav" || fail "--quiet changed the bytes"
"$python" -c "$readWav
plain, _ = samples('$work/float.wav'); six, _ = samples('$work/float6.wav'); loud24f, _ = samples('$work/float24.wav')
assert np.abs(six - plain * 10 ** 0.3).max() < 1e-5, ('+6 dB', np.abs(six - plain * 10 ** 0.3).max())
assert np.abs(loud24f).max() > 1.0, 'the float output is clamped'
mono, _ = samples('$work/mono.wav'); stereo, _ = samples('$work/16.wav')
assert (mono[0::2] == mono[1::2]).all() and (stereo[0::2] != stereo[1::2]).any(), '--stereo 0 is not mono'
f = loud24f.astype(np.float32)
for bits, told in ((16, $clipped16), (24, $clipped24)):
    scale = np.float32(2 ** (bits - 1))
    r = np.rint(f * scale)
    beyond = int(np.count_nonzero((r > scale - 1) | (r < -scale)))
    assert beyond == told and beyond > 0, (bits, beyond, told)
loud, _ = samples('$work/loud.wav')
assert np.count_nonzero(np.abs(loud) >= 32767) >= $clipped16
" || fail "gain, separation or the clipped count is wrong"

# The length at 48 kHz is the length at 44.1 kHz within one tick (20 ms at 125 BPM).
once=$(durationOf "$("$tool" "$module" -o "$work/once.wav")")
at48=$(durationOf "$("$tool" "$module" -o "$work/48k.wav" --rate 48000)")
awk -v a="$once" -v b="$at48" 'BEGIN { d = a - b; exit !(d < 0.021 && d > -0.021) }' ||
    fail "the song lasts $once s at 44100 Hz but $at48 s at 48000 Hz"

# --repeat 1: the song once, then again from the restart position (order 1 of 3) to the end.
restartOnce=$(durationOf "$("$tool" "$work/restart.xm" -o "$work/r0.wav")")
restartTwice=$(durationOf "$("$tool" "$work/restart.xm" -o "$work/r1.wav" --repeat 1)")
[ "$restartOnce" = 5.760 ] || fail "the restart song lasts $restartOnce s, expected 5.760"
[ "$restartTwice" = 9.600 ] || fail "--repeat 1 lasts $restartTwice s, expected 5.760 + 3.840"

# Stems: one file per channel that together are the mix, within one step a channel.
"$tool" --stems "$work/stems" "$module" >/dev/null
channels=$("$tool" --info "$module" | sed -n 's/^channels: //p')
[ "$(ls "$work/stems" | wc -l)" = "$channels" ] || fail "$(ls "$work/stems" | wc -l) stems for $channels channels"
[ -f "$work/stems/01.wav" ] || fail "no stems/01.wav"
"$python" -c "$readWav
import glob
stems = [samples(p)[0] for p in sorted(glob.glob('$work/stems/*.wav'))]
mix, _ = samples('$work/once.wav')
total = np.sum(stems, axis=0)
assert len(total) == len(mix), (len(total), len(mix))
error = np.abs(total - mix).max()
assert error <= len(stems), error
print('stems: %d channels, largest difference from the mix %d steps' % (len(stems), error))
" || fail "the stems do not sum to the mix"

# Several modules into a directory: DIR/NAME.wav each.
"$tool" "$work/short.xm" "$work/restart.xm" -o "$work/all/" >/dev/null
[ -s "$work/all/short.wav" ] && [ -s "$work/all/restart.wav" ] || fail "no DIR/NAME.wav for each module"

# --info against the header of every showcase song and the built-in module.
for song in "$module" "$work/linear-showcase.xm" "$work/amiga-showcase.xm"; do
    "$tool" --info "$song" >"$work/info" || fail "--info $song failed"
    "$python" - "$song" "$work/info" <<'PY' || fail "--info disagrees with the header of $song"
import struct, sys
data = open(sys.argv[1], "rb").read()
info = dict(line.split(": ", 1) for line in open(sys.argv[2]).read().splitlines() if ": " in line and not line.startswith(" "))
length, restart, channels, patterns, instruments, flags, speed, bpm = struct.unpack_from("<8H", data, 64)
header = {
    "name": data[17:37].split(b"\0")[0].decode("latin-1").rstrip(),
    "tracker": data[38:58].split(b"\0")[0].decode("latin-1").rstrip(),
    "channels": str(channels), "orders": str(length), "restart": str(restart), "patterns": str(patterns),
    "instruments": str(instruments), "speed": str(speed), "bpm": str(bpm),
    "frequencies": "linear" if flags & 1 else "amiga",
    "order list": " ".join(str(b) for b in data[80:80 + length]),
}
wrong = {k: (v, info.get(k)) for k, v in header.items() if info.get(k) != v}
assert not wrong, wrong
PY
done

# Bad output names and missing values: one line each.
expectLine() {
    local expected=$1 code=$2 rc=0
    shift 2
    "$tool" "$@" >/dev/null 2>"$work/err" </dev/null || rc=$?
    [ "$rc" = "$code" ] || fail "'$*': exit code $rc, expected $code"
    [ "$(head -n 1 "$work/err")" = "$expected" ] || fail "'$*': expected '$expected', got '$(head -n 1 "$work/err")'"
}
expectLine "xmrender: $work/song.mp3: cannot write .mp3 files (only .wav, .flac and .raw)" 1 "$module" -o "$work/song.mp3"
[ ! -e "$work/song.mp3" ] || fail "a refused song.mp3 was written"
expectLine "xmrender: option -o needs a value" 2 "$module" -o
expectLine "xmrender: --rate takes a whole number 8000..192000, not '1000'" 2 "$module" -o "$work/x.wav" --rate 1000
# Options that contradict each other, and a start past the song's end.
expectLine "xmrender: --raw is for -o - (a .raw file is raw by its name); not with -o $work/x.wav" 2 "$module" --raw -o "$work/x.wav"
expectLine "xmrender: --bits 24 and --float exclude each other (float samples are 32-bit)" 2 "$module" --bits 24 --float -o "$work/x.wav"
expectLine "xmrender: $module: --start 05:00.0 is past the song's end (it lasts 01:37.9)" 1 "$module" --start 5:00 -o "$work/x.wav"
# Subsongs: the orders the first song never reaches are a second song, listed by --info and
# rendered by --subsong 2 (3.84 s, as openmpt123 measures it); there is no third.
"$build/tests/write-test-module" two-songs "$work/two.xm"
"$tool" --info "$work/two.xm" | grep -qx "subsongs: 2" || fail "--info does not list 2 subsongs"
"$tool" --info "$work/two.xm" | grep -qx "subsong 2: order 1" || fail "--info does not say where subsong 2 starts"
[ "$("$tool" --subsong 2 "$work/two.xm" -o "$work/two.wav")" = "duration: 3.840" ] || fail "--subsong 2 does not render 3.84 s"
expectLine "xmrender: $work/two.xm: no subsong 3 (the module holds 2)" 1 --subsong 3 "$work/two.xm" -o "$work/x.wav"
# A file cut before some of its headers (5,000 of its 22,062 bytes) cannot tell what they announce.
head -c 5000 "$module" >"$work/cut.xm"
expectLine "xmrender: $work/cut.xm: truncated: the file ends after 5000 bytes, before some of its headers; what they hold is unknown and played as silence" 0 "$work/cut.xm" -o "$work/cut.wav"

# A song whose headers announce 44 hours of silence (256 orders of a 256-row pattern at speed 31
# and 32 BPM) stops after an hour with one line, and the hour is there.
python3 - "$work/endless.xm" <<'PY'
import struct, sys
header = b"Extended Module: " + b"endless".ljust(20, b"\0") + b"\x1a" + b"test".ljust(20, b"\0")
header += struct.pack("<HI", 0x104, 276) + struct.pack("<8H", 256, 0, 2, 1, 0, 1, 31, 32) + bytes(256)
pattern = struct.pack("<IBHH", 9, 0, 256, 512) + b"\x80" * 512
open(sys.argv[1], "wb").write(header + pattern)
PY
"$tool" "$work/endless.xm" -o - --raw 2>"$work/err" | wc -c >"$work/bytes"
[ "$(cat "$work/bytes")" = $((3600 * 44100 * 4)) ] || fail "the endless song gave $(cat "$work/bytes") bytes, not an hour"
[ "$(head -n 1 "$work/err")" = "xmrender: $work/endless.xm: the song has not ended after 1 hour; stopped there" ] ||
    fail "the endless song said '$(head -n 1 "$work/err")'"

# The progress bar: on a terminal, not with --quiet, never into a file.
script -qfec "'$tool' '$module' -o '$work/tty.wav'" /dev/null >"$work/tty" </dev/null
grep -qE '\[[#.]+\] +[0-9]+%' "$work/tty" || fail "no progress bar on a terminal"
script -qfec "'$tool' --quiet '$module' -o '$work/tty.wav'" /dev/null >"$work/tty" </dev/null
grep -qE '\[[#.]+\] +[0-9]+%' "$work/tty" && fail "a progress bar with --quiet"
"$tool" "$module" -o "$work/tty.wav" 2>"$work/err" >/dev/null
[ ! -s "$work/err" ] || fail "progress written into a file: $(head -c 100 "$work/err")"
# --help fits an 80-column terminal.
"$tool" --help | awk 'length > 80 { print "wider than 80: " $0; bad = 1 } END { exit bad }' >&2 ||
    fail "--help has lines wider than 80 columns"
echo ok
