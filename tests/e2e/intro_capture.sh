#!/usr/bin/env bash
# intro-capture writes frames 1..N as 640x480 RGB PNGs, the same bytes on every run, and reports
# bad arguments (usage, exit 2) and unusable output (one line, exit 1), and shows its progress on a
# terminal only.
# Usage: intro_capture.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"
tool=$build/intro-capture
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

"$tool" --fps 30 --frames 12 --out "$work/a" 2>"$work/err" || fail "capture failed: $(cat "$work/err")"
count=$(find "$work/a" -name 'frame-*.png' | wc -l)
[ "$count" = 12 ] || fail "expected 12 frames, got $count"
[ -f "$work/a/frame-000001.png" ] && [ -f "$work/a/frame-000012.png" ] || fail "frames are not numbered 000001..000012"
info=$(identify -format '%w %h %[channels] %z\n' "$work/a/frame-000001.png")
case "$info" in
    "640 480 srgb 8"*) ;;
    *) fail "frame 1 is not 640x480 8-bit RGB: $info" ;;
esac
"$tool" --fps 30 --frames 12 --out "$work/b" 2>/dev/null
for f in "$work"/a/*.png; do
    cmp -s "$f" "$work/b/$(basename "$f")" || fail "$(basename "$f") differs between two runs"
done

expectUsage() {
    local rc=0
    "$tool" "$@" >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" = 2 ] || fail "'$*': exit code $rc, expected 2"
    grep -q '^usage: intro-capture' "$work/err" || fail "'$*': no usage on stderr"
}
expectUsage
expectUsage --fps 30 --frames 10
expectUsage --fps 0 --frames 10 --out "$work/c"
expectUsage --fps 30 --frames -3 --out "$work/c"
expectUsage --fps abc --frames 10 --out "$work/c"
expectUsage --fps 30 --frames 10 --out "$work/c" --bogus
expectUsage --fps
"$tool" --help | grep '^    intro-capture - ' >/dev/null || fail "--help prints no manual"

: >"$work/file"
expectExit 1 "output onto a file" --fps 30 --frames 1 --out "$work/file"
grep -qx "intro-capture: $work/file: not a directory" "$work/err" || fail "unexpected message: $(cat "$work/err")"
expectExit 1 "output under a missing directory" --fps 30 --frames 1 --out "$work/missing/deeper"
grep -qx "intro-capture: $work/missing/deeper: No such file or directory" "$work/err" ||
    fail "unexpected message: $(cat "$work/err")"
if [ "$(id -u)" != 0 ]; then
    mkdir "$work/locked" && chmod a-w "$work/locked"
    expectExit 1 "unwritable directory" --fps 30 --frames 1 --out "$work/locked"
    grep -q "^intro-capture: $work/locked/frame-000001.png: " "$work/err" || fail "unexpected message: $(cat "$work/err")"
fi
# On a terminal it shows its progress; into a file it writes none.
script -qfec "'$tool' --fps 30 --frames 30 --out '$work/tty'" /dev/null </dev/null >"$work/screen"
grep -q 'frame 30 of 30' "$work/screen" || fail "no progress on a terminal: $(tr '\r' '\n' <"$work/screen" | tail -n 2)"
"$tool" --fps 30 --frames 3 --out "$work/tty" 2>"$work/err"
[ ! -s "$work/err" ] || fail "progress written into a file: $(head -c 100 "$work/err")"
echo "ok"
