#!/usr/bin/env bash
# A close request from the window manager ends the program with exit code 0 at once; Ctrl-C and
# SIGTERM end it while its question is showing (128 + the signal).
# Usage: display_close.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
export SDL_AUDIODRIVER=dummy
startX 1024x768
startWindowManager

startApp "$build/torvan-oldschool"
answerNo
waitWindow 640 480 >/dev/null
waitOutputLines 1
wmctrl -c "$kTitle"
waitExit 1
[ "$appRc" = 0 ] || fail "the window manager's close gave exit code $appRc, expected 0"

# Alt+F4 is the window manager's close too.
startApp "$build/torvan-oldschool"
answerNo
window=$(waitWindow 640 480)
waitOutputLines 1
wmctrl -i -a "$window"
xdotool key alt+F4 2>/dev/null || true
waitExit 1
[ "$appRc" = 0 ] || fail "Alt+F4 gave exit code $appRc, expected 0"
# Ctrl-C (SIGINT) and SIGTERM while the question waits for an answer.
for signal in INT TERM; do
    startApp "$build/torvan-oldschool"
    waitBox >/dev/null
    session=$appPid
    kill -s "$signal" "$appPid"
    waitExit 1
    expected=$((128 + $(kill -l "$signal")))
    [ "$appRc" = "$expected" ] || fail "SIG$signal at the question: exit code $appRc, expected $expected"
    # The box (shown by a child process of SDL's) goes with it.
    for _ in $(seq 50); do
        xwininfo -root -tree 2>/dev/null | grep -qF "\"$kTitle\":" || break
        sleep 0.02
    done
    xwininfo -root -tree 2>/dev/null | grep -qF "\"$kTitle\":" && fail "SIG$signal at the question: the box stayed"
    # Nor does its process stay (the window check alone can miss it): the program runs in a
    # session of its own; an ended child that nobody has reaped yet does not count.
    for _ in $(seq 50); do
        ps -s "$session" -o stat= | grep -qv '^Z' || break
        sleep 0.02
    done
    ps -s "$session" -o stat= | grep -qv '^Z' && fail "SIG$signal at the question left a process of the program running"
done
echo "ok"
