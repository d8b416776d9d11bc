#!/usr/bin/env bash
# Installs the Debian packages that are missing, as root directly, otherwise through sudo,
# otherwise prints the exact apt-get line and fails. Usage: scripts/deps.sh build|test
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libgl-dev libgtest-dev libbenchmark-dev
          libpng-dev libsndfile1-dev)
if [ "${1:-build}" = test ]; then
    # Headless checks: a real X server, xdotool to answer and close, screenshots, a window manager
    # for close requests, clang for the fuzzer, sox for measuring audio, stress-ng for load, ffmpeg
    # for decoding the captured video.
    packages+=(xvfb xdotool x11-utils x11-apps imagemagick xfonts-base openbox wmctrl
               clang libclang-rt-14-dev sox stress-ng ffmpeg)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo)
else
    echo "Missing packages. Install them as root with:" >&2
    echo "  apt-get update && $line" >&2
    exit 1
fi
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
