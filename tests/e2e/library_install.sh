#!/usr/bin/env bash
# The library as a user gets it: `cmake --install --component library` into a fresh prefix,
# then examples/play.c built outside the source tree against that prefix with pkg-config alone
# (shared; static with the archive named, and with pkg-config --static through torvanxm-static.pc
# and torvanxm-device-static.pc), run on the built-in module; its samples are what an
# instance of the library renders inside the tree (xmrender --rules tracker's samples).
# Usage: library_install.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"
source=$(cd "$(dirname "$0")/../.." && pwd)
command -v cc >/dev/null && command -v pkg-config >/dev/null || { echo "skip: no cc or pkg-config"; exit 77; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component library >/dev/null
for file in include/torvanxm.h include/torvanxm_device.h lib/libtorvanxm.so lib/libtorvanxm.a \
            lib/libtorvanxm-device.so lib/pkgconfig/torvanxm.pc lib/pkgconfig/torvanxm-device.pc \
            lib/pkgconfig/torvanxm-static.pc lib/pkgconfig/torvanxm-device-static.pc; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# Only the header's operations are visible, in the shared and the static library.
others=$(nm -D --defined-only "$prefix/lib/libtorvanxm.so" | awk '$2 ~ /[A-Z]/ && $3 !~ /^txm/ && $3 !~ /^_/' | head -3)
[ -z "$others" ] || fail "libtorvanxm.so shows more than its header: $others"
others=$(nm --defined-only "$prefix/lib/libtorvanxm.a" | awk 'NF == 3 && $2 ~ /[A-Z]/ && $3 !~ /^txm/' | head -3)
[ -z "$others" ] || fail "libtorvanxm.a shows more than its header: $others"

# A sanitized build's libraries need the sanitizers' runtime in the program too.
sanitize=()
if nm -D "$prefix/lib/libtorvanxm.so" | grep __asan_init >/dev/null; then
    sanitize=(-fsanitize=address,undefined)
fi

mkdir "$work/user"
cp "$source/examples/play.c" "$work/user/"
cd "$work/user"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "${sanitize[@]}" play.c $(pkg-config --cflags --libs torvanxm) -o play ||
    fail "play.c does not build against the installed library"
# shellcheck disable=SC2046
cc -std=c99 "${sanitize[@]}" play.c $(pkg-config --cflags torvanxm) "$prefix/lib/libtorvanxm.a" $(pkg-config --libs-only-l --static torvanxm | sed 's/-ltorvanxm//') -o play-static ||
    fail "play.c does not build against the static library"
# The static link by pkg-config alone, through the -static files.
# shellcheck disable=SC2046
cc -std=c99 "${sanitize[@]}" play.c $(pkg-config --static --cflags --libs torvanxm-static) -o play-pc-static ||
    fail "play.c does not link with pkg-config --static torvanxm-static"
ldd ./play-pc-static | grep -q torvanxm && fail "play-pc-static still needs the shared library"
cat >device.c <<'C'
#include <torvanxm_device.h>
int main(void) { return txmDeviceOpen(0, 0, 0) == 0 ? 0 : 1; }
C
# shellcheck disable=SC2046
cc -std=c99 "${sanitize[@]}" device.c $(pkg-config --static --cflags --libs torvanxm-device-static) -o device-static ||
    fail "a device program does not link with pkg-config --static torvanxm-device-static"
ldd ./device-static | grep -q torvanxm && fail "device-static still needs a shared torvanxm library"
./device-static || fail "the statically linked device program did not run"
ldd ./play | grep -qiE "sdl|libGL|X11" && fail "play links SDL, GL or X11"

module=$build/assets/built_in_module.xm
LD_LIBRARY_PATH=$prefix/lib ./play "$module" out.wav || fail "play did not render"
./play-static "$module" out-static.wav || fail "the static play did not render"
cmp -s out.wav out-static.wav || fail "shared and static play differ"
./play-pc-static "$module" out-pc-static.wav || fail "the static play (pkg-config) did not render"
cmp -s out.wav out-pc-static.wav || fail "shared and static play (pkg-config) differ"
"$build/xmrender" "$module" -o reference.wav --rules tracker >/dev/null
# The samples: everything after the 44-byte header of play's file.
tail -c +45 out.wav >play.pcm
size=$(stat -c %s play.pcm)
[ "$size" -gt 1000000 ] || fail "play wrote only $size bytes of samples"
python3 - reference.wav play.pcm <<'PY' || fail "play's samples are not xmrender's"
import sys
ref = open(sys.argv[1], "rb").read()
pcm = open(sys.argv[2], "rb").read()
at = ref.find(b"data")
data = ref[at + 8:at + 8 + int.from_bytes(ref[at + 4:at + 8], "little")]
sys.exit(0 if data == pcm else 1)
PY
LD_LIBRARY_PATH=$prefix/lib ./play /nonexistent.xm x.wav 2>err && fail "play succeeded on a missing file"
grep -q "play: /nonexistent.xm: No such file or directory" err || fail "play's error: $(cat err)"
echo ok
