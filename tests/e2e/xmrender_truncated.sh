#!/usr/bin/env bash
# xmrender on a module cut short: it renders what is there with one warning line naming the
# file and how many of the bytes its headers announce are missing; a module cut inside its
# header is refused with the library's reason and exit code 1.
# Usage: xmrender_truncated.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"

module=$build/assets/built_in_module.xm
[ -s "$module" ] || { echo "skipped: no $module"; exit 77; }
bytes=$(stat -c %s "$module")
head -c $((bytes - 3)) "$module" >"$work/end.xm" # inside the last sample's data
head -c 300 "$module" >"$work/header.xm"

"$build/xmrender" --seconds 1 "$work/end.xm" -o "$work/end.wav" >/dev/null 2>"$work/end.err" ||
    fail "a module missing its last bytes does not render: $(cat "$work/end.err")"
expected="xmrender: $work/end.xm: truncated: 3 of $bytes bytes missing; played as silence"
[ "$(cat "$work/end.err")" = "$expected" ] || fail "expected '$expected', got '$(cat "$work/end.err")'"
[ -s "$work/end.wav" ] || fail "no output for the cut module"

status=0
"$build/xmrender" "$work/header.xm" -o "$work/header.wav" >/dev/null 2>"$work/header.err" || status=$?
[ "$status" = 1 ] || fail "a module cut inside its header: exit $status, expected 1"
grep -qx "xmrender: $work/header.xm: truncated: header needs 336 bytes, file has 300" "$work/header.err" ||
    fail "a module cut inside its header: '$(cat "$work/header.err")'"
echo "xmrender reports cut modules"
