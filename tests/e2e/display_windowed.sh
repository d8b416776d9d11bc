#!/usr/bin/env bash
# Answering No gives a 640x480 window that shows the frame buffer 1:1, first row at the top; the
# frame loop writes its frame-scale line; Escape ends the program with exit code 0 at once.
# Usage: display_windowed.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
export SDL_AUDIODRIVER=dummy
startX 1024x768

# The pattern: every presented pixel where it belongs.
"$build/display-pattern" --write "$e2eDir/pattern.png"
startApp "$build/display-pattern"
clickNo
window=$(waitWindow 640 480)
set -- $(windowGeometry "$window")
expectPixels "$e2eDir/pattern.png" "$1" "$2"
escapeEnds "$window" "display-pattern: Escape"

# The intro itself.
startApp "$build/torvan-oldschool"
answerNo
window=$(waitWindow 640 480)
waitOutputLines 2
# The show itself is on screen: a picture of many colours, not an empty window.
set -- $(windowGeometry "$window")
import -window root -crop "640x480+$1+$2" +repage "$e2eDir/show.png"
colours=$(identify -format '%k' "$e2eDir/show.png")
[ "$colours" -ge 256 ] || fail "the intro's window shows only $colours colours"
line=$(head -1 "$e2eDir/app.out" | od -An -c | tr -d ' \n')
case "$line" in
    *'\r\n') ;;
    *) fail "the frame-scale line does not end in CR LF: $line" ;;
esac
head -2 "$e2eDir/app.out" | tr -d '\r' | grep -Eqx '[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?' ||
    fail "unexpected frame-scale lines: $(head -2 "$e2eDir/app.out")"
pressKey "$window" space # other keys do nothing
sleep 0.2
kill -0 "$appPid" 2>/dev/null || fail "a key other than Escape ended the program"
escapeEnds "$window" "Escape"
echo "ok"
