#!/usr/bin/env bash
# The library's CMake package as a game project gets it: `cmake --install --component library`
# into a fresh prefix, then a CMake project outside the source tree that finds it with
# find_package(torvanxm 1.2 CONFIG) and builds examples/game.c, examples/sync.c and
# tests/e2e/play_along_check.c (a program on the two installed headers alone, checking events,
# sounds, transitions and controls at 48000 Hz), once with the shared and once with the static
# libraries. The check passes, game switches parts on keys from a pipe, sync prints the rows.
# Newer versions than installed are refused. Usage: library_cmake_package.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"
source=$(cd "$(dirname "$0")/../.." && pwd)
command -v cc >/dev/null && command -v cmake >/dev/null || { echo "skip: no cc or cmake"; exit 77; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component library >/dev/null
config=$(find "$prefix" -name torvanxmConfig.cmake)
[ -n "$config" ] && [ -e "$(dirname "$config")/torvanxmConfigVersion.cmake" ] ||
    fail "torvanxmConfig.cmake and its version file are not installed"

# A sanitized build's libraries need the sanitizers' runtime in the programs too.
flags=""
if nm -D "$prefix"/lib*/libtorvanxm.so | grep __asan_init >/dev/null; then
    flags="-fsanitize=address,undefined"
fi

project=$work/game
mkdir -p "$project"
cp "$source/examples/game.c" "$source/examples/sync.c" "$source/tests/e2e/play_along_check.c" "$project/"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(outside_game C)
find_package(torvanxm ${WANTED_VERSION} CONFIG REQUIRED)
add_executable(game game.c)
target_link_libraries(game PRIVATE torvanxm::device)
add_executable(sync sync.c)
target_link_libraries(sync PRIVATE torvanxm::torvanxm)
add_executable(play_along_check play_along_check.c)
target_link_libraries(play_along_check PRIVATE torvanxm::device m)
EOF

configure() { # BUILD_DIR VERSION [more cmake arguments]
    local dir=$1 version=$2
    shift 2
    cmake -S "$project" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DWANTED_VERSION="$version" \
        -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >"$dir.log" 2>&1
}

for version in 1.3 2.0; do
    configure "$work/refused-$version" "$version" && fail "find_package(torvanxm $version) accepted 1.2"
    grep -q "torvanxmConfig.cmake, version: 1.2.0" "$work/refused-$version.log" ||
        fail "find_package(torvanxm $version) refused for another reason: $(cat "$work/refused-$version.log")"
done

module=$build/assets/built_in_module.xm
for kind in shared static; do
    dir=$work/build-$kind
    extra=()
    [ "$kind" = static ] && extra=(-Dtorvanxm_STATIC=ON)
    configure "$dir" 1.2 "${extra[@]}" || fail "the $kind configuration failed: $(cat "$dir.log")"
    cmake --build "$dir" >"$dir.build.log" 2>&1 || fail "the $kind build failed: $(cat "$dir.build.log")"
    if [ "$kind" = static ]; then
        ldd "$dir/game" | grep -q libtorvanxm && fail "the static game links a shared torvanxm"
    else
        ldd "$dir/game" | grep -q "libtorvanxm-device.so.1 => $prefix" || fail "game does not use the installed library"
    fi

    SDL_AUDIODRIVER=dummy "$dir/play_along_check" >"$dir/check.out" || fail "$kind: $(cat "$dir/check.out")"
    grep -q "^all checks passed" "$dir/check.out" || fail "$kind: $(cat "$dir/check.out")"

    # Keys from a pipe: a sound, a jump to part 1 at the next row, quit.
    (sleep 0.4; printf 1; sleep 0.3; printf j; sleep 1.5; printf q) |
        SDL_AUDIODRIVER=dummy "$dir/game" "$module" >"$dir/game.out" 2>&1 || fail "$kind game: $(cat "$dir/game.out")"
    for line in "^part 0 (pattern 0)" "^sound 0" "^next part: 1" "^part 1 "; do
        grep -q "$line" "$dir/game.out" || fail "$kind game printed no '$line': $(cat "$dir/game.out")"
    done

    "$dir/sync" "$module" 48000 >"$dir/sync.out" || fail "$kind sync failed"
    head -1 "$dir/sync.out" | grep -qx "0.000000 s  order 0  pattern 0  row 0" || fail "sync: $(head -3 "$dir/sync.out")"
    grep -q "^0.120000 s  order 0  pattern 0  row 1" "$dir/sync.out" || fail "sync's second row: $(head -5 "$dir/sync.out")"
    grep -q "note .*channel .*instrument .*volume" "$dir/sync.out" || fail "sync prints no notes"
done
grep "^timing error" "$work/build-shared/check.out"
echo ok
