#!/usr/bin/env bash
# Answering Yes (Return) switches to full screen at exactly 640x480: on a 640x480 screen the
# window covers it and shows the frame buffer 1:1; on a 1024x768 screen, which has no 640x480
# mode, the program ends with exit code -1 and one line on stderr that names the option for full
# screen in the desktop's own mode, before any sound.
# Usage: display_fullscreen.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
export SDL_AUDIODRIVER=dummy

startX 640x480
"$build/display-pattern" --write "$e2eDir/pattern.png"
startApp "$build/display-pattern"
answerYes
window=$(fullScreenWindow 640 480)
expectPixels "$e2eDir/pattern.png" 0 0
escapeEnds "$window" "display-pattern: Escape"

startApp "$build/torvan-oldschool"
answerYes
window=$(fullScreenWindow 640 480)
waitOutputLines 1
escapeEnds "$window" "Escape in full screen"

startX 1024x768
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$e2eDir/audio.raw"
startApp "$build/torvan-oldschool"
answerYes
waitExit 2
[ "$appRc" = 255 ] || fail "no 640x480 mode gave exit code $appRc, expected 255 (-1)"
grep -qx "torvan-oldschool: the display offers no 640x480 mode at 32 bits per pixel (--fullscreen-desktop runs full screen in the desktop's own mode)" "$e2eDir/app.err" ||
    fail "unexpected stderr: $(cat "$e2eDir/app.err")"
[ ! -s "$e2eDir/app.out" ] || fail "frames ran although the display failed"
[ ! -e "$e2eDir/audio.raw" ] || fail "sound started although the display failed"
echo "ok"
