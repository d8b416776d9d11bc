#!/usr/bin/env bash
# Builds the intro and runs it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target torvan-oldschool
exec build/torvan-oldschool "$@"
