# Sourced by the end-to-end scripts that run the tools on files: build (the build folder, the
# script's first argument, made absolute), work (a fresh folder under /tmp, removed on exit), fail
# MESSAGE, and expectExit. A script that needs more done on exit sets its own EXIT trap after
# sourcing this, one that still removes "$work".

set -euo pipefail

build=$(cd "${1:?usage: $(basename "$0") BUILD_DIR}" && pwd)
work=$(mktemp -d /tmp/torvan-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# expectExit CODE WHAT ARG...: "$tool" run with ARGs exits with CODE; its stderr is left in
# $work/err for the caller to check the message.
expectExit() {
    local code=$1 what=$2 rc=0
    shift 2
    "$tool" "$@" 2>"$work/err" || rc=$?
    [ "$rc" = "$code" ] || fail "$what: exit code $rc, expected $code"
}
