#!/usr/bin/env bash
# On an X server with several modes, full screen switches the display to exactly 640x480, and the
# desktop mode comes back when Escape or a termination request ends the program; with
# --fullscreen-desktop the mode stays as it is.
# Skipped (77) where no Xorg with the dummy driver can run.
# Usage: display_mode_switch.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
export SDL_AUDIODRIVER=dummy
startXorg
[ "$(screenMode)" = 1024x768 ] || fail "the server starts at $(screenMode), expected 1024x768"

startApp "$build/torvan-oldschool"
answerYes
window=$(waitWindow 640 480)
waitOutputLines 1
[ "$(screenMode)" = 640x480 ] || fail "full screen runs at $(screenMode), expected 640x480"
set -- $(windowGeometry "$window")
[ "$1 $2" = "0 0" ] || fail "the full-screen window is at $1,$2, expected 0,0"
escapeEnds "$window" "Escape"
[ "$(screenMode)" = 1024x768 ] || fail "after Escape the display stayed at $(screenMode)"

startApp "$build/torvan-oldschool"
answerYes
waitWindow 640 480 >/dev/null
waitOutputLines 1
[ "$(screenMode)" = 640x480 ] || fail "full screen runs at $(screenMode), expected 640x480"
kill -TERM "$appPid"
waitExit 1
[ "$appRc" = 0 ] || fail "SIGTERM gave exit code $appRc, expected 0"
[ "$(screenMode)" = 1024x768 ] || fail "after SIGTERM the display stayed at $(screenMode)"
# In the desktop's own mode nothing switches, although 640x480 is on offer.
startApp "$build/torvan-oldschool" --fullscreen-desktop
answerYes
window=$(waitWindow 1024 768)
waitOutputLines 1
[ "$(screenMode)" = 1024x768 ] || fail "--fullscreen-desktop switched the display to $(screenMode)"
set -- $(windowGeometry "$window")
[ "$1 $2" = "0 0" ] || fail "the desktop-mode window is at $1,$2, expected 0,0"
escapeEnds "$window" "Escape in the desktop's mode"
[ "$(screenMode)" = 1024x768 ] || fail "after --fullscreen-desktop the display is at $(screenMode)"
echo "ok"
