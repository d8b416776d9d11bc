#!/usr/bin/env bash
# cmake --install: the intro and the tools in bin/, the desktop entry naming them and the icon,
# the 64x64 icon itself, a man page per program that man finds under the prefix and that says
# what --help says, and the built-in module, under the chosen prefix.
# Usage: install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d /tmp/torvan-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in torvan-oldschool xmplay xmrender intro-capture; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
for tool in torvan-oldschool xmplay xmrender intro-capture; do
    "$prefix/bin/$tool" --help >/dev/null || fail "the installed $tool does not run"
done
entry=$prefix/share/applications/torvan-oldschool.desktop
[ -f "$entry" ] || fail "no desktop entry"
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the desktop entry does not start with its group"
for line in "Type=Application" "Name=TORVAN-OLDSCHOOL" "Exec=torvan-oldschool --scale fit --fullscreen-desktop" "Icon=torvan-oldschool" "Terminal=false"; do
    grep -qx "$line" "$entry" || fail "the desktop entry has no line $line"
done
icon=$prefix/share/icons/hicolor/64x64/apps/torvan-oldschool.png
[ -f "$icon" ] || fail "no icon"
[ "$(identify -format '%w %h' "$icon")" = "64 64" ] || fail "the icon is not 64x64"
"$build/draw-logo" --icon-png "$prefix/painted.png"
cmp -s "$icon" "$prefix/painted.png" || fail "the icon is not draw-logo's icon"
for program in torvan-oldschool xmplay xmrender intro-capture; do
    page=$prefix/share/man/man1/$program.1
    [ -f "$page" ] || fail "no man page $page"
    # The page says what --help says: the same NAME line and every option in it.
    text=$(MANPATH=$prefix/share/man MANWIDTH=100 man "$program" 2>/dev/null) || fail "man $program does not show the page"
    grep -q "^ *$program - " <<<"$text" || fail "man $program has no NAME line"
    for option in $(DISPLAY= timeout 10 "$build/$program" --help 2>/dev/null | grep -oE '^    --[a-z-]+' | sort -u); do
        grep -q -- "$option" <<<"$text" || fail "man $program does not describe $option"
    done
done
cmp -s "$prefix/share/torvan-oldschool/built_in_module.xm" "$build/assets/built_in_module.xm" ||
    fail "the built-in module is not installed as share/torvan-oldschool/built_in_module.xm"
echo ok
