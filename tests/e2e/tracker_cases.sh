#!/usr/bin/env bash
# The shared XM test cases beside the project (../shared/xm-cases), rendered by xmrender with the
# tracker rules and judged by their own check: fails when fewer pass than the count recorded in
# tests/tracker_cases_passing (raise it as behaviours are added; never lower it).
source "$(dirname "$0")/../support/shared_cases.bash"
useSharedCases xm-cases XM tracker_cases_passing
"$cases/check" "$build/xmrender" --rules tracker -j "$(nproc)" --min "$minimum"
