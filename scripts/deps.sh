#!/usr/bin/env bash
# Installs the Debian packages that are missing, as root directly, otherwise through sudo,
# otherwise prints the exact apt-get line and fails. Usage: scripts/deps.sh build|test|web
# Optional packages serve single tests that skip themselves without them; failing to install
# them is reported but does not fail. `web` is the build's packages plus emscripten, for
# scripts/build-web.sh.
set -euo pipefail

optional=()
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libgl-dev libgtest-dev libbenchmark-dev
          libpng-dev libflac-dev libhwy-dev)
if [ "${1:-build}" = web ]; then
    packages+=(emscripten)
fi
if [ "${1:-build}" = test ]; then
    # Headless checks: a real X server, xdotool to answer and close, screenshots, a window manager
    # for close requests, clang for the fuzzer, sox for measuring audio, stress-ng for load, ffmpeg
    # for decoding the captured video, numpy for judging the shared XM test cases.
    packages+=(xvfb xdotool x11-utils x11-apps imagemagick xfonts-base openbox wmctrl
               clang libclang-rt-14-dev sox stress-ng ffmpeg python3-numpy)
    # The player's byte tests cross-built for aarch64 and run under user-mode qemu.
    packages+=(g++-aarch64-linux-gnu qemu-user)
    # A real display-mode switch and its restore: an Xorg server with the dummy driver, xrandr.
    optional+=(xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
    # The web build and its tests: emscripten, and headless Chromium driven through WebDriver.
    # chromium-sandbox: Chromium's setuid sandbox, for users on machines without user namespaces.
    optional+=(emscripten chromium chromium-driver chromium-sandbox)
    # A real sound server that a test can kill under the intro and xmplay.
    optional+=(pulseaudio pulseaudio-utils)
fi

missingOf() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$package"
        fi
    done
}
mapfile -t missing < <(missingOf "${packages[@]}")
mapfile -t missingOptional < <(missingOf "${optional[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missingOptional[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]} ${missingOptional[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo)
elif [ ${#missing[@]} -eq 0 ]; then
    echo "Optional packages missing (some tests will skip): ${missingOptional[*]}" >&2
    exit 0
else
    echo "Missing packages. Install them as root with:" >&2
    echo "  apt-get update && $line" >&2
    exit 1
fi
# apt-get as root (or through sudo), waiting for another package manager that holds the lock
# (unattended upgrades, a second terminal) instead of failing at once.
readonly kLockWaitSeconds=${APT_LOCK_WAIT_SECONDS:-300}
aptGet() {
    local waited=0 rc=0 errors
    errors=$(mktemp)
    while :; do
        rc=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq "$@" >/dev/null 2>"$errors" || rc=$?
        if [ "$rc" = 0 ] || ! grep -qiE 'could not get lock|unable to lock|is another process using it' "$errors"; then
            break
        fi
        if [ "$waited" -ge "$kLockWaitSeconds" ]; then
            [ -t 2 ] && printf '\r\033[K' >&2
            echo "Gave up after $kLockWaitSeconds s: another package manager still holds the apt lock" \
                 "($(grep -iE 'lock' "$errors" | head -n 1))" >&2
            rm -f "$errors"
            return 1
        fi
        if [ -t 2 ]; then
            printf '\rWaiting for another package manager to release the apt lock (%d s)...' "$waited" >&2
        elif [ "$waited" = 0 ]; then
            echo "Waiting for another package manager to release the apt lock..." >&2
        fi
        sleep 5
        waited=$((waited + 5))
    done
    [ -t 2 ] && [ "$waited" -gt 0 ] && printf '\r\033[K' >&2
    [ "$rc" = 0 ] || cat "$errors" >&2
    rm -f "$errors"
    return "$rc"
}
# One line per stage, with its time: apt itself is kept quiet, and a first install of several
# hundred packages takes minutes.
stage() {
    local started=$SECONDS what=$1
    shift
    echo "deps: $what..." >&2
    "$@" || return
    echo "deps: $what: done in $((SECONDS - started)) s" >&2
}
installPackages() {
    local kind=$1
    shift
    stage "$kind: downloading $# packages and what they need" aptGet install -y --download-only "$@" &&
        stage "$kind: unpacking and configuring" aptGet install -y "$@"
}
updated=0
update() {
    [ "$updated" = 1 ] || stage "reading the package lists (apt-get update)" aptGet update
    updated=1
}
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    update
    installPackages "required" "${missing[@]}"
fi
if [ ${#missingOptional[@]} -gt 0 ]; then
    echo "Installing optional: ${missingOptional[*]}" >&2
    if ! { update && installPackages "optional" "${missingOptional[@]}"; }; then
        echo "Could not install the optional packages; the tests that need them will skip." >&2
    fi
fi
