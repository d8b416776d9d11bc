#!/usr/bin/env bash
# The intro's options for today's screens, on a 1920x1080 screen that has no 640x480 mode:
# --scale 2 gives a 1280x960 window showing every frame pixel as a 2x2 block (the pattern, and the
# show itself); --scale fit picks 2 there, and 1 on 1280x1024 under a window manager, where the
# window shrinks after it has been framed and still shows the frame exactly, and the window
# manager's close ends it; with --fullscreen-desktop, Yes covers the screen in its own mode with the
# frame at scale 2 centred on black, and Escape ends it with 0. Bad arguments give one line and
# exit 2.
# Usage: display_scaled.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
build=$1
export SDL_AUDIODRIVER=dummy

# Arguments are looked at before anything opens.
"$build/torvan-oldschool" --help | grep -- '--fullscreen-desktop' >/dev/null || fail "--help does not list --fullscreen-desktop"
"$build/torvan-oldschool" --version | grep -Eqx 'torvan-oldschool [0-9]+\.[0-9]+\.[0-9]+' || fail "unexpected --version"
for arguments in "--scale 9" "--scale" "--scale 2x" "--bogus" "extra"; do
    rc=0
    env -u DISPLAY "$build/torvan-oldschool" $arguments >/dev/null 2>"$e2eDir/args.err" || rc=$?
    [ "$rc" = 2 ] || fail "'$arguments' gave exit code $rc, expected 2"
    head -1 "$e2eDir/args.err" | grep -q '^torvan-oldschool: ' || fail "'$arguments': $(cat "$e2eDir/args.err")"
done

startX 1920x1080
"$build/display-pattern" --write "$e2eDir/pattern.png"
convert "$e2eDir/pattern.png" -scale 200% "$e2eDir/pattern2.png"

startApp "$build/display-pattern" --scale 2
answerNo
window=$(waitWindow 1280 960)
expectPixels "$e2eDir/pattern2.png" $(windowGeometry "$window" | cut -d' ' -f1,2)
# Resized from outside (as a tiling window manager does) to less than the frame at scale 2: the
# frame at the largest scale that fits, 1, centred on black.
xdotool windowsize "$window" 1000 800
window=$(waitWindow 1000 800)
convert -size 1000x800 xc:black "$e2eDir/pattern.png" -geometry +180+160 -composite "$e2eDir/resized.png"
expectPixels "$e2eDir/resized.png" $(windowGeometry "$window" | cut -d' ' -f1,2)
escapeEnds "$window" "display-pattern --scale 2: Escape"

startApp "$build/torvan-oldschool" --scale fit
answerNo
window=$(waitWindow 1280 960)
waitOutputLines 1
# The show itself: a picture of many colours in which every 2x2 block is one colour, so taking one
# pixel of each block and doubling it again gives the same picture.
sleep 0.5
import -window root -crop "1280x960+$(windowGeometry "$window" | awk '{print $1 "+" $2}')" +repage "$e2eDir/show2.png"
convert "$e2eDir/show2.png" -sample 50% -scale 200% "$e2eDir/show2-blocks.png"
differing=$(compare -metric AE "$e2eDir/show2.png" "$e2eDir/show2-blocks.png" null: 2>&1) || true
[ "$differing" = 0 ] || fail "the show at --scale fit has $differing pixels outside whole 2x2 blocks"
colours=$(identify -format %k "$e2eDir/show2.png")
[ "$colours" -gt 100 ] || fail "the show at --scale fit shows only $colours colours"
escapeEnds "$window" "--scale fit: Escape"

# Under a window manager the frame around the window counts too: 1280x960 and a border do not
# fit into 1280x1024.
startX 1280x1024
startWindowManager
startApp "$build/torvan-oldschool" --scale fit
answerNo
window=$(waitWindow 640 480)
escapeEnds "$window" "--scale fit under a window manager: Escape"
startApp "$build/display-pattern" --scale fit
answerNo
window=$(waitWindow 640 480)
expectPixels "$e2eDir/pattern.png" $(windowGeometry "$window" | cut -d' ' -f1,2)
wmctrl -c "$kTitle"
waitExit 1
[ "$appRc" = 0 ] || fail "display-pattern --scale fit: the window manager's close gave exit code $appRc"
kill "$wmPid"
wmPid=""

startX 1920x1080
# Full screen in the desktop's mode: the whole screen is the frame at scale 2 on black.
convert -size 1920x1080 xc:black "$e2eDir/pattern2.png" -geometry +320+60 -composite "$e2eDir/screen.png"
startApp "$build/display-pattern" --fullscreen-desktop
answerYes
window=$(fullScreenWindow 1920 1080)
expectPixels "$e2eDir/screen.png" 0 0
escapeEnds "$window" "display-pattern --fullscreen-desktop: Escape"

# The desktop entry's command line.
startApp "$build/torvan-oldschool" --scale fit --fullscreen-desktop
answerYes
window=$(waitWindow 1920 1080)
waitOutputLines 1
escapeEnds "$window" "--scale fit --fullscreen-desktop: Escape"
mode=$(xdpyinfo | awk '/dimensions:/ {print $2}')
[ "$mode" = 1920x1080 ] || fail "the screen is at $mode after full screen, expected 1920x1080"
echo "ok"
