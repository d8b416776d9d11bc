#!/usr/bin/env bash
# MOD files through the tools, found by their content (the files here have no .mod name): --info
# shows the format and its letters, xmrender renders a 4-channel and a 15-sample MOD alike (the
# same song, so the same length and sound) under the ProTracker rules by default and under
# --rules tracker, --rules intro is refused with one line, and xmplay plays one to its end.
# Usage: mod_files.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"

"$build/tests/write-test-module" mod "$work/song.bin"
"$build/tests/write-test-module" mod-15 "$work/old.bin"

"$build/xmrender" --info "$work/song.bin" >"$work/info"
grep -qx 'format: MOD (M.K.)' "$work/info" || fail "--info: $(grep format "$work/info")"
grep -qx 'channels: 4' "$work/info" || fail "--info: $(grep channels "$work/info")"
"$build/xmrender" --info "$work/old.bin" | grep -x 'format: MOD (15 samples)' >/dev/null || fail "--info of the 15-sample MOD"

"$build/xmrender" --quiet "$work/song.bin" -o "$work/song.wav" >"$work/out"
"$build/xmrender" --quiet "$work/old.bin" -o "$work/old.wav" >"$work/out-old"
duration=$(sed -n 's/^duration: //p' "$work/out")
[ "$duration" = "$(sed -n 's/^duration: //p' "$work/out-old")" ] || fail "the two kinds differ in length"
awk -v d="$duration" 'BEGIN { exit !(d > 18 && d < 19.5) }' || fail "duration $duration, expected about 18.6 s"
cmp -s "$work/song.wav" "$work/old.wav" || fail "the 4-channel and 15-sample MODs sound different"
peak=$(sox "$work/song.wav" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "the render is silent (peak $peak)"

"$build/xmrender" --quiet --rules tracker "$work/song.bin" -o "$work/tracker.wav" >/dev/null
cmp -s "$work/song.wav" "$work/tracker.wav" && fail "--rules tracker plays the MOD as the ProTracker rules do"

rc=0
"$build/xmrender" --rules intro "$work/song.bin" -o "$work/intro.wav" 2>"$work/err" >/dev/null || rc=$?
[ "$rc" = 1 ] || fail "--rules intro: exit $rc, expected 1"
[ "$(cat "$work/err")" = "xmrender: $work/song.bin: the intro's rules are for XM modules only" ] ||
    fail "--rules intro: $(cat "$work/err")"

# xmplay on SDL's disk driver, from shortly before the end: it stops there by itself.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/played.raw timeout 30 "$build/xmplay" --start 17 "$work/song.bin" \
    </dev/null >"$work/screen" 2>&1 || fail "xmplay: exit $?: $(tail -c 200 "$work/screen")"
[ -s "$work/played.raw" ] || fail "xmplay played nothing"
echo "MOD files: format shown, rendered under both rules, played"
