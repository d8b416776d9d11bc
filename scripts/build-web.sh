#!/usr/bin/env bash
# Builds the web version into build-web/: torvan-oldschool.html (the show as one page that opens
# from file:// or from any web server) and xmrender.js (the offline renderer for node).
#
# Usage: scripts/build-web.sh [NATIVE_BUILD_DIR]
# The logo and the music are made by native programs (tools/draw-logo, tools/compose-module), so
# a native build comes first: NATIVE_BUILD_DIR (default build/, configured here if it is not)
# builds just those generated sources (and xmrender's manual text). Installs what is missing (scripts/deps.sh web): Debian's
# emscripten, used offline with no ports.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}
out=build-web
jobs=$(nproc)
if [ "$jobs" -gt 4 ]; then
    jobs=4 # a shared machine; the web build is small
fi

scripts/deps.sh web
# emscripten's own JavaScript tools find their node modules (acorn) only here on Debian.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

echo "== native asset tools ($native) =="
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$native" -j "$jobs" --target assets/built_in_module.cpp assets/logo_data.cpp \
    manual/xmrender/manual_text.h

echo "== emscripten ($out) =="
emcmake cmake -S web -B "$out" -G Ninja -DTORVAN_NATIVE_BUILD="$(cd "$native" && pwd)" >/dev/null
cmake --build "$out" -j "$jobs"
for file in "$out/torvan-oldschool.html" "$out/xmrender.js"; do
    echo "$file: $(stat -c %s "$file") bytes"
done
