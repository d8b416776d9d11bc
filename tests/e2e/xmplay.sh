#!/usr/bin/env bash
# xmplay through the real device layer on SDL's disk driver, keys typed on an 80-column
# pseudo-terminal (script): the status line fits with time and volume; space pauses with the
# song time standing still and resumes; + and - change the volume; Right moves to the next order;
# a channel key mutes that channel (shown, and the device then plays silence when it was the only
# one sounding); n moves to the next file; Escape quits with exit 0; the song's end stops it at
# the length xmrender renders; --rate 48000 plays the 48 kHz render; --gain, --stereo and
# --interpolation play as xmrender renders them, the mode shown and the clipped samples told; bad
# files and bad arguments give their line and exit code.
# Usage: xmplay.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"
tool=$build/xmplay
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/played.raw

for kind in short broken restart; do
    "$build/tests/write-test-module" "$kind" "$work/$kind.xm"
done
module=$build/assets/built_in_module.xm

# The status lines seen so far, one per redraw.
statusLines() { tr '\r' '\n' <"$work/screen" | sed 's/\x1b\[K//g' | grep -E '[0-9]{2}:[0-9]{2}\.[0-9]/' || true; }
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
timeOf() { grep -oE '[0-9]+:[0-9]+\.[0-9]/' <<<"$1" | head -n 1; }
orderOf() { sed -E 's/.* ord ([0-9]+).*/\1/' <<<"$1"; }

# Starts xmplay on an 80-column pseudo-terminal; keys go through a FIFO into script, which types
# them there.
startPlayer() {
    rm -f "$work/keys" "$work/screen" "$work/played.raw"
    mkfifo "$work/keys"
    local arguments="" word
    for word in "$@"; do arguments+=" '$word'"; done
    script -qfec "stty cols 80 rows 24; '$tool'$arguments" /dev/null <"$work/keys" >"$work/screen" 2>&1 &
    player=$!
    exec 3>"$work/keys"
}
endPlayer() {
    local how=$1 rc=0
    printf '%b' "$how" >&3
    wait "$player" || rc=$?
    exec 3>&-
    [ "$rc" = 0 ] || fail "'$how' ends xmplay with exit code $rc, expected 0"
}

startPlayer --loop "$module"
waitFor '^Copper Horizon 00:0[1-9]\.[0-9]/01:3[0-9]\.[0-9] ord [0-9]+ row [0-9]+ [0-9]+/[0-9]+bpm \[.*\] vol 64$'
statusLines | awk 'length > 79 { bad = $0 } END { if (bad != "") { print "wider than 79: " bad; exit 1 } }' >&2 ||
    fail "a status line does not fit 80 columns"
printf ' ' >&3
waitFor 'PAUSED'
sleep 0.3 # the last redraw before the pause may still count
paused=$(timeOf "$(lastStatus)")
sleep 1
[ "$(timeOf "$(lastStatus)")" = "$paused" ] || fail "song time moved while paused: $paused, then $(lastStatus)"
printf ' ' >&3
sleep 0.5
[ "$(timeOf "$(lastStatus)")" != "$paused" ] || fail "song time stands still after resuming"
printf -- '-' >&3
waitFor ' vol 60$'
printf '+' >&3
waitFor ' vol 64$'
before=$(orderOf "$(lastStatus)")
printf '\033[C' >&3
waitFor " ord 0*$((10#$before + 1)) "
endPlayer '\033'
[ "$(tr -d '\0' <"$work/played.raw" | head -c 1000 | wc -c)" -gt 0 ] || fail "the device played only silence"

# --pattern on the 80x24 terminal: full screens on the alternate screen, each 24 lines of at
# most 79 columns, the row in reverse video the one the status line names; Right moves the
# time on by 5 s; q puts the normal screen back.
# The newest whole screen: the text between the last two cursor-home escapes.
lastScreen() { python3 -c '
import sys
d = open(sys.argv[1], "rb").read().decode("latin1").split("\x1b[H")
whole = [f for f in d if f.endswith("\x1b[J")]
print(whole[-1].replace("\x1b[K", "").replace("\x1b[J", "") if whole else "")' "$work/screen"; }
startPlayer --loop --pattern "$module"
waitFor ' row [0-9]+ '
sleep 0.5
screen=$(lastScreen)
[ "$(printf '%s\n' "$screen" | tr -d '\r' | wc -l)" = 24 ] || fail "--pattern: not a screen of 24 lines: $screen"
printf '%s\n' "$screen" | tr -d '\r' | sed 's/\x1b\[[0-9]*m//g' | awk 'length > 79 { exit 1 }' ||
    fail "--pattern: a line wider than 79 columns"
highlighted=$(printf '%s\n' "$screen" | grep -a $'\x1b\[7m' | sed -E 's/^\x1b\[7m *([0-9]+) .*/\1/')
named=$(printf '%s\n' "$screen" | tail -n 1 | sed -E 's/.* row ([0-9]+) .*/\1/')
[ -n "$highlighted" ] && [ "$((10#$highlighted))" = "$((10#$named))" ] ||
    fail "--pattern: the row shown ($highlighted) is not the row heard ($named)"
seconds() { printf '%s\n' "$(lastScreen)" | tail -n 1 | sed -E 's/^.* ([0-9]+):([0-9.]+)\/.*$/\1 \2/' | awk '{ print $1 * 60 + $2 }'; }
before=$(seconds)
printf '\033[C' >&3
sleep 0.4
after=$(seconds)
awk -v a="$before" -v b="$after" 'BEGIN { d = b - a; exit !(d >= 4.9 && d <= 5.9) }' ||
    fail "--pattern: Right moved the time from $before to $after, not by 5 s"
endPlayer q
tail -c 20 "$work/screen" | grep -q $'\x1b\[?1049l' || fail "--pattern: the normal screen is not back after q"

# --meters: a bar per channel of the module (8), with h showing the keys in its place; SIGTERM
# ends it (128 + 15) with the normal screen back.
startPlayer --loop --meters "$module"
waitFor ' row [0-9]+ '
sleep 0.3
[ "$(printf '%s\n' "$(lastScreen)" | tr -d '\r' | grep -cE '^ ?[0-9]+-? +.*\|')" = 8 ] ||
    fail "--meters: not one bar for each of the 8 channels: $(lastScreen)"
printf 'h' >&3
sleep 0.3
printf '%s\n' "$(lastScreen)" | grep -q 'Right / Left     5 seconds on / back' || fail "h does not show the keys"
# The xmplay process below script (and its shell).
descendant() {
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        [ "$(cat /proc/"$child"/comm 2>/dev/null)" = "$2" ] && { echo "$child"; return 0; }
        descendant "$child" "$2" && return 0
    done
    return 1
}
kill -TERM "$(descendant "$player" xmplay)" || fail "no xmplay process under script"
rc=0
wait "$player" || rc=$?
exec 3>&-
[ "$rc" = 143 ] || fail "--meters: SIGTERM gave exit code $rc, expected 143"
tail -c 20 "$work/screen" | grep -q $'\x1b\[?1049l' || fail "--meters: the normal screen is not back after SIGTERM"

# Channel 1 alone sounds (--solo 1); its key mutes it: shown, and the device plays silence.
startPlayer --loop --solo 1 "$work/short.xm"
waitFor ' mute 2-4$'
sleep 0.5
printf '1' >&3
waitFor ' mute 1-4$'
sleep 1.5 # what was queued before the key has been heard
bytes=$(stat -c %s "$work/played.raw")
tail -c 44100 "$work/played.raw" | tr -d '\0' | head -c 1 | grep -q . && fail "channel 1 still sounds after its key"
printf '!' >&3
waitFor ' vol 64$'
endPlayer q
[ "$bytes" -gt 176400 ] || fail "only $bytes bytes reached the device"

# n moves to the next file.
startPlayer --loop "$work/short.xm" "$work/restart.xm"
waitFor '^e2e short song '
printf 'n' >&3
waitFor '^e2e restart song '
endPlayer q

# A module without a name shows its file name; ] moves to the module's second song.
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[17:37] = bytes(20); open(sys.argv[2], "wb").write(b)' \
    "$work/short.xm" "$work/no-name.xm"
[ "$("$tool" --seconds 0.3 "$work/no-name.xm" </dev/null | tail -n 1 | cut -d ' ' -f 1)" = no-name.xm ] ||
    fail "a module without a name does not show its file name"
"$build/tests/write-test-module" two-songs "$work/two.xm"
startPlayer --loop "$work/two.xm"
waitFor '^e2e two songs .* song 1/2 '
printf ']' >&3
waitFor '^e2e two songs .* song 2/2 '
endPlayer q

# The song's end stops it, the last line at the length xmrender renders (within 0.05 s).
rc=0
timeout 30 "$tool" "$work/short.xm" </dev/null >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 0 ] || fail "short song: exit code $rc, expected 0: $(cat "$work/err")"
shown=$(tail -n 1 "$work/out" | grep -oE '^e2e short song [0-9]+:[0-9.]+' | sed -E 's/.* 0*([0-9]+):([0-9.]+)$/\1 \2/')
[ -n "$shown" ] || fail "short song: no last status line: $(tail -n 1 "$work/out")"
rendered=$("$build/xmrender" "$work/short.xm" -o "$work/short.wav" | sed -n 's/^duration: //p')
awk -v shown="$shown" -v rendered="$rendered" 'BEGIN { split(shown, t, " "); s = t[1] * 60 + t[2];
    d = s - rendered; exit !(d <= 0.05 && d >= -0.05) }' ||
    fail "short song: the last line shows $shown, xmrender renders $rendered s"

# --rate 48000: the device plays the 48 kHz render byte for byte (after any silent buffers the
# disk driver writes before the start, in whole device buffers of 1024 bytes).
SDL_DISKAUDIOFILE=$work/p48.raw "$tool" --rate 48000 --quiet --seconds 1 "$module" </dev/null
"$build/xmrender" --rate 48000 --raw --seconds 1 "$module" -o "$work/o48.raw" >/dev/null
offset=0
while [ "$offset" -lt 65536 ] && cmp -s -n 1024 -i "$offset:0" "$work/p48.raw" /dev/zero; do offset=$((offset + 1024)); done
cmp -s -n 32768 -i "$offset:0" "$work/p48.raw" "$work/o48.raw" || fail "--rate 48000: the device did not play the 48 kHz render"

# --gain, --stereo and --interpolation reach the device as they reach xmrender; the status line
# names a mode other than linear, and a song that clipped says how many samples it clipped.
options="--gain 24 --stereo 50 --interpolation cubic"
SDL_DISKAUDIOFILE=$work/pg.raw "$tool" $options --seconds 1 "$module" </dev/null >"$work/out" 2>"$work/err"
"$build/xmrender" $options --raw --seconds 1 "$module" -o "$work/og.raw" >/dev/null 2>&1
offset=0
while [ "$offset" -lt 65536 ] && cmp -s -n 1024 -i "$offset:0" "$work/pg.raw" /dev/zero; do offset=$((offset + 1024)); done
cmp -s -n 32768 -i "$offset:0" "$work/pg.raw" "$work/og.raw" || fail "$options: the device did not play xmrender's render"
grep -q ' vol 64 cubic' "$work/out" || fail "$options: the status line names no cubic: $(tail -n 1 "$work/out")"
grep -qxE "xmplay: $module: [0-9]+ samples clipped at full scale \(a lower --gain keeps them\)" "$work/err" ||
    fail "$options: no line about the clipped samples: '$(cat "$work/err")'"

# Bad files: one line on standard error, exit 1, in the library's words.
expectFailure() {
    local expected=$1 rc=0
    shift
    "$tool" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" = 1 ] || fail "'$*': exit code $rc, expected 1"
    grep -qxF -- "$expected" "$work/err" || fail "'$*': expected '$expected', got: $(cat "$work/err")"
}
printf 'not a module\n' >"$work/text.xm"
expectFailure "xmplay: $work/missing.xm: No such file or directory" "$work/missing.xm"
expectFailure "xmplay: $work/text.xm: not an XM or MOD module (no \"Extended Module: \" signature, no MOD header)" "$work/text.xm"
SDL_AUDIODRIVER=none expectFailure "xmplay: cannot play: no audio device; choose one with --driver NAME (pulseaudio, pipewire, alsa, disk or dummy)" "$work/short.xm"
expectFailure "xmplay: cannot play: no audio device for driver 'none'; choose one with --driver NAME (pulseaudio, pipewire, alsa, disk or dummy)" --driver none "$work/short.xm"

# Bad arguments: usage, exit 2.
for arguments in "" "--volume" "--volume 65 $work/short.xm" "--seconds x $work/short.xm" "--bogus $work/short.xm" \
    "--start 1:99 $work/short.xm" "--mute 0 $work/short.xm" "--rules other $work/short.xm"; do
    rc=0
    # shellcheck disable=SC2086
    "$tool" $arguments </dev/null >/dev/null 2>"$work/err" || rc=$?
    [ "$rc" = 2 ] || fail "'$arguments': exit code $rc, expected 2"
    grep -q '^usage: xmplay' "$work/err" || fail "'$arguments': no usage on standard error"
done
"$tool" --help | grep '^    xmplay - play XM and MOD modules' >/dev/null || fail "--help shows no manual"
# --help fits an 80-column terminal.
"$tool" --help | awk 'length > 80 { print "wider than 80: " $0; bad = 1 } END { exit bad }' >&2 ||
    fail "--help has lines wider than 80 columns"
echo ok
