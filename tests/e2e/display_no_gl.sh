#!/usr/bin/env bash
# Without a usable OpenGL the display cannot be opened: exit code -1 and one line on stderr
# saying why, before any frame or sound.
# Usage: display_no_gl.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
startX 1024x768
export SDL_OPENGL_LIBRARY="$e2eDir/no-such-libGL.so" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$e2eDir/audio.raw"
startApp "$build/torvan-oldschool"
answerNo
waitExit 2
[ "$appRc" = 255 ] || fail "exit code $appRc, expected 255 (-1)"
[ "$(wc -l <"$e2eDir/app.err")" = 1 ] && grep -q '^torvan-oldschool: .*no-such-libGL' "$e2eDir/app.err" ||
    fail "unexpected stderr: $(cat "$e2eDir/app.err")"
[ ! -s "$e2eDir/app.out" ] || fail "frames ran without OpenGL"
[ ! -e "$e2eDir/audio.raw" ] || fail "sound started without OpenGL"
echo "ok"
