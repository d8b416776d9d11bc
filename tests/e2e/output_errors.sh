#!/usr/bin/env bash
# Output that cannot be written is a failure, not a success: --help, --version and --info into a
# full device (/dev/full) exit 1 with "TOOL: standard output: No space left on device", in every
# tool; into a working output they exit 0.
# Usage: output_errors.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -w /dev/full ] || { echo "skipped: no /dev/full"; exit 77; }
module=$build/assets/built_in_module.xm
errors=$(mktemp /tmp/torvan-e2e.XXXXXX)
trap 'rm -f "$errors"' EXIT

# expectFull TOOL ARGS...: exit 1 and the one line into /dev/full; exit 0 into /dev/null.
expectFull() {
    local tool=$1 rc=0
    shift
    "$build/$tool" "$@" >/dev/full 2>"$errors" || rc=$?
    [ "$rc" = 1 ] || fail "$tool $* >/dev/full: exit code $rc, expected 1"
    [ "$(cat "$errors")" = "$tool: standard output: No space left on device" ] ||
        fail "$tool $* >/dev/full said: $(cat "$errors")"
    "$build/$tool" "$@" >/dev/null || fail "$tool $* >/dev/null failed"
}

for tool in torvan-oldschool xmplay xmrender intro-capture display-pattern draw-logo compose-module; do
    [ -x "$build/$tool" ] || fail "no $build/$tool"
    expectFull "$tool" --help
    expectFull "$tool" --version
done
expectFull xmplay --info "$module"
expectFull xmrender --info "$module"
echo "ok"
