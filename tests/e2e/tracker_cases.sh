#!/usr/bin/env bash
# The shared XM test cases beside the project (../shared/xm-cases), rendered by xmrender with the
# tracker rules and judged by their own check: fails when fewer pass than the count recorded in
# tests/tracker_cases_passing (raise it as behaviours are added; never lower it).
set -euo pipefail
build=${1:?usage: tracker_cases.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
cases=$(cd "$here/../.." && pwd)/../shared/xm-cases
if [ ! -x "$cases/check" ]; then
    echo "skipped: no shared XM test cases at $cases"
    exit 77
fi
minimum=$(tr -dc 0-9 <"$here/../tracker_cases_passing")
"$cases/check" "$build/xmrender" --rules tracker -j "$(nproc)" --min "$minimum"
