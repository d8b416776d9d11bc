#!/usr/bin/env bash
# Builds every target (the intro, the tools, the tests) and runs the intro.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/torvan-oldschool "$@"
