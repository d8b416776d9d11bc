#!/usr/bin/env bash
# On an X server with several modes, full screen switches the display to exactly 640x480, and the
# desktop mode comes back when Escape or a termination request ends the program; with
# --fullscreen-desktop the mode stays as it is, and the show, drawn into the window's own pixels
# where no swap waits for the display, draws no more frames than the display's refresh shows.
# Skipped (77) where no Xorg with the dummy driver can run.
# Usage: display_mode_switch.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
export SDL_AUDIODRIVER=dummy
startXorg
[ "$(screenMode)" = 1024x768 ] || fail "the server starts at $(screenMode), expected 1024x768"

# runsFullScreen WIDTHxHEIGHT [ARGS...]: the intro, answered Yes, covers the screen with the
# display at that mode while it runs; sets window.
runsFullScreen() {
    local mode=$1
    shift
    startApp "$build/torvan-oldschool" "$@"
    answerYes
    window=$(fullScreenWindow "${mode%x*}" "${mode#*x}")
    waitOutputLines 1
    [ "$(screenMode)" = "$mode" ] || fail "full screen $* runs at $(screenMode), expected $mode"
}

runsFullScreen 640x480
escapeEnds "$window" "Escape"
[ "$(screenMode)" = 1024x768 ] || fail "after Escape the display stayed at $(screenMode)"

runsFullScreen 640x480
kill -TERM "$appPid"
waitExit 1
[ "$appRc" = 0 ] || fail "SIGTERM gave exit code $appRc, expected 0"
[ "$(screenMode)" = 1024x768 ] || fail "after SIGTERM the display stayed at $(screenMode)"

# In the desktop's own mode nothing switches, although 640x480 is on offer.
runsFullScreen 1024x768 --fullscreen-desktop
# One line on standard output per ten frames. Unpaced the show runs at several times the refresh
# rate here; paced it can only fall below it on a busy machine.
rate=$(xrandr | awk '/\*/ {for (i = 2; i <= NF; ++i) if ($i ~ /\*/) {sub(/[*+]+/, "", $i); print int($i + 0.5)}; exit}')
lines=$(wc -l <"$e2eDir/app.out")
sleep 2
lines=$(($(wc -l <"$e2eDir/app.out") - lines))
[ "$lines" -le $((rate * 2 / 10 + 2)) ] || fail "$lines lines in 2 s at a $rate Hz refresh: more frames than shown"
escapeEnds "$window" "Escape in the desktop's mode"
[ "$(screenMode)" = 1024x768 ] || fail "after --fullscreen-desktop the display is at $(screenMode)"
echo "ok"
