#!/usr/bin/env bash
# The shared MOD test cases beside the project (../shared/mod-cases), rendered by xmrender with
# the rules a MOD gets by default (ProTracker's) and judged by their own check: fails when fewer
# pass than the count recorded in tests/mod_cases_passing (raise it as behaviours are added;
# never lower it).
source "$(dirname "$0")/../support/shared_cases.bash"
useSharedCases mod-cases MOD mod_cases_passing
report=$(mktemp)
trap 'rm -f "$report"' EXIT
"$cases/check" "$build/xmrender" -j "$(nproc)" | tee "$report"
passed=$(sed -n 's/^\([0-9][0-9]*\) of [0-9][0-9]* pass.*/\1/p' "$report" | tail -1)
if [ -z "$passed" ]; then
    echo "FAIL: the check printed no count"
    exit 1
fi
if [ "$passed" -lt "$minimum" ]; then
    echo "FAIL: $passed MOD cases pass, tests/mod_cases_passing records $minimum"
    exit 1
fi
echo "$passed MOD cases pass (at least $minimum recorded)"
